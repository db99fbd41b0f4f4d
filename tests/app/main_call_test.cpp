#include <gtest/gtest.h>

#include "support/deep_json.hpp"
#include "support/vistora_call.hpp"

namespace vistora {
namespace {

TEST(VistoraCallArguments, NestingBeyondTheLimitIsRefusedPlainly) {
  VistoraCall call;
  std::string project = Json::parse(call({"project_create", R"({"input":{"title":"P"}})"}).out)["id"];
  const struct {
    std::string command;
    std::string args;
  } cases[] = {
      {"project_list", "{\"includeArchived\":" + deep_json_array(65000) + "}"},
      {"asset_create", "{\"input\":{\"project_id\":\"" + project +
                           "\",\"kind\":\"prop\",\"name\":\"n\",\"desc_prompt\":\"d\",\"extra\":" +
                           deep_json_array(40000) + "}}"},
  };
  for (const auto& c : cases) {
    auto r = call({c.command, c.args});
    EXPECT_EQ(r.exit_code, 2) << c.command << r.err;
    EXPECT_EQ(r.out, "arguments are not JSON: JSON nested deeper than 128 levels\n") << c.command;
  }
  EXPECT_EQ(call({"asset_list", "{\"projectId\":\"" + project + "\"}"}).out, "[]\n");
}

}  // namespace
}  // namespace vistora
