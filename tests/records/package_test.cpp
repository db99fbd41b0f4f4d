/*
 * Checks the package document: a project and seven lists of its records, written as compact JSON
 * and read back. Most tests start from the text of one sample package, change a single spot with
 * edited() and see whether the reader takes the result. The reader is strict about types, required
 * keys and repeated known keys, but it ignores unknown keys and leaves the meaning of the values
 * to others. Records may be objects or positional arrays, and both forms read the same.
 */
#include "records/package.hpp"

#include <gtest/gtest.h>

namespace vistora {
namespace {

// The same text is the project's id, the project reference in other records and the first folder
// of the take's path.
const std::string kProject = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Each list gets one record, and the references agree: shot s1 selects take k1, which names s1 and
// task t1. The records are filled by position, so a field added in the middle of a type shifts the
// values here. The edits below search for exact pieces of the resulting text, so a changed value
// here can break them.
Package sample_package() {
  Package p;
  p.exported_at = 1700000000000;
  p.project = {kProject, "雨夜", std::nullopt, std::string("悬疑"), std::nullopt, "9:16", "cinematic", "", kProject, 1,
               2,        0};
  p.assets.push_back({"a1", kProject, "character", "林", std::nullopt, 1, std::string(R"({"age":"30"})"), 3, 4});
  p.asset_versions.push_back({"a1", 1, "短发", std::nullopt, "[]", std::nullopt, std::nullopt, 5});
  p.episodes.push_back(
      {"e1", kProject, 1, std::string("第一集"), std::nullopt, std::nullopt, std::nullopt, "planning"});
  p.shots.push_back({"s1", "e1", 1, 1, "000001", 10, "走进雨里", std::nullopt, "multimodal", std::string("k1")});
  p.shot_assets.push_back({"s1", "a1", 1, std::nullopt});
  // The request is a text that happens to hold JSON. Its quotes are escaped in the package, which
  // is why later edits search for backslashes.
  p.gen_tasks.push_back({"t1", "video", "shot", "s1", "jimeng", R"({"project_id":")" + kProject + R"("})",
                         std::string("job-1"), "succeeded", std::nullopt, std::nullopt, 3, std::string("byok"), 6, 7});
  p.takes.push_back({"k1", std::string("s1"), "t1", kProject + "/k1.mp4", std::nullopt, 5.0, std::nullopt, 8});
  return p;
}

// `text` with the first `from` replaced by `to`; the test fails when `from` is not there.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  // Only the first match changes, so `from` must be long enough to hit the right record. For
  // example, "created_at":8} with its brace matches the end of the take. The check is an EXPECT
  // because an ASSERT in GoogleTest can only be used in functions that return void.
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// This must equal the written take byte for byte, since edited() looks it up in the sample's text.
// It uses kProject, which is ready because constants in one source file are set up in order.
const std::string kTake = R"({"id":"k1","shot_id":"s1","task_id":"t1","file_path":")" + kProject +
                          R"(/k1.mp4","thumb_path":null,"duration_s":5.0,"sha256":null,"created_at":8})";

