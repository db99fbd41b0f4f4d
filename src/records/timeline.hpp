#pragma once
// A project's multi-track timeline as the timeline commands read, answer and save it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "db/sqlite.hpp"

namespace vistora {

// The kind of a clip saved without one: video with its sound.
inline std::string default_clip_kind() { return "av"; }

// A clip as the timeline query reads it, joined to the take it shows.
// `file_path` and `src_duration` are the take's when there is one, else the
// clip's own. `text` holds a subtitle line, or for "text" and "mosaic" clips a
// compact JSON object as text.
struct EditClip {
  std::string id;
  std::string take_id;
  std::string file_path;
  double src_duration = 0;
  int64_t track = 0;
  double start_s = 0;
  double in_s = 0;
  std::optional<double> out_s;  // absent: the end of the source
  std::string transition;
  double transition_dur = 0;
  double volume = 0;
  int64_t muted = 0;
  std::string kind;
  std::string text;
  double pos_x = 0;
  double pos_y = 0;

  static Result<EditClip> from_row(const Stmt& row);
  Json to_json() const;
};

// An `edit_track` row without its project; `idx` may be negative.
struct EditTrack {
  int64_t idx = 0;
  std::string kind;
  int64_t locked = 0;
  int64_t muted = 0;

  static Result<EditTrack> from_row(const Stmt& row);
  Json to_json() const;
};

struct Timeline {
  std::vector<EditClip> clips;
  std::vector<EditTrack> tracks;

  Json to_json() const;
};

// One clip of the argument `clips` of `edit_save`. It has no id: every save
// writes new rows. `duration_s` is the clip's own source length.
struct ClipInput {
  std::string take_id;
  std::string file_path;
  double duration_s = 0;
  int64_t track = 0;
  double start_s = 0;
  double in_s = 0;
  std::optional<double> out_s;
  std::string transition;
  double transition_dur = 0;
  double volume = 1.0;
  int64_t muted = 0;
  std::string kind = default_clip_kind();
  std::string text;
  double pos_x = 0.5;
  double pos_y = 0.88;

  static Expected<ClipInput, std::string> from_json(const Json& v);
};

// One track of the argument `tracks` of `edit_save`; every field is required.
struct TrackInput {
  int64_t idx = 0;
  std::string kind;
  int64_t locked = 0;
  int64_t muted = 0;

  static Expected<TrackInput, std::string> from_json(const Json& v);
};

// The answer of `edit_import_media`: the stored file and its length.
struct ImportedMedia {
  std::string file_path;
  double duration = 0;

  Json to_json() const;
};

}  // namespace vistora
