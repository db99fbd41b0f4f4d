/*
 * Pins down where helper programs are looked for and which match wins. One function turns a PATH
 * text into an ordered folder list, the other walks such a list; the tests feed each by hand, so
 * the machine's own PATH plays no part.
 */
#include "platform/side_program.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.hpp"
#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

TEST(SidePrograms, TheExecutableFolderComesFirstThenAbsolutePathEntries) {
  // The empty entry, relative/bin and the dot all drop out, as they would depend on the working
  // directory.
  auto folders = side_program_folders("/usr/bin::relative/bin:/opt/tools:.");
  ASSERT_TRUE(executable_dir().ok());
  std::vector<fs::path> expected{*executable_dir(), "/usr/bin", "/opt/tools"};
  EXPECT_EQ(folders, expected);
}

TEST(SidePrograms, TheFirstFolderHoldingAnExecutableFileWins) {
  TempDir dir;
  fs::path first = dir.path() / "first", second = dir.path() / "second", third = dir.path() / "third";
  fs::create_directories(first / "tool");  // a folder of that name is no program
  fs::create_directories(second);
  std::ofstream(second / "tool") << "not executable";
  fs::path wanted = write_fake_program(third, "tool", "exit 0");
  write_fake_program(dir.path() / "fourth", "tool", "exit 0");

  // first holds a folder, second a file without the execute bit, so third wins before fourth.
  auto found = find_side_program("tool", {first, second, third, dir.path() / "fourth"});
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, wanted);
}

TEST(SidePrograms, AMissingProgramNamesItselfAndTheFoldersSearched) {
  TempDir dir;
  auto found = find_side_program("ffmpeg", {dir.path()});
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("ffmpeg"), std::string::npos);
  EXPECT_NE(found.error().find(dir.path().string()), std::string::npos);
  EXPECT_FALSE(find_side_program("ffmpeg", {}).ok());
}

}  // namespace
}  // namespace vistora
