/*
 * Loads, replaces and fills the clips and tracks of a project's timeline. timeline_save and
 * timeline_fill_from_takes each begin their own write transaction, check the project, delete the
 * old clips, insert the new ones and commit as the last step. timeline_replace_subtitles neither
 * begins nor commits, so its caller decides which transaction it belongs to. Loading goes through
 * one query that joins clips with their takes, so a clip shows its take's current file and length.
 */
#include "services/timeline_store.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/ids.hpp"
#include "core/paths.hpp"
#include "db/rows.hpp"

namespace vistora {

namespace {

// The take's path and length win over the clip's own, and the left join keeps clips whose take is
// absent. A clip length of 0 counts as unknown, and the cast makes the final 0 a real number as
// well. `order_key` settles the order of clips that share a track and a start.
constexpr std::string_view kClipView =
    "SELECT c.id, c.take_id, COALESCE(t.file_path, c.file_path, '') AS file_path, "
    "CAST(COALESCE(t.duration_s, NULLIF(c.duration_s, 0), 0) AS REAL) AS src_duration, c.track, c.start_s, "
    "c.in_s, c.out_s, c.transition, c.transition_dur, c.volume, c.muted, c.kind, c.text, c.pos_x, c.pos_y "
    "FROM edit_clip c LEFT JOIN take t ON t.id = c.take_id WHERE c.project_id = ? "
    "ORDER BY c.track, c.start_s, c.order_key";

// Used when a take's row has no duration, so that the next clip does not start at the same
// position.
constexpr double kUnknownTakeLength = 5.0;
// What an editor can hold: a render of a day at most, a few hundred tracks, a
// gain far above what the editor offers (twice the original).
constexpr double kLongestTime = 24 * 3600;
constexpr int64_t kHighestTrack = 1000;
constexpr double kLoudestVolume = 10;
constexpr double kShortestTakeClip = 0.1;

// A take clip's `order_key`: its start in seconds with two decimals, at least eight characters.
std::string start_order_key(double start_s) {
  char buf[64];
  // The zero padding makes text order match number order: 12.5 becomes "00012.50", which sorts
  // before "00100.00". This holds for starts from 0 up to 99999.99.
  std::snprintf(buf, sizeof buf, "%08.2f", start_s);
  return buf;
}

// NaN fails both comparisons, so it is refused along with values outside the range.
bool within(double v, double low, double high) { return v >= low && v <= high; }

Status check_bounds(const std::vector<ClipInput>& clips, const std::vector<TrackInput>& tracks) {
  auto refuse = [](size_t i, std::string_view what) {
    return app_err_param("clip " + std::to_string(i) + ": " + std::string(what) + " out of range");
  };
  for (size_t i = 0; i < clips.size(); ++i) {
    const ClipInput& c = clips[i];
    // Negative times are let through down to minus one day. A missing `out_s` is tested as 0 and
    // so passes.
    for (auto [name, value] : {std::pair{"start_s", c.start_s}, {"in_s", c.in_s}, {"duration_s", c.duration_s},
                               {"transition_dur", c.transition_dur}, {"out_s", c.out_s.value_or(0)}})
      if (!within(value, -kLongestTime, kLongestTime)) return refuse(i, name);
    if (!within(static_cast<double>(c.track), -kHighestTrack, kHighestTrack)) return refuse(i, "track");
    if (!within(c.volume, 0, kLoudestVolume)) return refuse(i, "volume");
  }
  for (const auto& t : tracks)
    if (t.idx < -kHighestTrack || t.idx > kHighestTrack)
      return app_err_param("track " + std::to_string(t.idx) + " out of range");
  return {};
}

// Both callers run this after their write transaction has begun, so the answer still holds when
// the rows are inserted.
Status check_project(Conn& conn, std::string_view project_id) {
  auto st = TRY(conn.query("SELECT 1 FROM project WHERE id=?", project_id));
  if (!TRY(st.step())) return app_err_not_found("project");
  return {};
}

}  // namespace

Result<std::vector<EditClip>> timeline_clips_load(Conn& conn, std::string_view project_id) {
  return query_all<EditClip>(conn, kClipView, project_id);
}

Result<std::vector<EditTrack>> timeline_tracks_load(Conn& conn, std::string_view project_id) {
  return query_all<EditTrack>(conn, "SELECT idx, kind, locked, muted FROM edit_track WHERE project_id=? ORDER BY idx",
                              project_id);
}

Result<Timeline> timeline_load(DbPool& pool, std::string_view project_id) {
  auto conn = TRY(pool.acquire());
  Timeline timeline;
  timeline.clips = TRY(timeline_clips_load(*conn, project_id));
  timeline.tracks = TRY(timeline_tracks_load(*conn, project_id));
  // The default track exists only in the returned value; loading stores nothing.
  if (timeline.tracks.empty()) timeline.tracks.push_back({.idx = 0, .kind = "video", .locked = 0, .muted = 0});
  return timeline;
}

std::string sequence_order_key(uint64_t n) {
  char buf[32];
  // Six padded digits keep text order equal to the sequence: 7 becomes "000007", ahead of
  // "000010". The match ends after 999999.
  std::snprintf(buf, sizeof buf, "%06llu", static_cast<unsigned long long>(n));
  return buf;
}

int64_t row_time(int64_t clock_ms) { return std::max<int64_t>(clock_ms, 0); }

Status timeline_save(DbPool& pool, const std::filesystem::path& media_dir, std::string_view project_id,
                     const std::vector<ClipInput>& clips, const std::vector<TrackInput>& tracks, int64_t now_ms) {
  // All bounds and paths are checked before a connection is taken, so refused input leaves the
  // stored timeline untouched. Resolving a path serves only as a check here: the row keeps the
  // path as it was given.
  TRY(check_bounds(clips, tracks));
  for (const auto& clip : clips)
    if (!clip.file_path.empty()) TRY(resolve_media_path(media_dir, clip.file_path));

  auto conn = TRY(pool.acquire());
  auto tx = TRY(WriteTx::begin(*conn));
  TRY(check_project(*conn, project_id));
  // Saving replaces the whole timeline instead of comparing rows. Each clip is inserted under a
  // new id, so ids from an earlier load do not survive a save.
  TRY(conn->run("DELETE FROM edit_clip WHERE project_id=?", project_id));
  TRY(conn->run("DELETE FROM edit_track WHERE project_id=?", project_id));
  for (size_t i = 0; i < clips.size(); ++i) {
    const ClipInput& c = clips[i];
    TRY(conn->run(
        "INSERT INTO edit_clip (id, project_id, order_key, take_id, file_path, duration_s, track, start_s, in_s, "
        "out_s, transition, transition_dur, volume, muted, kind, text, pos_x, pos_y, created_at) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        new_id(), project_id, sequence_order_key(i), c.take_id, c.file_path, c.duration_s, c.track, c.start_s, c.in_s,
        c.out_s, c.transition, c.transition_dur, c.volume, c.muted, c.kind, c.text, c.pos_x, c.pos_y, now_ms));
  }
  for (const auto& t : tracks)
    TRY(conn->run("INSERT INTO edit_track (project_id, idx, kind, locked, muted) VALUES (?,?,?,?,?)", project_id,
                  t.idx, t.kind, t.locked, t.muted));
  return tx.commit();
}

Status timeline_fill_from_takes(DbPool& pool, std::string_view project_id, int64_t now_ms) {
  auto conn = TRY(pool.acquire());
  // The shots' takes are read under the write lock, so the fill matches what is stored.
  auto tx = TRY(WriteTx::begin(*conn));
  TRY(check_project(*conn, project_id));
  // The take ids are collected in full first, and the inner block ends the reading statement
  // before clips are deleted and inserted.
  std::vector<std::string> take_ids;
  {
    // A shot's selected take comes first, and its newest .mp4 take is used only when the selection
    // is null. Episode number and then shot number give the order on the timeline; shots with
    // neither take are left out.
    auto st = TRY(conn->query(
        "SELECT COALESCE(s.selected_take_id, (SELECT id FROM take WHERE shot_id=s.id AND file_path LIKE '%.mp4' "
        "ORDER BY created_at DESC LIMIT 1)) AS take_id FROM shot s JOIN episode e ON e.id = s.episode_id "
        "WHERE e.project_id = ? ORDER BY e.no, s.shot_no",
        project_id));
    while (TRY(st.step()))
      if (!st.is_null(0)) take_ids.push_back(st.text(0));
  }
  TRY(conn->run("DELETE FROM edit_clip WHERE project_id=?", project_id));
  double position = 0.0;
  for (const auto& take_id : take_ids) {
    if (take_id.empty()) continue;
    std::optional<double> length;
    {
      auto st = TRY(conn->query("SELECT duration_s FROM take WHERE id=? AND file_path LIKE '%.mp4'", take_id));
      if (!TRY(st.step())) continue;  // gone, or not a video file
      // The lower bound makes every clip move the position on. Takes of 3 s, unknown length and
      // 0.02 s start at 0, 3 and 8, and the next one at 8.1.
      length = st.is_null(0) ? kUnknownTakeLength : std::max(st.real(0), kShortestTakeClip);
    }
    // The row is given no path or length of its own, as kClipView reads both from the take.
    TRY(conn->run(
        "INSERT INTO edit_clip (id, project_id, order_key, take_id, track, start_s, in_s, out_s, transition, "
        "transition_dur, created_at) VALUES (?,?,?,?,0,?,0,NULL,'none',0.5,?)",
        new_id(), project_id, start_order_key(position), take_id, position, now_ms));
    position += *length;
  }
  // Unlike timeline_save, the fill does not delete tracks; it only adds track 0 where there is
  // none.
  TRY(conn->run("INSERT OR IGNORE INTO edit_track (project_id, idx, kind, locked, muted) VALUES (?,0,'video',0,0)",
                project_id));
  return tx.commit();
}

// Without a subtitle track the index after the highest one is used: tracks 0 and 3 give 4. An
// empty list gives 1, which leaves 0 for the video track.
int64_t subtitle_track_index(const std::vector<EditTrack>& tracks) {
  if (tracks.empty()) return 1;
  for (const auto& t : tracks)
    if (t.kind == "subtitle") return t.idx;
  return tracks.back().idx + 1;  // loaded in ascending order
}

Status timeline_replace_subtitles(Conn& conn, std::string_view project_id, const std::vector<SubtitlePiece>& pieces,
                                  int64_t now_ms) {
  auto tracks = TRY(timeline_tracks_load(conn, project_id));
  int64_t track = subtitle_track_index(tracks);
  // The index 1 chosen for an empty list presumes a video track at 0. It is stored here because
  // timeline_load supplies its default only while no track is stored.
  if (tracks.empty())
    TRY(conn.run("INSERT OR IGNORE INTO edit_track (project_id, idx, kind, locked, muted) VALUES (?,0,'video',0,0)",
                 project_id));
  TRY(conn.run("INSERT OR IGNORE INTO edit_track (project_id, idx, kind, locked, muted) VALUES (?,?,'subtitle',0,0)",
               project_id, track));
  // Removes the project's subtitle clips on every track, not just the chosen one; clips of other
  // kinds stay.
  TRY(conn.run("DELETE FROM edit_clip WHERE project_id=? AND kind='subtitle'", project_id));
  for (size_t i = 0; i < pieces.size(); ++i) {
    const SubtitlePiece& p = pieces[i];
    // As `in_s` is 0, the duration can be stored directly as `out_s`: a piece of 2.5 s at 10 s
    // gets start 10, in 0 and out 2.5. The empty `take_id` marks a clip without a take.
    TRY(conn.run(
        "INSERT INTO edit_clip (id,project_id,order_key,take_id,track,start_s,in_s,out_s,transition,transition_dur,"
        "volume,muted,kind,text,pos_x,pos_y,created_at) "
        "VALUES (?,?,?,'',?,?,0,?,'none',0.5,1,0,'subtitle',?,0.5,0.88,?)",
        new_id(), project_id, sequence_order_key(i), track, p.start_s, p.duration_s, p.text, now_ms));
  }
  return {};
}

}  // namespace vistora
