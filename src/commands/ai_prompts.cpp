/*
 * Holds the Chinese prompt templates for writing, reviewing and splitting scripts, and the
 * function that fills them. Each "{}" is a slot, and values go in strictly by position, so
 * changing the number or order of slots in a template means changing the values passed for it. The
 * braces of the JSON samples are left alone because only an opening brace directly followed by a
 * closing one counts as a slot; an empty object in a sample would become one.
 */
#include "commands/ai_prompts.hpp"

namespace vistora::prompts {

const std::string_view kStoryHeader =
    "剧名: 《{}》\n"
    "题材: {}\n"
    "全剧梗概: {}\n";

const std::string_view kStoryCharactersHeading = "角色(名字必须原样使用):\n";

const std::string_view kStoryScenesHeading = "可用场景(场次标题的场景名必须从中选用):\n";

const std::string_view kStoryPropsHeading = "可用道具(出现道具时须用这些名称):\n";

const std::string_view kStoryRecapsHeading = "前情摘要:\n";

const std::string_view kStoryListLine = "- {}: {}\n";

const std::string_view kStoryRecapLine = "- 第{}集: {}\n";

const std::string_view kStoryCurrentEpisode = "当前: 第{}集 《{}》, 本集梗概: {}\n";

// Quotes the wording of kStoryScenesHeading, so the two must change together.
const std::string_view kStoryNamingRule = "重要约束: 剧本中出现的角色、场景、道具名必须与上面列出的素材名完全一致, 不要另造名称; 场次标题格式「场N 内景/外景·场景名·时间」里的场景名只能用「可用场景」中的名称。\n";

const std::string_view kUntitledEpisode = "未命名";

const std::string_view kSuggestProject =
    "根据以下关键词为一部竖屏 AI 短剧起名并写一句话梗概。\n"
    "关键词: {}\n"
    "题材: {}\n"
    "输出 JSON: {\"candidates\":[{\"title\":\"片名(2-8字)\",\"logline\":\"一句话梗概(30字内)\"}]}, 共 5 个候选。";

// Takes nine values. The last slot sits directly before the closing brace of the JSON sample, so
// its value must be empty or start with a comma.
const std::string_view kSuggestAsset =
    "为短剧《{}》设计一个{}。\n"
    "剧集信息: 题材 {} / 梗概 {} / 画风 {}\n"
    "{}名称: {} / 用户补充: {}\n"
    "输出 JSON: {\"desc_prompt\":\"标准描述块(将注入视频生成提示词, 具体可视化的外观描述, 80字内, 不含运镜)\"{}}";

// The leading comma lets this follow `desc_prompt` in the last slot of kSuggestAsset; with an
// empty text there instead, the sample is still valid JSON.
const std::string_view kPersonaClause = ",\"persona_prompt\":\"性格描述块(供 AI 写剧本参考: 性格/动机/说话方式, 60字内)\"";

const std::string_view kAnyGenre = "不限";

const std::string_view kNameToInvent = "(未定, 请自拟)";

const std::string_view kWriteScript =
    "{}\n"
    "{}\n"
    "补充要求: {}\n"
    "格式: 每场以「场N 内景/外景·场景名·时间」开头, 动作行直接描写, 对白行「角色名: 台词」。适合竖屏短剧节奏, 单集 8-12 场, 每场可拆成 ≤15 秒的镜头。";

// Has a slot of its own, which must be filled before the text goes into another template, since
// inserted text is not searched for slots.
const std::string_view kWriteScriptContinue =
    "以下是本集已有剧本, 请续写后续场次(只输出新增部分):\n"
    "{}";

const std::string_view kWriteScriptFromScratch = "请写出本集完整剧本。";

const std::string_view kWriteFull =
    "{}\n"
    "任务: {}\n"
    "补充要求: {}\n"
    "请一次性产出本集四项内容: title(标题, 简短有钩子)、logline(本集梗概, 一句话)、recap(前情摘要, 100 字以内, 供后续集写作参考)、script(完整剧本)。\n"
    "剧本格式: 每场以「场N 内景/外景·场景名·时间」开头, 动作行直接描写, 对白行「角色名: 台词」; 竖屏短剧节奏, 单集 8-12 场, 每场可拆成 ≤15 秒镜头。\n"
    "只输出 JSON 对象: {\"title\":\"\",\"logline\":\"\",\"recap\":\"\",\"script\":\"\"}";

const std::string_view kWriteFullContinue =
    "在以下已有剧本基础上续写并完善本集(输出完整剧本):\n"
    "{}";

const std::string_view kWriteFullFromScratch = "从头创作本集。";

const std::string_view kRecap =
    "以下是短剧《{}》第{}集剧本, 用 100 字以内概括本集剧情(供后续集写作参考), 只输出摘要:\n"
    "{}";

// The slots are the title, the number of the episode about to be written, and then the text to
// condense.
const std::string_view kStorySoFar =
    "以下是短剧《{}》前面各集的剧情, 请概括成一段「前情提要」(150 字以内), 供创作第 {} 集时衔接参考, 只输出摘要正文:\n"
    "{}";

const std::string_view kStorySoFarLine = "第{}集: {}\n";

const std::string_view kReviewEpisode =
    "{}\n"
    "以下是第{}集剧本:\n"
    "{}\n"
    "\n"
    "请作为制片监理审核本集, 检查: 全片上下文一致性、主角性格一致性、主要人物关系一致性、剧情逻辑/漏洞、内容合规。只输出 JSON: {\"summary\":\"一句话总体评价\",\"issues\":[{\"category\":\"一致性|性格|关系|剧情|审核\",\"severity\":\"high|medium|low\",\"title\":\"简短问题\",\"detail\":\"具体说明(引用剧本处)\",\"suggestion\":\"具体修改建议\"}],\"revised\":\"采纳全部建议后的完整修订剧本(保持原格式与场次结构; 若无需改动则原样返回剧本)\"}。没有问题时 issues 用空数组。";

const std::string_view kReviewShot =
    "{}\n"
    "当前审核第{}场的一个分镜:\n"
    "动作/运镜: {}\n"
    "对白: {}\n"
    "\n"
    "请检查该分镜与角色性格、人物关系、剧情语境是否一致, 动作/对白是否清晰可拍、有无违和或漏洞、内容是否合规。只输出 JSON: {\"summary\":\"一句话评价\",\"issues\":[{\"category\":\"一致性|性格|关系|剧情|审核\",\"severity\":\"high|medium|low\",\"title\":\"\",\"detail\":\"\",\"suggestion\":\"\"}],\"revised\":\"修订后的动作/运镜描述(采纳建议; 无需改则原样返回动作描述)\"}。没有问题时 issues 用空数组。";

const std::string_view kSplitShots =
    "把以下第{}集剧本拆解为适合 AI 视频生成的分镜列表。\n"
    "素材库可用素材(characters/scene/props 字段只能从中选, 没有合适的留空):\n"
    "角色: {}\n"
    "场景: {}\n"
    "道具: {}\n"
    "每镜 duration_s 为时长(整数 5-15 秒), 必须按本镜对白长度估算——中文约每秒 3.5 字, 对白多的镜头要给足时间避免语速过快(如约 20 字给 8 秒、40 字给约 13 秒), 无对白按动作节奏给 5-8 秒; action 是具体的画面与运镜描述(不含对白); dialogue 是本镜对白(可空)。\n"
    "输出 JSON: {\"shots\":[{\"scene_no\":1,\"duration_s\":10,\"characters\":[\"名\"],\"scene\":\"名\",\"props\":[],\"action\":\"...\",\"dialogue\":\"...\"}]}\n"
    "剧本:\n"
    "{}";

// Takes seven values. The sixth slot runs straight into the rules, so a text put there must end
// its own line, as kScriptReference does, or be empty. The seventh is the previous shot's scene
// number.
const std::string_view kContinueShot =
    "为第{}集续写【下一镜】(只写 1 个分镜)。要自然承接已有分镜、贴合剧情与节奏。\n"
    "素材库(characters/scene/props 只能从下列中精确选取, 没合适的留空):\n"
    "角色: {}\n"
    "场景: {}\n"
    "道具: {}\n"
    "已有分镜:\n"
    "{}\n"
    "{}规则: duration_s 整数 5-15 秒(按对白长度估算, 中文约每秒 3.5 字); action 是具体画面与运镜描述(不含对白); dialogue 是本镜对白(可空); scene_no 场次号(延续上一镜或进入新场, 上一镜为场{})。\n"
    "只输出一个 JSON 对象: {\"scene_no\":1,\"duration_s\":10,\"characters\":[\"名\"],\"scene\":\"名\",\"props\":[],\"action\":\"...\",\"dialogue\":\"...\"}";

const std::string_view kNoShotsYet = "(还没有任何分镜, 这是第 1 镜)";

// Ends without a line break, unlike the story lines, so whoever joins several must add it. The
// last two slots touch; kShotDialogue brings its own leading space.
const std::string_view kExistingShotLine = "镜{} 场{}: {}{}";

const std::string_view kShotDialogue = " 「{}」";

const std::string_view kScriptReference =
    "剧本参考:\n"
    "{}\n";

}  // namespace vistora::prompts

namespace vistora {

// Searches only the template, never the inserted values, so a script that itself contains "{}"
// cannot shift later slots. With too few values the remaining "{}" stay in the text, and surplus
// values are ignored: "第{}集: {}" filled with "3" alone gives "第3集: {}".
std::string prompt_fill(std::string_view tmpl, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  size_t from = 0;
  for (size_t at = tmpl.find("{}"); at != std::string_view::npos && next != values.end();
       at = tmpl.find("{}", from)) {
    out.append(tmpl.substr(from, at - from)).append(*next++);
    from = at + 2;
  }
  out.append(tmpl.substr(from));
  return out;
}

// Steps over pairs just as prompt_fill does, so the count is the number of values a template
// takes: 9 for kSuggestAsset, whose final "{}}" counts once.
size_t prompt_placeholders(std::string_view tmpl) {
  size_t n = 0;
  for (size_t at = tmpl.find("{}"); at != std::string_view::npos; at = tmpl.find("{}", at + 2)) ++n;
  return n;
}

}  // namespace vistora
