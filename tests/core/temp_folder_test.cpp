/*
 * Tests a temporary folder that is removed with its content when its owner goes out of scope.
 * TMPDIR is pointed at a private base folder, which lets the tests see where the folder is made
 * and that nothing remains.
 */
#include "core/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

TEST(TempFolder, IsPrivateAndGoesWithItsContent) {
  TempDir base;
  ScopedEnv tmpdir("TMPDIR", base.path().c_str());
  std::filesystem::path made;
  {
    auto folder = TempFolder::create("vs_sub_");
    ASSERT_TRUE(folder.ok()) << folder.error().detail;
    made = folder->path();
    EXPECT_EQ(made.parent_path(), base.path());
    EXPECT_TRUE(made.filename().string().starts_with("vs_sub_"));
    // The mask keeps just the permission bits for owner, group and others; the owner must have all
    // of his and the rest none.
    EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::ofstream(made / "s0_0.txt") << "字幕";
    // Moving hands over the duty to delete. The folder must outlast the move itself and go when
    // the block ends.
    std::optional<TempFolder> moved(std::move(*folder));
    EXPECT_TRUE(std::filesystem::exists(made));
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_TRUE(std::filesystem::is_empty(base.path()));
}

TEST(TempFolder, TwoFoldersNeverShareAName) {
  auto a = TempFolder::create("vs_sub_");
  auto b = TempFolder::create("vs_sub_");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path(), b->path());
}

TEST(TempFolder, AMissingTemporaryFolderFailsWithIo) {
  // With the base folder missing, create must report an error and not choose another place.
  ScopedEnv tmpdir("TMPDIR", "/nonexistent/vistora-tmp");
  auto folder = TempFolder::create("vs_sub_");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().code, code::IO);
}

}  // namespace
}  // namespace vistora
