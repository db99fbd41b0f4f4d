#pragma once
// A project's edit timeline as stored in `edit_track` and `edit_clip`: the
// loaders every timeline command and the export read it through, and the
// writes that replace it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/timeline.hpp"

namespace vistora {

// The project's clips with the file and length of the take each one shows (its
// own when the take is gone), by track, then start, then the order they were
// written in. E_DB on a database failure;
// an unknown project reads as no clips.
Result<std::vector<EditClip>> timeline_clips_load(Conn& conn, std::string_view project_id);

// The project's stored track rows in ascending `idx`. E_DB on a database failure.
Result<std::vector<EditTrack>> timeline_tracks_load(Conn& conn, std::string_view project_id);

// Clips and tracks (two separate reads); with no stored track the default video
// track 0, which is not written. E_DB on a database failure.
Result<Timeline> timeline_load(DbPool& pool, std::string_view project_id);

// Clip `order_key` texts: a sequence number with at least six digits.
std::string sequence_order_key(uint64_t n);

// A timestamp for new rows: Unix milliseconds, 0 before 1970.
int64_t row_time(int64_t clock_ms);

// Replaces the project's whole stored timeline with `clips` (new ids, order
// keys in array order, `created_at` = `now_ms`) and `tracks`, in one
// transaction. E_PARAM before anything changes when a clip's `file_path` would
// leave the media folder, a time (start, in, out, length, transition) lies
// beyond 24 hours either way, a track number beyond ±1000 or a volume outside
// 0 … 10; E_NOT_FOUND "project" for an unknown project; E_DB (with the old
// timeline kept) when a write fails, such as two tracks with one `idx`.
Status timeline_save(DbPool& pool, const std::filesystem::path& media_dir, std::string_view project_id,
                     const std::vector<ClipInput>& clips, const std::vector<TrackInput>& tracks, int64_t now_ms);

// Replaces every clip of the project with its shots' takes laid end to end on
// track 0 in story order (the selected take, else the newest ".mp4" take; a
// take of unknown length takes 5 s, none less than 0.1 s) and makes sure track
// 0 exists; other tracks stay, empty. One transaction: E_DB leaves the old clips;
// E_NOT_FOUND "project" for an unknown project.
Status timeline_fill_from_takes(DbPool& pool, std::string_view project_id, int64_t now_ms);

// One subtitle clip to write: where it starts on the timeline, how long it
// shows and its text (two lines are joined by a line feed).
struct SubtitlePiece {
  double start_s = 0;
  double duration_s = 0;
  std::string text;
};

// The track subtitles go on: the first track of kind "subtitle", else one above
// the highest stored track; with no stored track 1, above the implicit video
// track 0.
int64_t subtitle_track_index(const std::vector<EditTrack>& tracks);

// Replaces the project's subtitle clips with `pieces` on the subtitle track,
// writing that track's row (and the video track 0 when the project had no
// track rows, so it does not vanish from the timeline). Runs on `conn`, whose
// caller holds the write transaction: nothing is committed here. E_DB on a
// database failure.
Status timeline_replace_subtitles(Conn& conn, std::string_view project_id, const std::vector<SubtitlePiece>& pieces,
                                  int64_t now_ms);

}  // namespace vistora
