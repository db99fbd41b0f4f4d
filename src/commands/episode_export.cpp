// Side exports of an episode into a folder the user picked: its dialogue as a
// subtitle file, its selected takes as an FCPXML timeline or as plain files,
// and one take saved wherever the user likes.

#include "cloud/http_transfer.hpp"
#include "commands/registry.hpp"
#include "core/file_writes.hpp"
#include "core/paths.hpp"
#include "db/rows.hpp"
#include "records/package_rows.hpp"
#include "services/episode_export.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

// What both the subtitle and the timeline export need, read once by episode_export_rows.
struct EpisodeExport {
  // The project's title, not the episode's: the query fills it from p.title.
  std::string title;
  int64_t no = 0;
  // One row per shot in order_key order, including shots that have no selected take.
  std::vector<ShotExportRow> rows;
};

Result<EpisodeExport> episode_export_rows(DbPool& pool, const std::string& episode_id) {
  auto conn = TRY(pool.acquire());
  EpisodeExport out;
  {
    auto head = TRY(conn->query("SELECT e.no, p.title FROM episode e JOIN project p ON p.id=e.project_id WHERE e.id=?",
                                episode_id));
    if (!TRY(head.step())) return app_err_not_found("episode");
    out.no = head.int64(0);
    out.title = head.text(1);
  }
  // The LEFT JOIN keeps shots without a selected take, leaving their file_path empty. export_srt
  // needs those rows for their dialogue; export_fcpxml skips them itself.
  out.rows = TRY(query_all<ShotExportRow>(
      *conn,
      "SELECT s.scene_no, s.shot_no, s.duration_s, s.dialogue, t.file_path FROM shot s "
      "LEFT JOIN take t ON t.id = s.selected_take_id WHERE s.episode_id=? ORDER BY s.order_key",
      episode_id));
  return out;
}

// Writes `bytes` as the file `name` in the checked folder `dir`: beside it
// first, renamed into place when whole.
Result<fs::path> write_whole_file(const FileWrites& writes, const fs::path& dir, const std::string& name,
                                  std::string_view bytes) {
  auto staged = TRY(writes.stage(dir / name));
  TRY(staged.write(bytes));
  TRY(staged.commit());
  return dir / name;
}

// Copies through a staged file, so a copy that fails returns before the commit and `to` never
// receives half a file.
Status copy_over(const FileWrites& writes, const fs::path& from, const fs::path& to) {
  auto staged = TRY(writes.stage(to));
  TRY(staged.copy_from(from));
  return staged.commit();
}

// The take file a stored path names inside the media folder, or nothing when
// the path is a URL, would leave the folder, or names no file.
std::optional<fs::path> existing_take_file(const fs::path& media_dir, std::string_view stored) {
  // A path that cannot be resolved becomes an empty answer rather than an error, so one bad take
  // does not stop an export. The error_code overload likewise turns a filesystem error into false
  // instead of an exception.
  auto path = resolve_media_path(media_dir, stored);
  std::error_code ec;
  if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
  return *path;
}

// The episode is loaded before the folder is checked, so an unknown id ends as not found with no
// file written. There is no test for an empty episode: the subtitle file is written even when
// there are no shots.
Result<Json> export_srt(App& app, const std::string& episode_id, const std::string& dir) {
  const FileWrites writes(app.data_dir);
  auto episode = TRY(episode_export_rows(*app.state.pool, episode_id));
  const fs::path folder = TRY(writes.folder(dir));
  SrtFile srt = build_srt(episode.rows);
  fs::path path = TRY(write_whole_file(writes, folder, episode_file_name(episode.no, ".srt"), srt.text));
  Json out = Json::object();
  out["srt"] = path.string();
  out["subtitles"] = srt.cues;
  return out;
}

Result<Json> export_fcpxml(App& app, const std::string& episode_id, const std::string& dir) {
  const FileWrites writes(app.data_dir);
  auto episode = TRY(episode_export_rows(*app.state.pool, episode_id));
  const fs::path folder = TRY(writes.folder(dir));
  std::vector<FcpClip> clips;
  // The index counts every shot, including those skipped below. If the second of three shots has
  // no usable file, the clips carry 0 and 2, which keeps each shot's place in the episode.
  for (size_t i = 0; i < episode.rows.size(); ++i) {
    const auto& row = episode.rows[i];
    if (!row.file_path) continue;
    auto source = existing_take_file(app.state.media_dir, *row.file_path);
    if (!source) continue;
    // A negative duration is raised to 0, so -3 becomes 0 and 5 stays 5.
    FcpClip clip{static_cast<int64_t>(i), clip_name(episode.no, row.scene_no, row.shot_no),
                 std::max<int64_t>(row.duration_s, 0)};
    // The clip joins the timeline only after its file is in place. A failed copy ends the whole
    // export, and clips copied earlier stay in the folder.
    TRY(copy_over(writes, *source, folder / (clip.name + ".mp4")));
    clips.push_back(std::move(clip));
  }
  // Tested before the timeline is written, so an export without clips leaves no .fcpxml file
  // behind.
  if (clips.empty()) return app_err(code::EMPTY, "no selected takes to export");
  // Written last: once the timeline appears, the clip files it was built from have been copied.
  fs::path path = TRY(write_whole_file(writes, folder, episode_file_name(episode.no, ".fcpxml"),
                                       build_fcpxml(episode.title, episode.no, clips)));
  Json out = Json::object();
  out["exported"] = clips.size();
  out["fcpxml"] = path.string();
  return out;
}