TEST(RecordsPackage, WritesCompactJsonInFieldOrder) {
  std::string text = sample_package().to_json();
  EXPECT_TRUE(text.starts_with(R"({"format":1,"exported_at":1700000000000,"project":{"id":")" + kProject +
                               R"(","title":"雨夜","title_en":null,"genre":"悬疑",)"))
      << text;
  EXPECT_NE(text.find(R"("extra":"{\"age\":\"30\"}")"), std::string::npos);
  EXPECT_NE(text.find(R"("ref_images":"[]")"), std::string::npos);
  // The closing brace in the search text proves that takes is the last key of the document.
  EXPECT_NE(text.find(R"("takes":[)" + kTake + "]}"), std::string::npos) << text;
  // A shot's duration is written as a whole number, while the take's 5.0 keeps its fraction.
  EXPECT_NE(text.find(R"("duration_s":10,"action_prompt")"), std::string::npos);
  // This works as a test for compact output because no text in the sample contains a blank.
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(RecordsPackage, WritesEveryListEvenWhenEmpty) {
  Package empty;
  empty.project = sample_package().project;
  std::string text = empty.to_json();
  for (auto key : {"assets", "asset_versions", "episodes", "shots", "shot_assets", "gen_tasks", "takes"})
    EXPECT_NE(text.find("\"" + std::string(key) + "\":[]"), std::string::npos) << key;
}

TEST(RecordsPackage, ReadsBackWhatItWrote) {
  std::string text = sample_package().to_json();
  auto read = Package::from_json(text);
  ASSERT_TRUE(read.ok()) << read.error().why;
  // Comparing the texts covers each written field at once, nulls included.
  EXPECT_EQ(read->to_json(), text);
  EXPECT_EQ(read->takes[0].duration_s, 5.0);
  EXPECT_FALSE(read->project.title_en);
}

TEST(RecordsPackage, RefusesDocumentsOutsideTheStrictForms) {
  const std::string base = sample_package().to_json();
  const std::string take_start = R"("takes":[)";
  struct Case {
    const char* what;
    std::string text;
  };
  // Each edit breaks one rule and mostly leaves valid JSON, so the refusal has a single cause.
  // Removing takes also removes the comma before it, and the project case moves the old object
  // under the unknown key "x". Whole-number fields refuse 1.0, -0 and 9223372036854775808, which
  // is one above the 64-bit maximum. A repeated shot_id is refused even if the first was null.
  // "Format" is an unknown key, so format is missing. A take in array form has eight elements, and
  // seven or nine are refused.
  const Case cases[] = {
      {"format written 1.0", edited(base, R"("format":1,)", R"("format":1.0,)")},
      {"format as a string", edited(base, R"("format":1,)", R"("format":"1",)")},
      {"takes null", edited(base, take_start + kTake + "]", R"("takes":null)")},
      {"takes missing", edited(base, "," + take_start + kTake + "]", "")},
      {"envelope key twice", edited(base, R"("format":1,)", R"("format":1,"format":1,)")},
      {"Format in capitals", edited(base, R"("format":1,)", R"("Format":1,)")},
      {"-0", edited(base, R"("exported_at":1700000000000)", R"("exported_at":-0)")},
      {"above the 64-bit range", edited(base, R"("created_at":8})", R"("created_at":9223372036854775808})")},
      {"byte-order mark", "\xEF\xBB\xBF" + base},
      {"trailing characters", base + " x"},
      {"trailing comma", edited(base, take_start + kTake + "]", take_start + kTake + ",]")},
      {"take without task_id", edited(base, R"("task_id":"t1",)", "")},
      {"shot_id null and again",
       edited(base, R"("shot_id":"s1","task_id")", R"("shot_id":null,"shot_id":"s1","task_id")")},
      {"cost_credits 3.0", edited(base, R"("cost_credits":3,)", R"("cost_credits":3.0,)")},
      {"request as an object",
       edited(base, R"("request":"{\"project_id\":\")" + kProject + R"(\"}")", R"("request":{"project_id":"x"})")},
      {"archived true", edited(base, R"("archived":0})", R"("archived":true})")},
      {"archived 1.0", edited(base, R"("archived":0})", R"("archived":1.0})")},
      {"shot duration 7.5", edited(base, R"("duration_s":10,)", R"("duration_s":7.5,)")},
      {"extra as an object", edited(base, R"("extra":"{\"age\":\"30\"}")", R"("extra":{})")},
      {"title null", edited(base, R"("title":"雨夜")", R"("title":null)")},
      {"episode without status", edited(base, R"(,"status":"planning")", "")},
      {"project as a string", edited(base, R"("project":{)", R"("project":"x","x":{)")},
      {"take of 7 elements", edited(base, kTake, R"(["k1",null,"t1","f",null,null,null])")},
      {"take of 9 elements", edited(base, kTake, R"(["k1",null,"t1","f",null,null,null,8,1])")},
      {"lone surrogate", edited(base, R"("title":"雨夜")", R"("title":"\ud800")")},
      {"cut short", base.substr(0, base.size() - 1)},
  };
  for (const auto& c : cases) EXPECT_FALSE(Package::from_json(c.text).ok()) << c.what;
}

TEST(RecordsPackage, AcceptsWhatTheFormsAllow) {
  const std::string base = sample_package().to_json();
  struct Case {
    const char* what;
    std::string text;
  };
  // The reader checks form, not meaning: an unknown format number, an odd status, a negative time
  // and a request that is no JSON all pass, so whoever uses the package has to check them. Key
  // names are case-sensitive, so "ID" is skipped as unknown and does not count as a second id. A
  // take's duration may be written 5, although a whole-number field may not be written 5.0.
  const Case cases[] = {
      {"format 2 (checked by the import)", edited(base, R"("format":1,)", R"("format":2,)")},
      {"white space around", " \n\t" + base + "\r\n "},
      {"unknown keys anywhere", edited(edited(base, R"("format":1,)", R"("x":[1,{"y":null}],"format":1,"x":2,)"),
                                       R"("created_at":8})", R"("created_at":8,"ID":"skip"})")},
      {"duration written 5", edited(base, R"("duration_s":5.0)", R"("duration_s":5)")},
      {"request that is no JSON",
       edited(base, R"("request":"{\"project_id\":\")" + kProject + R"(\"}")", R"("request":"not json")")},
      {"status that is no status", edited(base, R"("status":"succeeded")", R"("status":"dreaming")")},
      {"negative created_at", edited(base, R"("created_at":8})", R"("created_at":-1})")},
      {"empty texts", edited(base, R"("title":"雨夜")", R"("title":"")")},
      {"the string {} as extra", edited(base, R"("extra":"{\"age\":\"30\"}")", R"("extra":"{}")")},
  };
  for (const auto& c : cases) {
    auto read = Package::from_json(c.text);
    EXPECT_TRUE(read.ok()) << c.what << ": " << (read.ok() ? "" : read.error().why);
  }
}

TEST(RecordsPackage, ArrayAndObjectFormsReadTheSame) {
  const std::string base = sample_package().to_json();
  // The object leaves out four optional keys, and the array has null in the same four places. Both
  // must read as absent.
  const std::string sparse_take = R"({"id":"k1","task_id":"t1","file_path":"f","created_at":8})";
  const std::string array_take = R"(["k1",null,"t1","f",null,null,null,8])";
  auto from_object = Package::from_json(edited(base, kTake, sparse_take));
  auto from_array = Package::from_json(edited(base, kTake, array_take));
  ASSERT_TRUE(from_object.ok()) << from_object.error().why;
  ASSERT_TRUE(from_array.ok()) << from_array.error().why;
  EXPECT_EQ(from_object->to_json(), from_array->to_json());
  EXPECT_FALSE(from_array->takes[0].shot_id);

  // The whole document in array form, every record positional.
  Json doc = *json_parse(base);
  // Keys are dropped and only the order of the values remains, so this relies on Json going
  // through keys in the order of the document. A sorted order would put values in the wrong
  // places.
  Json positional = Json::array();
  for (auto& [key, value] : doc.items()) {
    auto as_array = [](const Json& record) {
      Json out = Json::array();
      for (auto& [k, v] : record.items()) out.push_back(v);
      return out;
    };
    // The project is the only object at the top level, the lists hold records that are converted
    // one by one, and the plain numbers format and exported_at go in unchanged.
    if (value.is_object()) {
      positional.push_back(as_array(value));
    } else if (value.is_array()) {
      Json list = Json::array();
      for (const auto& r : value) list.push_back(as_array(r));
      positional.push_back(list);
    } else {
      positional.push_back(value);
    }
  }
  auto read = Package::from_json(json_dump(positional));
  ASSERT_TRUE(read.ok()) << read.error().why;
  // The writer knows only the object form, so a fully positional document comes back as the
  // original text.
  EXPECT_EQ(read->to_json(), base);
}

TEST(RecordsPackage, SkipsAnUnknownValueNestedTenThousandDeep) {
  const std::string base = sample_package().to_json();
  // Ten thousand brackets open and close again, so the value is valid JSON and only its depth is
  // unusual.
  std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
  // The pattern takes in the take's closing brace, so the replacement has to add it again after
  // the deep value.
  auto read = Package::from_json(edited(base, R"("created_at":8})", R"("created_at":8,"deep":)" + deep + "}"));
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().why);
  // The same depth is built from objects and placed at the top level, before format. The reader
  // must get past it and still find the keys that follow.
  std::string deep_objects;
  for (int i = 0; i < 10'000; ++i) deep_objects += R"({"a":)";
  deep_objects += "1" + std::string(10'000, '}');
  EXPECT_TRUE(Package::from_json(edited(base, R"("format":1,)", R"("deep":)" + deep_objects + R"(,"format":1,)")).ok());
}

}  // namespace
}  // namespace vistora
