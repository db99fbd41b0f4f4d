/*
 * Maps projects between database rows, JSON answers and command input by means of three field
 * tables. One table serves both reading a row and writing the answer, so its names are column
 * names and JSON keys at once. The create and update inputs have separate tables and report a
 * refusal as a string.
 */
#include "records/project.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

const auto kProjectFields = std::tuple{
    field("id", &Project::id),
    field("title", &Project::title),
    field("title_en", &Project::title_en),
    field("genre", &Project::genre),
    field("logline", &Project::logline),
    field("aspect_ratio", &Project::aspect_ratio),
    field("style_prompt", &Project::style_prompt),
    field("negative_prompt", &Project::negative_prompt),
    field("media_root", &Project::media_root),
    field("created_at", &Project::created_at),
    field("updated_at", &Project::updated_at),
    field("archived", &Project::archived),
    field("episode_count", &Project::episode_count).may_be_missing(),
    field("asset_count", &Project::asset_count).may_be_missing(),
};

// Holds only what a caller may supply: `id`, `media_root`, the timestamps and `archived` have no
// entry, so input cannot set them through this record. `title` is the one member that is not
// optional.
const auto kCreateFields = std::tuple{
    field("title", &ProjectCreate::title),
    field("title_en", &ProjectCreate::title_en),
    field("genre", &ProjectCreate::genre),
    field("logline", &ProjectCreate::logline),
    field("aspect_ratio", &ProjectCreate::aspect_ratio),
    field("style_prompt", &ProjectCreate::style_prompt),
    field("negative_prompt", &ProjectCreate::negative_prompt),
};

const auto kUpdateFields = std::tuple{
    field("title", &ProjectUpdate::title),
    field("title_en", &ProjectUpdate::title_en),
    field("genre", &ProjectUpdate::genre),
    field("logline", &ProjectUpdate::logline),
    field("aspect_ratio", &ProjectUpdate::aspect_ratio),
    field("style_prompt", &ProjectUpdate::style_prompt),
    field("negative_prompt", &ProjectUpdate::negative_prompt),
};

}  // namespace

Result<Project> Project::from_row(const Stmt& row) { return records::read_row<Project>(row, kProjectFields); }

Json Project::to_json() const& { return records::write_object(*this, kProjectFields); }

// Chosen for temporaries and moved projects. `*this` is an lvalue even here, so without
// `std::move` the writer would not be given an rvalue to take the strings from.
Json Project::to_json() && { return records::write_object(std::move(*this), kProjectFields); }

Expected<ProjectCreate, std::string> ProjectCreate::from_json(const Json& v) {
  // The 7 equals the number of entries in `kCreateFields`; keep the two in step when adding a
  // field.
  return records::read_input<ProjectCreate>(v, {"struct ProjectCreate", 7}, kCreateFields);
}

Expected<ProjectUpdate, std::string> ProjectUpdate::from_json(const Json& v) {
  return records::read_input<ProjectUpdate>(v, {"struct ProjectUpdate", 7}, kUpdateFields);
}

}  // namespace vistora
