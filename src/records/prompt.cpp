/*
 * Maps the records of prompt composition, the picture library and the style library through one
 * field table each. `ShotPromptAsset` is only read from rows, and the composed prompt with its
 * segments and pictures is only written as JSON. `GenLibraryItem` and `Style` go both ways through
 * a single table, so renaming an entry changes the expected column and the answered key together.
 */
#include "records/prompt.hpp"

#include "records/fields.hpp"

namespace vistora {

namespace {

using records::field;

// `ref_images` and `variant` are text members here, so the code that composes the prompt has to
// parse them itself.
const auto kPromptAssetFields = std::tuple{
    field("asset_id", &ShotPromptAsset::asset_id),
    field("kind", &ShotPromptAsset::kind),
    field("name", &ShotPromptAsset::name),
    field("desc_prompt", &ShotPromptAsset::desc_prompt),
    field("ref_images", &ShotPromptAsset::ref_images),
    field("variant", &ShotPromptAsset::variant),
    field("variant_key", &ShotPromptAsset::variant_key),
};

const auto kSegmentFields = std::tuple{
    field("kind", &PromptSegment::kind),
    field("text", &PromptSegment::text),
};

const auto kRefImageFields = std::tuple{
    field("asset_id", &PromptRefImage::asset_id),
    field("asset_name", &PromptRefImage::asset_name),
    field("kind", &PromptRefImage::kind),
    field("path", &PromptRefImage::path),
    field("view", &PromptRefImage::view),
};

// `ref_images` is a list of `PromptRefImage` records, unlike the text of the same name in
// `ShotPromptAsset`. `truncated` is a list of strings and not a flag, so an empty list means that
// nothing was dropped.
const auto kComposedFields = std::tuple{
    field("text", &ComposedPrompt::text),
    field("segments", &ComposedPrompt::segments),
    field("ref_images", &ComposedPrompt::ref_images),
    field("ref_limit", &ComposedPrompt::ref_limit),
    field("truncated", &ComposedPrompt::truncated),
};

const auto kLibraryFields = std::tuple{
    field("id", &GenLibraryItem::id),
    field("file_path", &GenLibraryItem::file_path),
    field("thumb_path", &GenLibraryItem::thumb_path),
    field("created_at", &GenLibraryItem::created_at),
};

// `image_url` points to a plain string, so a style has no way to carry an absent picture apart
// from an empty one.
const auto kStyleFields = std::tuple{
    field("id", &Style::id),
    field("name", &Style::name),
    field("prompt", &Style::prompt),
    field("image_url", &Style::image_url),
};

}  // namespace

Result<ShotPromptAsset> ShotPromptAsset::from_row(const Stmt& row) {
  return records::read_row<ShotPromptAsset>(row, kPromptAssetFields);
}

Json PromptSegment::to_json() const { return records::write_object(*this, kSegmentFields); }

Json PromptRefImage::to_json() const { return records::write_object(*this, kRefImageFields); }

Json ComposedPrompt::to_json() const { return records::write_object(*this, kComposedFields); }

Result<GenLibraryItem> GenLibraryItem::from_row(const Stmt& row) {
  return records::read_row<GenLibraryItem>(row, kLibraryFields);
}

Json GenLibraryItem::to_json() const { return records::write_object(*this, kLibraryFields); }

Result<Style> Style::from_row(const Stmt& row) { return records::read_row<Style>(row, kStyleFields); }

Json Style::to_json() const { return records::write_object(*this, kStyleFields); }

}  // namespace vistora
