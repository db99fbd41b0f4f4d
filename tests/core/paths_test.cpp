/*
 * Tests the checks that turn path text into a file system path. Relative media paths must stay
 * inside the media folder even through symbolic links, local paths must be absolute, and plain
 * names must be a single component. Media paths go through both the one-off function and a shared
 * MediaPathResolver, whose answers must not change with what it was asked before.
 */
#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace vistora {
namespace {

// Each path alone, and all of them through one resolver that has seen the
// folders of the paths before.
TEST(ResolveMediaPath, RefusesAnythingThatCouldLeaveTheFolder) {
  TempDir dir, elsewhere;
  const fs::path media = dir.path() / "media";
  fs::create_directories(media / "p1");
  fs::create_directory_symlink(elsewhere.path(), media / "out");
  std::ofstream(elsewhere.path() / "x.mp4") << "x";
  // The target of this link exists, so a refusal is due to where the link leads and not to a
  // missing file.
  fs::create_symlink(elsewhere.path() / "x.mp4", media / "p1" / "gone.mp4");
  // "a/../b" would stay inside the folder and is refused all the same, so a ".." part is enough.
  // "out/" and "out/." name the outward link with an empty or dot part after it. The explicit
  // length keeps the NUL in "a\0b".
  const std::string refused[] = {
      "/etc/passwd", "../x",   "a/../../x", "C:\\x", "a\\..\\x",   "", "out/x", "out",
      "c:x",         "a/../b", std::string("a\0b", 3), "p1/gone.mp4", "out/", "out/.",
  };
  MediaPathResolver shared(media);
  // Makes the shared resolver visit p1 first, so the later "p1/gone.mp4" is asked in a folder it
  // already knows. The file need not exist.
  ASSERT_TRUE(shared.resolve("p1/seen.mp4").ok());
  for (const auto& rel : refused) {
    for (auto r : {resolve_media_path(media, rel), shared.resolve(rel)}) {
      ASSERT_FALSE(r.ok()) << rel;
      EXPECT_EQ(r.error().code, code::PARAM) << rel;
    }
  }
}

TEST(ResolveMediaPath, AcceptsPathsInsideTheFolder) {
  TempDir dir;
  const fs::path media = dir.path() / "media";
  fs::create_directories(media / "p1");
  fs::create_directory_symlink(media / "p1", media / "inside");
  std::ofstream(media / "p1" / "a.mp4") << "a";
  fs::create_symlink(media / "p1" / "a.mp4", media / "p1" / "b.mp4");
  MediaPathResolver shared(media);
  for (const char* rel : {"p1/voices/x.mp3", "thumbs/a.jpg", "inside/x.mp4", "p1", "p1/b.mp4", "p1/x.mp4"}) {
    for (auto r : {resolve_media_path(media, rel), shared.resolve(rel)}) {
      ASSERT_TRUE(r.ok()) << rel << ": " << r.error().detail;
      // The answer is the path as asked, with links left in place: "inside/x.mp4" stays under
      // media/inside and does not become media/p1/x.mp4.
      EXPECT_EQ(*r, media / rel);
    }
  }
}

// A folder asked about for many names is read once for its links: a link
// among them is still followed, whether it is asked early or late.
TEST(ResolveMediaPath, ManyNamesInOneFolderStillHaveTheirLinksFollowed) {
  TempDir dir, elsewhere;
  const fs::path media = dir.path() / "media";
  fs::create_directories(media / "p1");
  std::ofstream(elsewhere.path() / "x.mp4") << "x";
  std::ofstream(media / "p1" / "a.mp4") << "a";
  fs::create_symlink(elsewhere.path() / "x.mp4", media / "p1" / "gone.mp4");
  fs::create_symlink(media / "p1" / "a.mp4", media / "p1" / "b.mp4");
  MediaPathResolver shared(media);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) {
      // Putting the round into the name makes all 60 names different, so the links are asked again
      // after 20, 40 and 60 new names.
      std::string rel = "p1/" + std::to_string(round) + "-" + std::to_string(i) + ".mp4";
      auto r = shared.resolve(rel);
      ASSERT_TRUE(r.ok()) << rel;
      EXPECT_EQ(*r, media / rel);
    }
    auto gone = shared.resolve("p1/gone.mp4");
    ASSERT_FALSE(gone.ok()) << "round " << round;
    EXPECT_EQ(gone.error().code, code::PARAM);
    EXPECT_TRUE(shared.resolve("p1/b.mp4").ok()) << "round " << round;
    EXPECT_TRUE(shared.resolve("p2/new/x.mp4").ok()) << "round " << round;  // a folder not there yet
  }
}

TEST(LocalPath, TakesAnyAbsolutePathButOneWithANul) {
  EXPECT_EQ(*local_path("/home/mei/片段 01.png"), fs::path("/home/mei/片段 01.png"));
  // The 11 bytes are "/tmp/a", the NUL and ".png". Taken as a C string the path would end at
  // "/tmp/a" and name another file.
  auto cut = local_path(std::string("/tmp/a\0.png", 11));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), app_err_param("the path contains a NUL character"));
  // "~" gets no expansion and counts as relative, as does the empty text.
  for (const std::string relative : {"relative/x", "x.png", "./x.png", "../x.png", "~/x.png", ""})
    EXPECT_EQ(local_path(relative).error(), app_err_param("the path must be absolute: " + relative)) << relative;
}

TEST(IsPlainName, OneSafeComponent) {
  // The backslash and the colon are refused although Linux allows both in a file name.
  const std::pair<const char*, bool> cases[] = {
      {"0190a5d-project", true}, {"name.ext", true}, {"", false}, {".", false}, {"..", false},
      {"a/b", false},            {"a\\b", false},    {"C:", false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(is_plain_name(name), plain) << name;
}

}  // namespace
}  // namespace vistora
