/*
 * Checks how files are written outside the data folder without harming what is inside it or
 * already at the destination. A path from the user is first checked by destination or folder;
 * stage then opens a temporary file beside the target, write and copy_from fill it, and commit
 * puts it under its final name. A staged file dropped before commit removes its temporary file.
 * Whatever a killed process leaves behind is cleared by remove_leftovers on a later start.
 */
#include "core/file_writes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/ids.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

class FileWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data / "media" / "p");
    write_file(data / "vistora.db", "the database");
    write_file(data / "media" / "p" / "take.mp4", "a take");
    fs::create_directories(out);
  }
  // The order of these members matters: the paths are built from dir and writes from data. All of
  // them exist before SetUp creates the folders.
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path out = dir.path() / "out";
  FileWrites writes{data};
};

TEST_F(FileWritesTest, DestinationsThatCouldReachTheDataFolderAreRefused) {
  fs::create_symlink(data / "vistora.db", out / "db-link");
  fs::create_directory_symlink(data / "media", out / "media-link");
  mkfifo((out / "pipe").c_str(), 0600);
  fs::create_directory(out / "folder");
  // Besides plain paths into the data folder, the list reaches it through doubled slashes, ".."
  // and links. "media-link/new.mp4" does not exist yet, so its parent has to be resolved to see
  // where it leads. A relative path depends on the current folder, and the zero byte in the last
  // entry would cut the name short to "/tmp/a" in C calls.
  const std::string cases[] = {
      (data / "vistora.db").string(),
      data.string() + "//vistora.db",
      (data / "media" / ".." / "vistora.db").string(),
      (out / ".." / "data" / "media" / "p" / "take.mp4").string(),
      (out / "db-link").string(),
      (out / "media-link" / "p" / "take.mp4").string(),
      (out / "media-link" / "new.mp4").string(),
      (out / "pipe").string(),
      (out / "folder").string(),
      (out / "..").string(),
      "relative/out.mp4",
      "out.mp4",
      std::string("/tmp/a\0b.mp4", 12),
  };
  for (const auto& text : cases) {
    auto dest = writes.destination(text);
    ASSERT_FALSE(dest.ok()) << text;
    EXPECT_EQ(dest.error().code, code::PARAM) << text << ": " << dest.error().detail;
  }
  EXPECT_EQ(read_file(data / "vistora.db"), "the database");

  for (const std::string text : {data.string(), (data / "media").string(), (out / "media-link").string(),
                                 (out / ".." / "data" / "").string(), std::string("relative"),
                                 out.string() + std::string("\0x", 2)}) {
    auto folder = writes.folder(text);
    ASSERT_FALSE(folder.ok()) << text;
    EXPECT_EQ(folder.error().code, code::PARAM) << text;
  }
  // A missing path and one that is no folder get the same message.
  EXPECT_EQ(writes.folder((out / "missing").string()).error().detail, "export dir does not exist");
  EXPECT_EQ(writes.folder((out / "pipe").string()).error().detail, "export dir does not exist");
  // Accepted paths come back resolved: links and extra slashes are gone from the folder, and the
  // file name is added to it unchanged.
  EXPECT_EQ(*writes.folder(out.string() + "//"), fs::canonical(out));
  EXPECT_EQ(*writes.destination(out.string() + "//x.mp4"), fs::canonical(out) / "x.mp4");
}

TEST_F(FileWritesTest, AFileAppearsWholeUnderItsNameOrNotAtAll) {
  const fs::path dest = out / "a.srt";
  write_file(dest, "earlier");
  {
    auto staged = writes.stage(dest);
    ASSERT_TRUE(staged.ok()) << staged.error().detail;
    ASSERT_TRUE(staged->write("new ").ok());
    // Until commit, a reader of the destination still sees the earlier content.
    EXPECT_EQ(read_file(dest), "earlier");
    // Being in the same folder, the temporary file is on the same file system as its destination.
    EXPECT_EQ(staged->path().parent_path(), out);
    EXPECT_EQ(staged->path().extension(), ".srt");
  }  // dropped unfinished
  EXPECT_EQ(read_file(dest), "earlier");
  EXPECT_EQ(file_names(out), std::vector<std::string>{"a.srt"});

  auto staged = writes.stage(dest);
  ASSERT_TRUE(staged.ok());
  ASSERT_TRUE(staged->write("new ").ok());
  // Continues after what was written before, which gives "new " followed by "a take".
  ASSERT_TRUE(staged->copy_from(data / "media" / "p" / "take.mp4").ok());
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(read_file(dest), "new a take");
  EXPECT_EQ(file_names(out), std::vector<std::string>{"a.srt"});
  // Lock files may remain in the staging folder after a commit, but nothing else may.
  for (const auto& name : file_names(data / "staging")) EXPECT_TRUE(name.ends_with(".lock")) << name;
}

