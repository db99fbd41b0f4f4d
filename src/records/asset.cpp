/*
 * Carries assets and their versions from database rows to JSON, reads the inputs of the asset
 * commands, and parses stored reference-image lists. Field tables drive the row readers, writers
 * and input readers, so a key, its column and its array position are set in one place.
 * `ref_entries_from_text` turns a stored text into entries, from which `main_ref_entry` picks one.
 */
#include "records/asset.hpp"

#include "records/fields.hpp"
#include "records/row_fields.hpp"

namespace vistora {

namespace {

using records::field;

// The `may_be_missing` mark affects row reading alone: `to_json` writes all 14 keys even when the
// row lacked the last five columns. A row without one of the first nine fails.
const auto kAssetFields = std::tuple{
    field("id", &Asset::id),
    field("project_id", &Asset::project_id),
    field("kind", &Asset::kind),
    field("name", &Asset::name),
    field("name_en", &Asset::name_en),
    field("head_version", &Asset::head_version),
    field("extra", &Asset::extra),
    field("created_at", &Asset::created_at),
    field("updated_at", &Asset::updated_at),
    field("desc_prompt", &Asset::desc_prompt).may_be_missing(),
    field("persona_prompt", &Asset::persona_prompt).may_be_missing(),
    field("ref_images", &Asset::ref_images).may_be_missing(),
    field("variant", &Asset::variant).may_be_missing(),
    field("ref_count", &Asset::ref_count).may_be_missing(),
};

// Lists just the member that `AssetDetail` adds; the inherited ones are written through the table
// of `Asset`.
const auto kDetailFields = std::tuple{field("versions", &AssetDetail::versions)};

const auto kDeleteCheckFields = std::tuple{
    field("ref_count", &AssetDeleteCheck::ref_count),
    field("deletable", &AssetDeleteCheck::deletable),
};

const auto kSuggestionFields = std::tuple{
    field("desc_prompt", &AssetSuggestion::desc_prompt),
    field("persona_prompt", &AssetSuggestion::persona_prompt),
};

const auto kCreateFields = std::tuple{
    field("project_id", &AssetCreate::project_id),
    field("kind", &AssetCreate::kind),
    field("name", &AssetCreate::name),
    field("name_en", &AssetCreate::name_en),
    field("desc_prompt", &AssetCreate::desc_prompt),
    field("persona_prompt", &AssetCreate::persona_prompt),
    field("ref_images", &AssetCreate::ref_images),
    field("variant", &AssetCreate::variant),
    field("extra", &AssetCreate::extra),
    field("note", &AssetCreate::note),
};

const auto kUpdateFields = std::tuple{
    field("name", &AssetUpdate::name),
    field("name_en", &AssetUpdate::name_en),
    field("extra", &AssetUpdate::extra),
    field("desc_prompt", &AssetUpdate::desc_prompt),
    field("persona_prompt", &AssetUpdate::persona_prompt),
    field("ref_images", &AssetUpdate::ref_images),
    field("variant", &AssetUpdate::variant),
    field("note", &AssetUpdate::note),
};

// An entry without `primary` reads as false, while "primary": null is refused, since `or_absent`
// covers an absent key and not a null value.
const auto kRefEntryFields = std::tuple{
    field("path", &RefEntry::path),
    field("view", &RefEntry::view),
    field("primary", &RefEntry::primary).or_absent(false),
};

constexpr int kEntryDepth = 2;  // entries are the objects inside the top-level array

}  // namespace

Result<Asset> Asset::from_row(const Stmt& row) { return records::read_row<Asset>(row, kAssetFields); }

Json Asset::to_json() const { return records::write_object(*this, kAssetFields); }

Result<AssetVersion> AssetVersion::from_row(const Stmt& row) {
  return records::read_row<AssetVersion>(row, records::kAssetVersionRowFields);
}

Json AssetVersion::to_json() const { return records::write_object(*this, records::kAssetVersionRowFields); }

Json AssetDetail::to_json() const {
  // The qualified call picks the base writer; a plain `to_json()` here would call this method
  // again without end. `write_fields` then appends to that object instead of starting a new one.
  Json out = Asset::to_json();
  records::write_fields(out, *this, kDetailFields);
  return out;
}

Json AssetDeleteCheck::to_json() const { return records::write_object(*this, kDeleteCheckFields); }

Json AssetSuggestion::to_json() const { return records::write_object(*this, kSuggestionFields); }

Expected<AssetCreate, std::string> AssetCreate::from_json(const Json& v) {
  // The minimum of 10 equals the table's size, so an array must hold a value or null for all ten
  // fields. An object may leave out the optional ones, but needs `project_id`, `kind`, `name` and
  // `desc_prompt`. Keep the number in step with the table.
  return records::read_input<AssetCreate>(v, {"struct AssetCreate", 10}, kCreateFields);
}

Expected<AssetUpdate, std::string> AssetUpdate::from_json(const Json& v) {
  // Every field is optional, so {} is a valid patch. A null reads the same as an absent key, so
  // the command cannot tell a request to clear a value from no request.
  return records::read_input<AssetUpdate>(v, {"struct AssetUpdate", 8}, kUpdateFields);
}

Expected<RefEntry, std::string> RefEntry::from_json(const Json& v) {
  // With a minimum of 1, ["a.png"] is enough and gives no view and a false `primary`.
  return records::read_input<RefEntry>(v, {"struct RefEntry", 1}, kRefEntryFields);
}

Expected<std::vector<RefEntry>, std::string> ref_entries_from_text(std::string_view text) {
  auto list = records::parse_without_duplicates(text, kEntryDepth, records::field_names(kRefEntryFields));
  if (!list.ok()) return unexpected(std::move(list).error());
  // Reached after the duplicate check, which skips keys at depth 1; the text {} therefore ends
  // here with "invalid type: map, expected a sequence".
  if (!list->is_array()) return unexpected(records::invalid_type(*list, "a sequence"));
  std::vector<RefEntry> entries;
  for (const auto& element : *list) {
    auto entry = RefEntry::from_json(element);
    if (!entry.ok()) return unexpected(std::move(entry).error());
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

const RefEntry* main_ref_entry(const std::vector<RefEntry>& entries) {
  // With flags false, true, true the second entry wins. The result points into `entries`, so it is
  // valid only while that vector lives and is not changed.
  for (const auto& e : entries)
    if (e.primary) return &e;
  return entries.empty() ? nullptr : &entries.front();
}

}  // namespace vistora
