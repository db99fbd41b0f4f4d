/*
 * Runs the command line caller as a user would: a command name and a JSON argument go in, an exit
 * code and printed text come back. VistoraCall supplies the data folder for ordinary cases, while
 * the setup failure case starts the binary directly to choose its environment. The exit codes are
 * the contract: 0 for an answer, 1 for an error from the command, 2 for a rejected call, 3 for
 * failed setup.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/vistora_call.hpp"

namespace vistora {
namespace {

// Keys match by exact case, so resolution passes and Resolution does not. A refused key still
// prints its error as JSON in out.
TEST(SettingsCommands, SetAcceptsOnlyTheSettableKeys) {
  VistoraCall call;
  struct Case {
    const char* key;
    int exit_code;
    const char* out;
  } cases[] = {
      {"resolution", 0, "null\n"},
      {"video_ref_limit", 0, "null\n"},
      {"Resolution", 1, "{\"code\":\"E_PARAM\",\"detail\":\"unknown setting key\"}\n"},
      {"device_id", 1, "{\"code\":\"E_PARAM\",\"detail\":\"unknown setting key\"}\n"},
  };
  for (const auto& c : cases) {
    Json args = {{"key", c.key}, {"value", ""}};
    auto r = call({"settings_set", args.dump()});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.key << r.err;
    EXPECT_EQ(r.out, c.out) << c.key;
  }
}

TEST(SettingsCommands, StorageRootIsTheMediaFolder) {
  VistoraCall call;
  auto r = call({"storage_root"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, Json((call.data_dir() / "media").string()).dump() + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(call.data_dir() / "media"));
}

TEST(VistoraCallTool, ExitCodesTellAnswerErrorRejectionAndSetupFailure) {
  VistoraCall call;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"storage_root", "{}"}, 0},
      {{"settings_set", R"({"key":"nope","value":"x"})"}, 1},
      {{"Storage_root"}, 2},
      {{"settings_set", R"({"key":5,"value":"x"})"}, 2},
      {{"settings_set", R"(["resolution","x"])"}, 2},
      {{"settings_set", R"({"value":"x"})"}, 2},
      {{"storage_root", "not json"}, 2},
      {{"task_list", R"({"limit":1.5})"}, 2},
      {{"task_list", R"({"limit":"5"})"}, 2},
      {{"task_list", R"({"limit":0,"state":"x","app":{}})"}, 0},
      {{"mcp_start", R"({"port":70000})"}, 2},
  };
  for (const auto& c : cases) {
    auto r = call(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << r.out;
  }
  // The rejection text must name both the bad argument and the command.
  auto rejected = call({"settings_set", R"({"key":5,"value":"x"})"});
  EXPECT_NE(rejected.out.find("key"), std::string::npos);
  EXPECT_NE(rejected.out.find("settings_set"), std::string::npos);

  TempDir blocked;
  std::ofstream(blocked.path() / "file") << "x";
  // XDG_DATA_HOME names a regular file here, so no folder can be created beneath it and setup has
  // to fail.
  auto fatal = run_process({VISTORA_CALL_BIN, "storage_root"},
                           {{"XDG_DATA_HOME", (blocked.path() / "file").string()}});
  EXPECT_EQ(fatal.exit_code, 3);
  EXPECT_NE(fatal.err.find("setup failed"), std::string::npos);
}

}  // namespace
}  // namespace vistora