Result<Json> export_takes(App& app, const std::string& episode_id, const std::string& dir) {
  const FileWrites writes(app.data_dir);
  auto conn = TRY(app.state.pool->acquire());
  int64_t episode_no = TRY(query_int(*conn, "SELECT no FROM episode WHERE id=?", episode_id));
  // The inner JOIN drops shots without a selected take, so they count neither as exported nor as
  // skipped. Of five shots, four with a selection and one of those with its file gone, the answer
  // is 3 exported and 1 skipped.
  auto rows = TRY(query_all<TakeExportRow>(
      *conn,
      "SELECT s.scene_no, s.shot_no, t.id AS take_id, s.id AS shot_id, t.file_path, t.created_at FROM shot s "
      "JOIN take t ON t.id = s.selected_take_id WHERE s.episode_id=? ORDER BY s.order_key",
      episode_id));
  const fs::path folder = TRY(writes.folder(dir));
  uint64_t exported = 0, skipped = 0;
  for (const auto& row : rows) {
    // The take's number is its rank by creation time within the shot. With takes made at 100, 200
    // and 300, the one at 200 gets 2. Takes sharing a time share the higher rank: 100, 200, 200
    // gives 3 for both later ones. Deleting an earlier take lowers the number.
    int64_t take_no = TRY(query_int(*conn, "SELECT COUNT(*) FROM take WHERE shot_id=? AND created_at <= ?",
                                    row.shot_id, row.created_at));
    auto source = existing_take_file(app.state.media_dir, row.file_path);
    if (!source) {
      ++skipped;
      continue;
    }
    TRY(copy_over(writes, *source,
                  folder / take_export_name(episode_no, row.scene_no, row.shot_no, take_no)));
    ++exported;
  }
  // Nothing exported is still a success here, answered with zero counts, where export_fcpxml
  // returns an EMPTY error.
  Json out = Json::object();
  out["exported"] = exported;
  out["skipped"] = skipped;
  return out;
}

// Streams `url` beside `dest` and renames it into place once the whole body
// has arrived with a 2xx status; a stalled or failed download leaves nothing.
// A take's address may come from a package, so it goes only where
// bound_stored_address_call lets it.
Status download_take(std::string_view url, StagedFile staged, std::string_view cloud_base_url) {
  // The callback holds `staged` by reference. That parameter lives until this function returns, so
  // it outlasts the http_perform call that feeds it.
  HttpCall call = download_call(url, [&](std::string_view chunk) { return staged.write(chunk); });
  // Must come before http_perform, since it decides whether the call may be made at all; a refusal
  // is passed on as an I/O error.
  if (auto bounded = bound_stored_address_call(cloud_base_url, call); !bounded.ok())
    return app_err_io(bounded.error().detail);
  HttpOutcome outcome = http_perform(call);
  if (outcome.source_error) return app_err_io(outcome.source_error->detail);
  // A transport error is reported at once only when no status arrived. Otherwise the status is
  // judged first: a 404 whose connection also broke reads as the 404, while a 200 cut off in its
  // body falls to the last check and is never committed.
  if (outcome.transport_error && outcome.status == 0) return app_err_io(*outcome.transport_error);
  if (outcome.status < 200 || outcome.status > 299) return app_err_io("download " + http_status_text(outcome.status));
  if (outcome.transport_error) return app_err_io(*outcome.transport_error);
  return staged.commit();
}

Result<Json> save_take_file(App& app, const std::string& file_path, const std::string& dest_path) {
  const FileWrites writes(app.data_dir);
  const fs::path dest = TRY(writes.destination(dest_path));
  // A prefix test: rfind starting at position 0 can match only at the start of the text. Whatever
  // begins with "http" is downloaded, and the rest is resolved inside the media folder.
  if (file_path.rfind("http", 0) == 0) {
    TRY(download_take(file_path, TRY(writes.stage(dest)), setting_get_or(*app.state.pool, "server_base_url", "")));
    return Json(nullptr);
  }
  // Unlike existing_take_file, this passes the resolver's error on, because the user asked for
  // this one file and there is nothing to skip to.
  fs::path source = TRY(resolve_media_path(app.state.media_dir, file_path));
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return app_err_not_found("take file");
  TRY(copy_over(writes, source, dest));
  return Json(nullptr);
}

}  // namespace

void register_export_commands(CommandTable& table) {
  table.add("export_srt", {"episodeId", "dir"}, export_srt);
  table.add("export_fcpxml", {"episodeId", "dir"}, export_fcpxml);
  table.add("export_takes", {"episodeId", "dir"}, export_takes);
  table.add("save_take_file", {"filePath", "destPath"}, save_take_file);
}

}  // namespace vistora
