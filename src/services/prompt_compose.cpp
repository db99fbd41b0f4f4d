/*
 * Turns one shot's context into labelled segments, one prompt text and a bounded list of reference
 * pictures. prompt_compose builds the segments first and joins their texts, then stores the limit
 * in the result before choose_pictures runs, because that function reads the limit from the result
 * it fills. The other two public functions turn plain text into inputs for this work: a variant's
 * wording and the picture limit.
 */
#include "services/prompt_compose.hpp"

#include "core/text.hpp"
#include "records/asset.hpp"
#include "services/settings.hpp"

namespace vistora {

namespace {

constexpr uint64_t kDefaultRefLimit = 4;

bool is_blank(std::string_view s) { return trim_ws(s).empty(); }

// The description, with the picked variant after one space when there is one.
std::string described(const PromptAsset& asset) {
  std::string out = trim_ws(asset.desc_prompt);
  if (asset.variant_text) out += " " + trim_ws(*asset.variant_text);
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : "") + items[i];
  return out;
}

std::vector<PromptSegment> segments_of(const ShotPromptContext& ctx) {
  std::vector<PromptSegment> out;
  // Characters and props are gathered first because each of these kinds shares one segment, while
  // every scene gets its own. Props described as "lamp" and "cup" become "[道具] lamp; cup".
  std::vector<std::string> characters, props;
  for (const auto& a : ctx.assets) {
    if (a.kind == "character") characters.push_back("角色" + a.name + ": " + described(a));
    if (a.kind == "prop") props.push_back(trim_ws(a.desc_prompt));
  }
  if (!is_blank(ctx.style_prompt)) out.push_back({"style", "[风格] " + trim_ws(ctx.style_prompt)});
  if (!characters.empty()) out.push_back({"character", "[角色] " + joined(characters, "; ")});
  if (!is_blank(ctx.action_prompt)) out.push_back({"action", "[画面] " + trim_ws(ctx.action_prompt)});
  for (const auto& a : ctx.assets)
    if (a.kind == "scene") out.push_back({"scene", "[场景] " + described(a)});
  if (!props.empty()) out.push_back({"prop", "[道具] " + joined(props, "; ")});
  if (ctx.dialogue && !is_blank(*ctx.dialogue)) out.push_back({"dialogue", "[对白] " + trim_ws(*ctx.dialogue)});
  if (!is_blank(ctx.negative_prompt)) out.push_back({"negative", "--negative-- " + trim_ws(ctx.negative_prompt)});
  return out;
}

void choose_pictures(const ShotPromptContext& ctx, ComposedPrompt& out) {
  // The kind is the outer loop, so places are given by kind and not by asset order. With a limit
  // of 2 and a scene listed before two characters, both characters get a picture and the scene's
  // name goes to `truncated`.
  for (std::string_view kind : {"character", "scene", "prop"}) {
    for (const auto& a : ctx.assets) {
      if (a.kind != kind) continue;
      auto entries = ref_entries_from_text(a.ref_images);
      // Assets without a usable picture are skipped before the limit is tested, so they neither
      // take a place nor count as truncated.
      if (!entries.ok()) continue;
      const RefEntry* entry = main_ref_entry(*entries);
      if (!entry) continue;
      if (out.ref_images.size() < out.ref_limit)
        out.ref_images.push_back({a.asset_id, a.name, a.kind, entry->path, entry->view});
      else
        out.truncated.push_back(a.name);
    }
  }
}

}  // namespace

std::optional<std::string> variant_text_of(const std::optional<std::string>& variant,
                                           const std::optional<std::string>& key) {
  if (!variant || !key) return std::nullopt;
  auto parsed = json_parse(*variant);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto member = parsed->find(*key);
  if (member == parsed->end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

uint64_t video_ref_limit_from(std::string_view text) {
  uint64_t limit = parse_plain_count(text).value_or(kDefaultRefLimit);
  return limit == 0 ? 1 : limit;
}

ComposedPrompt prompt_compose(const ShotPromptContext& context, uint64_t ref_limit) {
  ComposedPrompt out;
  out.segments = segments_of(context);
  std::vector<std::string> texts;
  for (const auto& s : out.segments) texts.push_back(s.text);
  out.text = joined(texts, "\n");
  // Repeats the floor of video_ref_limit_from, since a caller may pass a number that did not come
  // from there.
  out.ref_limit = ref_limit == 0 ? 1 : ref_limit;
  choose_pictures(context, out);
  return out;
}

}  // namespace vistora
