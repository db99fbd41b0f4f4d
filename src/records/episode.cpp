/*
 * Carries episodes from database rows to JSON, reads the patch of an episode update, and writes
 * episode drafts. One table serves both the row reader and the writer of `Episode`, while patch
 * and draft have their own. The functions just hand a table to the shared record code and keep no
 * state.
 */
#include "records/episode.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

// `shot_count` is the one column a query may leave out; without any other, `from_row` fails.
const auto kEpisodeFields = std::tuple{
    field("id", &Episode::id),
    field("project_id", &Episode::project_id),
    field("no", &Episode::no),
    field("title", &Episode::title),
    field("logline", &Episode::logline),
    field("script", &Episode::script),
    field("recap", &Episode::recap),
    field("status", &Episode::status),
    field("shot_count", &Episode::shot_count).may_be_missing(),
};

const auto kUpdateFields = std::tuple{
    field("title", &EpisodeUpdate::title),
    field("logline", &EpisodeUpdate::logline),
    field("script", &EpisodeUpdate::script),
    field("recap", &EpisodeUpdate::recap),
    field("status", &EpisodeUpdate::status),
};

const auto kDraftFields = std::tuple{
    field("title", &EpisodeDraft::title),
    field("logline", &EpisodeDraft::logline),
    field("recap", &EpisodeDraft::recap),
    field("script", &EpisodeDraft::script),
};

}  // namespace

Result<Episode> Episode::from_row(const Stmt& row) { return records::read_row<Episode>(row, kEpisodeFields); }

Json Episode::to_json() const { return records::write_object(*this, kEpisodeFields); }

Expected<EpisodeUpdate, std::string> EpisodeUpdate::from_json(const Json& v) {
  // An array must hold all five positions: ["Dawn", null, null, null, null] changes the title
  // alone. As an object, {"title": "Dawn"} does the same.
  return records::read_input<EpisodeUpdate>(v, {"struct EpisodeUpdate", 5}, kUpdateFields);
}

Json EpisodeDraft::to_json() const { return records::write_object(*this, kDraftFields); }

}  // namespace vistora