TEST_F(FileWritesTest, OneDestinationHasOneWriterAtATime) {
  auto first = writes.stage(out / "x.mp4");
  ASSERT_TRUE(first.ok());
  auto second = writes.stage(out / "x.mp4");
  // The second writer is refused at once instead of waiting for the first. The claim covers one
  // destination, so y.mp4 is free.
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, code::CONFLICT);
  EXPECT_TRUE(writes.stage(out / "y.mp4").ok());
  ASSERT_TRUE(first->commit().ok());
  // first still exists here, so it is the commit that gives up the claim, not the end of the
  // object.
  EXPECT_TRUE(writes.stage(out / "x.mp4").ok());
}

TEST_F(FileWritesTest, APlantedLinkIsReplacedAndItsTargetKept) {
  const fs::path target = dir.path() / "elsewhere.txt";
  write_file(target, "not yours");
  // The link stands at the destination itself. Writing through it would change the target, so
  // commit has to replace the link.
  fs::create_symlink(target, out / "E01.srt");
  auto staged = writes.stage(out / "E01.srt");
  ASSERT_TRUE(staged.ok());
  ASSERT_TRUE(staged->write("1\n").ok());
  ASSERT_TRUE(staged->commit().ok());
  EXPECT_EQ(read_file(target), "not yours");
  EXPECT_FALSE(fs::is_symlink(out / "E01.srt"));
  EXPECT_EQ(read_file(out / "E01.srt"), "1\n");
}

TEST_F(FileWritesTest, SpecialFilesAreNeverReadOrWritten) {
  // Opening a pipe with nobody at the other end can block for good, so it has to be recognised and
  // refused without waiting.
  mkfifo((out / "E01.srt").c_str(), 0600);
  auto staged = writes.stage(out / "E01.srt");
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().code, code::PARAM);

  auto copy = writes.stage(out / "copy.mp4");
  ASSERT_TRUE(copy.ok());
  // /dev/zero never ends, so copying it would fill the disk.
  for (const fs::path source : {out / "E01.srt", fs::path("/dev/zero"), out}) {
    auto copied = copy->copy_from(source);
    ASSERT_FALSE(copied.ok()) << source;
    EXPECT_EQ(copied.error().code, code::PARAM) << source;
  }
}

TEST_F(FileWritesTest, WhatAKilledProcessLeftGoesAtTheNextStartAndNothingElse) {
  TempDir tmp;
  // Points temporary folders at one that belongs to this test, so its full listing can be checked
  // afterwards.
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  fs::path temp_file, temp_folder;
  {
    // As a killed process leaves them: neither is ever finished or removed.
    auto staged = new StagedFile(writes.stage(out / "a.vspkg").value());
    temp_file = staged->path();
    // The name is the staged file's plus a suffix, so cleaning up has to catch names derived from
    // the recorded one too.
    write_file(fs::path(temp_file.string() + ".Ab12Cd"), "the archive library's own");
    auto folder = new TempFolder(writes.temp_folder("vs_sub_").value());
    temp_folder = folder->path();
    write_file(temp_folder / "s0.txt", "line");
  }
  write_file(out / "mine.part", "the user's");
  // Has the same prefix as the app's own temporary folder, so the prefix alone is no reason to
  // delete it.
  write_file(tmp.path() / "vs_sub_other" / "s0.txt", "another process's");
  const fs::path upload = data / "media" / "p" / "upload";
  write_file(upload / temporary_name(), "half a copy");
  write_file(upload / (new_id() + ".mp4." + new_id() + ".part"), "half a copy of an earlier version");
  // Stored files: a copy of the user's "song.part", names the app never gives.
  const std::vector<std::string> stored = {"0191.mp4", "0192.mp4.part", "0193.part", new_id() + ".part"};
  // These names come close to the two temporary forms above, with ".part" but without the pair of
  // ids, and must all survive.
  for (const auto& name : stored) write_file(upload / name, "a whole copy");
  fs::create_symlink(out / "mine.part", data / "media" / "p" / "link.part");

  // A second object on the same data folder plays the next start; it knows the leftovers only from
  // what is on disk.
  FileWrites next{data};
  next.remove_leftovers(data / "media");
  EXPECT_EQ(file_names(out), std::vector<std::string>{"mine.part"});
  EXPECT_EQ(file_names(tmp.path()), std::vector<std::string>{"vs_sub_other"});
  auto kept = stored;
  // The ids are generated, so the expected names are sorted for the comparison with the listing.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(file_names(upload), kept);
  EXPECT_TRUE(fs::is_symlink(data / "media" / "p" / "link.part"));
  EXPECT_TRUE(fs::is_empty(data / "staging"));
  EXPECT_EQ(read_file(data / "vistora.db"), "the database");
}

}  // namespace
}  // namespace vistora
