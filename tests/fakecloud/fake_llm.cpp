/*
 * Answers a completion request with canned Chinese text chosen by the wording of its first user
 * message. The entry function pulls out that message, then tests openings and key phrases in a
 * fixed order, and the first match decides the reply. Helpers read character, scene and prop names
 * back out of the prompt, so scripts and shots mention what the caller offered and use built-in
 * names where a script finds none. Nothing is stored between calls, so the same body gives the
 * same reply.
 */
#include "fakecloud/fake_llm.hpp"

#include <string_view>
#include <vector>

namespace fakecloud {

namespace {

using vistora::Json;

// A body of another shape, or one without a user message holding plain text, gives "", which
// matches no prompt test and ends in the fallback reply.
std::string user_prompt(const Json& body) {
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return {};
  for (const auto& m : body["messages"])
    if (m.is_object() && m.value("role", "") == "user" && m.contains("content") && m["content"].is_string())
      return m["content"].get<std::string>();
  return {};
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text after `label` up to the end of its line, or "" when the prompt has no such line.
std::string line_after(std::string_view prompt, std::string_view label) {
  size_t at = prompt.find(label);
  if (at == std::string_view::npos) return {};
  // A label that begins with "\n" matches only at the start of a line, and so never on the
  // prompt's first line.
  at += label.size();
  size_t end = prompt.find('\n', at);
  return std::string(prompt.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

// Empty pieces are dropped, so "A、、B" gives A and B, and an empty list gives no names.
std::vector<std::string> split_names(std::string_view list) {
  std::vector<std::string> names;
  constexpr std::string_view kComma = "、";
  while (!list.empty()) {
    size_t at = list.find(kComma);
    std::string_view name = list.substr(0, at);
    if (!name.empty()) names.emplace_back(name);
    if (at == std::string_view::npos) break;
    // The separator takes several bytes in UTF-8, so its size is skipped rather than one char.
    list.remove_prefix(at + kComma.size());
  }
  return names;
}

// The names listed under `heading` in a story context ("- name: text" lines).
std::vector<std::string> story_names(std::string_view prompt, std::string_view heading) {
  std::vector<std::string> names;
  size_t at = prompt.find(heading);
  if (at == std::string_view::npos) return names;
  std::string_view rest = prompt.substr(at + heading.size());
  // The heading passed in ends with its own line break, so the first item must follow directly.
  // The first line without "- " ends the list.
  while (rest.starts_with("- ")) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    // A line without ": " is kept whole, because find then returns npos.
    names.emplace_back(line.substr(0, line.find(": ")));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

// The index wraps round: with two names, index 2 gives the first again. With a single character in
// the prompt, both speakers of the script get that name.
std::string pick(const std::vector<std::string>& names, size_t i, std::string_view fallback) {
  return names.empty() ? std::string(fallback) : names[i % names.size()];
}

std::string script_text(std::string_view prompt) {
  auto characters = story_names(prompt, "角色(名字必须原样使用):\n");
  auto scenes = story_names(prompt, "可用场景(场次标题的场景名必须从中选用):\n");
  std::string a = pick(characters, 0, "林夏"), b = pick(characters, 1, "顾言");
  std::string out;
  const char* times[] = {"夜", "日", "黄昏"};
  for (size_t i = 0; i < 3; ++i) {
    std::string n = std::to_string(i + 1);
    // For i = 0 with the scene 旧公寓 this gives "场1 内景·旧公寓·夜", the heading form the test looks for.
    out += "场" + n + " " + (i % 2 ? "外景" : "内景") + "·" + pick(scenes, i, "旧公寓") + "·" + times[i] + "\n";
    out += a + "推门而入, 雨水顺着发梢滴落。\n";
    out += a + ": 你终于肯见我了。\n";
    out += b + ": 有些事, 今晚必须说清楚。\n\n";
  }
  return out;
}

Json review(std::string revised) {
  return {{"summary", "整体节奏紧凑, 有一处人物动机需要补足。"},
          {"issues",
           {{{"category", "性格"},
             {"severity", "medium"},
             {"title", "动机交代不足"},
             {"detail", "主角突然改变态度, 前文缺少铺垫。"},
             {"suggestion", "在前一场加入一句暗示其顾虑的台词。"}}}},
          {"revised", std::move(revised)}};
}

Json shot(std::string_view prompt, size_t i) {
  // split_names copies each name into its own string, so the temporary from line_after may end
  // with this statement.
  auto characters = split_names(line_after(prompt, "\n角色: "));
  auto scenes = split_names(line_after(prompt, "\n场景: "));
  auto props = split_names(line_after(prompt, "\n道具: "));
  Json names = Json::array();
  if (!characters.empty()) names.push_back(characters[i % characters.size()]);
  Json prop_names = Json::array();
  // Only odd shots carry a prop, so a split shows shots both with and without one.
  if (!props.empty() && i % 2 == 1) prop_names.push_back(props[0]);
  const char* actions[] = {"中景, 镜头缓慢推近, 人物在窗前回头。", "近景, 手持跟拍, 人物快步穿过走廊。",
                           "特写, 雨滴打在玻璃上, 焦点转到人物眼睛。"};
  const char* lines[] = {"你终于肯见我了。", "", "有些事, 今晚必须说清楚, 不然就来不及了。"};
  // Two shots share a scene: i = 0, 1, 2 gives scene numbers 1, 1, 2.
  return {{"scene_no", static_cast<int64_t>(i / 2 + 1)},
          {"duration_s", i == 1 ? 6 : 8},
          {"characters", names},
          {"scene", scenes.empty() ? "" : scenes[0]},
          {"props", prop_names},
          {"action", actions[i % 3]},
          {"dialogue", lines[i % 3]}};
}

}  // namespace

std::string fake_llm_content(const Json& body) {
  std::string prompt = user_prompt(body);
  auto dump = [](const Json& j) { return vistora::json_dump(j); };

  // The order of these tests matters, since a prompt may contain several of the phrases. Narrower
  // tests come before wider ones that would also match.
  if (prompt.starts_with("根据以下关键词")) {
    Json list = Json::array();
    const char* titles[][2] = {{"雾港来信", "失忆的邮差在雾港收到一封寄给未来自己的信。"},
                               {"逆光时刻", "落魄摄影师意外拍下能改变过去的照片。"},
                               {"第七个夏天", "每个夏天都重来一次, 只有她记得。"},
                               {"深夜食堂的猫", "一只猫见证了小店里每位客人的秘密。"},
                               {"替身新娘", "婚礼当天, 新娘发现自己只是替身。"}};
    for (const auto& t : titles) list.push_back({{"title", t[0]}, {"logline", t[1]}});
    return dump({{"candidates", list}});
  }
  if (prompt.starts_with("为短剧《")) {
    Json out = {{"desc_prompt", "二十多岁, 短发, 米色风衣, 眼神坚定, 写实电影质感。"}};
    // Added only when the prompt names this key, so a scene suggestion comes back without it.
    if (has(prompt, "persona_prompt")) out["persona_prompt"] = "外冷内热, 说话简短, 为了真相不惜冒险。";
    return dump(out);
  }
  if (prompt.starts_with("把以下第")) {
    Json shots = Json::array();
    for (size_t i = 0; i < 3; ++i) shots.push_back(shot(prompt, i));
    return dump({{"shots", shots}});
  }
  if (has(prompt, "续写【下一镜】")) return dump(shot(prompt, 1));
  // Must stay ahead of the next test, which accepts the same opening without the second phrase.
  if (prompt.starts_with("以下是短剧《") && has(prompt, "前面各集"))
    return "前情提要: 主角在雨夜重逢旧识, 得知一段被隐瞒的往事, 决定追查真相。";
  if (prompt.starts_with("以下是短剧《")) return "  主角雨夜重逢旧识, 两人在旧公寓摊牌, 埋下追查真相的伏笔。\n";
  // The shot's own action line comes back as the revision, so a caller can compare the two
  // exactly.
  if (has(prompt, "当前审核第")) return dump(review(line_after(prompt, "动作/运镜: ")));
  if (has(prompt, "请作为制片监理审核本集")) return dump(review(script_text(prompt)));
  // The JSON is wrapped in a Markdown code fence, so the caller has to strip it before parsing.
  if (has(prompt, "请一次性产出本集四项内容"))
    return "```json\n" +
           dump({{"title", "雨夜重逢"},
                 {"logline", "失联三年的旧友在雨夜登门, 带来一个足以颠覆一切的秘密。"},
                 {"recap", "主角雨夜重逢旧识, 得知往事另有隐情。"},
                 {"script", script_text(prompt)}}) +
           "\n```";
  if (has(prompt, "补充要求")) return script_text(prompt);
  // The object check comes first because value() throws on other JSON types.
  bool json_mode = body.is_object() && body.value("json_mode", false);
  return json_mode ? "{}" : "This is a fake completion.";
}

}  // namespace fakecloud
