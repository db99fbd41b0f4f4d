/*
 * Converts timeline records through field tables: clips and tracks come from database rows and go
 * out as JSON, while the clips and tracks to be saved come in as JSON through separate input
 * types. Output and input tables are kept apart because their fields differ: an answered clip has
 * `id` and `src_duration`, a clip to save has no id and names its length `duration_s`.
 */
#include "records/timeline.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kClipFields = std::tuple{
    field("id", &EditClip::id),
    field("take_id", &EditClip::take_id),
    field("file_path", &EditClip::file_path),
    field("src_duration", &EditClip::src_duration),
    field("track", &EditClip::track),
    field("start_s", &EditClip::start_s),
    field("in_s", &EditClip::in_s),
    field("out_s", &EditClip::out_s),
    field("transition", &EditClip::transition),
    field("transition_dur", &EditClip::transition_dur),
    field("volume", &EditClip::volume),
    field("muted", &EditClip::muted),
    field("kind", &EditClip::kind),
    field("text", &EditClip::text),
    field("pos_x", &EditClip::pos_x),
    field("pos_y", &EditClip::pos_y),
};

const auto kTrackFields = std::tuple{
    field("idx", &EditTrack::idx),
    field("kind", &EditTrack::kind),
    field("locked", &EditTrack::locked),
    field("muted", &EditTrack::muted),
};

const auto kTimelineFields = std::tuple{
    field("clips", &Timeline::clips),
    field("tracks", &Timeline::tracks),
};

// The `or_absent` values repeat the member initialisers of `ClipInput`, so a clip read from JSON
// and one built in code start out alike; change both together. `default_clip_kind()` is called
// once, when this table is built at program start. `take_id`, `track`, the start and in points and
// both transition fields have no such value.
const auto kClipInputFields = std::tuple{
    field("take_id", &ClipInput::take_id),
    field("file_path", &ClipInput::file_path).or_absent(""),
    field("duration_s", &ClipInput::duration_s).or_absent(0.0),
    field("track", &ClipInput::track),
    field("start_s", &ClipInput::start_s),
    field("in_s", &ClipInput::in_s),
    field("out_s", &ClipInput::out_s),
    field("transition", &ClipInput::transition),
    field("transition_dur", &ClipInput::transition_dur),
    field("volume", &ClipInput::volume).or_absent(1.0),
    field("muted", &ClipInput::muted).or_absent(0),
    field("kind", &ClipInput::kind).or_absent(default_clip_kind()),
    field("text", &ClipInput::text).or_absent(""),
    field("pos_x", &ClipInput::pos_x).or_absent(0.5),
    field("pos_y", &ClipInput::pos_y).or_absent(0.88),
};

// Counts the entries from `take_id` to `transition_dur`; the six after it all have an `or_absent`
// value. A new entry placed before that point raises the number, while one added at the end with a
// default leaves it alone.
constexpr size_t kClipInputLeastElements = 9;  // through `transition_dur`

// Has the same names in the same order as `kTrackFields`, but points into `TrackInput`, so a track
// field added to one usually belongs in the other.
const auto kTrackInputFields = std::tuple{
    field("idx", &TrackInput::idx),
    field("kind", &TrackInput::kind),
    field("locked", &TrackInput::locked),
    field("muted", &TrackInput::muted),
};

const auto kImportedFields = std::tuple{
    field("file_path", &ImportedMedia::file_path),
    field("duration", &ImportedMedia::duration),
};

}  // namespace

Result<EditClip> EditClip::from_row(const Stmt& row) { return records::read_row<EditClip>(row, kClipFields); }

Json EditClip::to_json() const { return records::write_object(*this, kClipFields); }

Result<EditTrack> EditTrack::from_row(const Stmt& row) { return records::read_row<EditTrack>(row, kTrackFields); }

Json EditTrack::to_json() const { return records::write_object(*this, kTrackFields); }

Json Timeline::to_json() const { return records::write_object(*this, kTimelineFields); }

Expected<ClipInput, std::string> ClipInput::from_json(const Json& v) {
  return records::read_input<ClipInput>(v, {"struct ClipInput", kClipInputLeastElements}, kClipInputFields);
}

Expected<TrackInput, std::string> TrackInput::from_json(const Json& v) {
  // The 4 is the full length of `kTrackInputFields`, as no track field has a default; it must
  // follow the table when a required field is added.
  return records::read_input<TrackInput>(v, {"struct TrackInput", 4}, kTrackInputFields);
}

Json ImportedMedia::to_json() const { return records::write_object(*this, kImportedFields); }

}  // namespace vistora
