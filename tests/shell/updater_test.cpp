/*
 * Takes a self-update through its whole course against a fake HTTP server: asking for a newer
 * release, downloading the archive, checking its minisign signature and swapping the program
 * folder. Each fixture test gets a temporary root with two fresh key pairs and an installed 1.0.5,
 * and archives are zipped and signed on the spot. Replies must be scripted on the server before
 * the check or install that fetches them. Refusals are judged by the error and by what is left on
 * disk. The last tests cover version comparison and the built-in public key.
 */
#include "shell/updater.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "app/setup.hpp"
#include "core/hashing.hpp"
#include "fakecloud/fake_cloud.hpp"
#include "platform/memory_token_store.hpp"
#include "shell/app_context.hpp"
#include "shell/minisign.hpp"
#include "shell/shell_ops.hpp"
#include "support/files.hpp"
#include "support/recording_events.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;
using fakecloud::FakeCloud;
using fakecloud::Reply;

// What the endpoint template in options() becomes once its target, arch and current_version are
// filled in. Replies scripted under any other path would not be found by a check.
const char* kReleasePath = "/api/update/vistora/linux/x86_64/1.0.5";

struct Entry {
  std::string name, bytes;
  // A Unix mode in octal: 0100000 marks a regular file and 0644 its permissions. The program
  // itself is packed with 0100755, so that it can be run after unpacking.
  mode_t mode = 0100644;
};

void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& e : entries) {
    // The last argument 0 leaves the bytes with the caller. libzip reads them only in zip_close,
    // so `entries` has to live until then.
    zip_source_t* source = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
    zip_int64_t index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    // Unix modes go into the upper 16 bits of the external attributes: 0100755 is 0x81ED and is
    // stored as 0x81ED0000.
    zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(e.mode) << 16);
  }
  // The archive is written here; until this call succeeds there is no complete file to sign.
  ASSERT_EQ(zip_close(zip), 0);
}

// A script that prints its version, so that running the installed program shows which release is
// in place.
std::string program(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    // options() trusts "k" alone; "other" is there to make valid signatures that must still be
    // refused.
    make_key("k");
    make_key("other");
    install_old_program();
  }
  void install_old_program() {
    // Clears what an earlier round left, as some tests call this once per case and each has to
    // start from the same folder.
    fs::remove_all(root / "app");
    fs::create_directories(root / "app");
    write_file(root / "app" / "vistora", program("1.0.5"));
    fs::permissions(root / "app" / "vistora", fs::perms(0755));
    write_file(root / "app" / "old.txt", "old");
    // Lists both files of the release. A folder holding anything beyond its list is refused by the
    // updater, so a file added here needs a line in the list.
    write_file(root / "app" / std::string(kReleaseFileList), "vistora\nold.txt\n");
  }
  void make_key(const std::string& name) {
    // -W makes a key without a password, so neither this call nor a later signing stops to ask for
    // one.
    auto made = run_process({"minisign", "-G", "-W", "-p", (root / (name + ".pub")).string(), "-s",
                             (root / (name + ".key")).string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  // Signs `file` with key `key` and answers the signature file's Base64 text.
  std::string sign(const fs::path& file, const std::string& comment, const std::string& key = "k", bool legacy = false) {
    std::vector<std::string> argv = {"minisign", "-S", "-s", (root / (key + ".key")).string(), "-m", file.string(),
                                     "-x", (root / "sig").string(), "-t", comment};
    if (legacy) argv.push_back("-l");
    auto signed_ = run_process(argv);
    EXPECT_EQ(signed_.exit_code, 0) << signed_.err;
    // Each signing writes to the same file "sig", so it is read at once, before the next one
    // replaces it.
    return base64_encode(read_file(root / "sig"));
  }
  UpdaterOptions options() {
    // The endpoint keeps its placeholders for the updater to fill in. The public key is the Base64
    // of the whole .pub file, not of the key line in it.
    return {.settings = {.endpoint = fake.base_url() + "/api/update/vistora/{{target}}/{{arch}}/{{current_version}}",
                         .public_key = base64_encode(read_file(root / "k.pub"))},
            .current_version = "1.0.5",
            .target = "linux",
            .arch = "x86_64",
            .install_dir = root / "app",
            .program_name = "vistora",
            .data_dir = root / "data"};
  }
  // The good release, its download held at `gate` until the test opens it.
  Release held_release(const std::string& gate) {
    // The held reply sends the very archive that serve() has just signed, so the signature still
    // fits although the URL is another one.
    Release r = serve();
    r.url = fake.base_url() + "/files/held.zip";
    fake.script("GET", "/files/held.zip",
                Reply::text(200, read_file(root / "release.zip"), "application/zip").held(gate));
    return r;
  }
  // Answers the next check with the release `r`.
  void describe(const Release& r) {
    fake.script("GET", kReleasePath,
                Reply::json(200, {{"version", r.version},
                                  {"notes", r.notes},
                                  {"platforms", {{"linux-x86_64", {{"url", r.url}, {"signature", r.signature}}}}}}));
  }
  // The updater's folders beside the program folder.
  std::vector<std::string> update_folders() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path().filename().string().starts_with(".vistora-update-")) names.push_back(entry.path().filename());
    return names;
  }
  // A signed 1.0.6 release served by the fake server; `entries` replace the good archive.
  Release serve(const std::string& comment = "version:1.0.6 file:release.zip", std::vector<Entry> entries = {},
                const std::string& key = "k", bool legacy = false, bool truncated = false) {
    // An empty list stands for the good release, so a test cannot ask for an archive without
    // entries this way.
    if (entries.empty())
      entries = {{"vistora", program("1.0.6"), 0100755},
                 {"share/readme.txt", "new"},
                 {std::string(kReleaseFileList), "vistora\nshare/readme.txt\n"}};
    write_zip(root / "release.zip", entries);
    // The signature is made from the file on disk, so write_zip has to come first.
    Release r{"1.0.6", "修复若干问题", "2026-12-01T00:00:00Z", fake.base_url() + "/files/release.zip",
              sign(root / "release.zip", comment, key, legacy)};
    Reply file = Reply::text(200, read_file(root / "release.zip"), "application/zip");
    // A dropped reply breaks off during the transfer, while the signature still belongs to the
    // full archive.
    fake.script("GET", "/files/release.zip", truncated ? file.dropped() : file);
    return r;
  }
  void expect_installed_unchanged() {
    EXPECT_EQ(read_file(root / "app" / "vistora"), program("1.0.5"));
    EXPECT_TRUE(fs::exists(root / "app" / "old.txt"));
  }
  void expect_unchanged() {
    expect_installed_unchanged();
    // Stricter than the check above: the updater's working folder must be gone as well, not just
    // the old program kept.
    EXPECT_EQ(update_folders(), std::vector<std::string>{});
  }

  TempDir dir;
  fs::path root;
  FakeCloud fake;
};

TEST_F(UpdaterTest, AGoodSignedReleaseIsFoundInstalledAndRunsAsTheNewVersion) {
  // Both signature formats have to be accepted with the same key and archive.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    Release r = serve("version:1.0.6 file:release.zip", {}, "k", legacy);
    Json description = {{"version", "1.0.6"},
                        {"notes", r.notes},
                        {"pub_date", r.pub_date},
                        {"platforms", {{"linux-x86_64", {{"url", r.url}, {"signature", r.signature}}}}}};
    fake.script("GET", kReleasePath, Reply::json(200, description));
    auto found = updater_check(options());
    ASSERT_TRUE(found.ok()) << found.error().detail;
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "1.0.6");
    EXPECT_EQ((*found)->notes, "修复若干问题");

    auto installed = updater_install(options(), **found);
    ASSERT_TRUE(installed.ok()) << installed.error().detail;
    // Running it shows that the contents were replaced and also that the execute permission
    // survived the archive.
    auto run = run_process({(root / "app" / "vistora").string()});
    EXPECT_EQ(run.out, "1.0.6\n");
    EXPECT_EQ(read_file(root / "app" / "share" / "readme.txt"), "new");
    // The old release's own file goes with it; the new folder can update again.
    EXPECT_FALSE(fs::exists(root / "app" / "old.txt"));
    EXPECT_EQ(read_file(root / "app" / std::string(kReleaseFileList)), "vistora\nshare/readme.txt\n");
    // Puts 1.0.5 back, or the second round would start from a folder that already holds 1.0.6.
    install_old_program();
  }
}

TEST_F(UpdaterTest, ARefusedReleaseChangesNothing) {
  struct Case {
    std::string what;
    // A function rather than a ready release, because each one overwrites release.zip and scripts
    // its own replies. It has to run just before its install.
    std::function<Release()> release;
  } cases[] = {
      {"a signature of another file",
       [&] {
         write_file(root / "other.bin", "other");
         Release r = serve();
         r.signature = sign(root / "other.bin", "version:1.0.6");
         return r;
       }},
      {"a signature made with another key", [&] { return serve("version:1.0.6", {}, "other"); }},
      {"a truncated download", [&] { return serve("version:1.0.6", {}, "k", false, true); }},
      {"a trusted comment naming no version", [&] { return serve("timestamp:1 file:release.zip"); }},
      {"a trusted comment naming another version", [&] { return serve("version:1.0.7"); }},
      {"an equal version",
       [&] {
         // The trusted comment and the release agree on the version here, so the only thing wrong
         // is that it is not newer than the installed 1.0.5. The older version below is set up in
         // the same way.
         Release r = serve("version:1.0.5");
         r.version = "1.0.5";
         return r;
       }},
      {"an older version",
       [&] {
         Release r = serve("version:1.0.4");
         r.version = "1.0.4";
         return r;
       }},
      {"an archive without the program", [&] { return serve("version:1.0.6", {{"readme.txt", "x"}}); }},
      {"an archive without its file list",
       [&] { return serve("version:1.0.6", {{"vistora", program("1.0.6"), 0100755}}); }},
      {"an archive holding a file its list does not name",
       [&] {
         return serve("version:1.0.6", {{"vistora", program("1.0.6"), 0100755},
                                        {"extra.txt", "x"},
                                        {std::string(kReleaseFileList), "vistora\n"}});
       }},
      {"an archive leaving its folder",
       [&] { return serve("version:1.0.6", {{"vistora", program("1.0.6"), 0100755}, {"../evil", "x"}}); }},
      {"a download that is not there",
       [&] {
         Release r = serve();
         r.url = fake.base_url() + "/files/missing.zip";
         fake.script("GET", "/files/missing.zip", Reply::text(404, "no"));
         return r;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Release r = c.release();
    EXPECT_FALSE(updater_install(options(), r).ok());
    expect_unchanged();
    // Where "../evil" would land from a folder directly under the root, which is where the updater
    // makes its own.
    EXPECT_FALSE(fs::exists(root / "evil"));
  }
}

TEST_F(UpdaterTest, AFolderNoReleaseFilledAloneRefusesAndKeepsAllItHolds) {
  // The arrangements below change only the program folder; the release offered is good each time,
  // so a refusal can only come from the folder.
  const std::string list(kReleaseFileList);
  struct Case {
    std::string what;
    std::function<void()> arrange;
  } cases[] = {
      {"an unrelated file beside the program", [&] { write_file(root / "app" / "notes.txt", "mine"); }},
      {"an unrelated folder",
       [&] {
         fs::create_directories(root / "app" / "build");
         write_file(root / "app" / "build" / "CMakeCache.txt", "mine");
       }},
      {"a link", [&] { fs::create_symlink("/etc/hostname", root / "app" / "hostname"); }},
      {"no file list, as in a build tree", [&] { fs::remove(root / "app" / list); }},
      {"a file list that is a link", [&] {
         fs::rename(root / "app" / list, root / "list");
         fs::create_symlink(root / "list", root / "app" / list);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install_old_program();
    c.arrange();
    // Maps each path to its content. Links are noted as "link" and not followed, so replacing one
    // by a copy of its target would show up.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(root / "app"))
      if (!e.is_directory()) before[e.path().string()] = e.is_symlink() ? "link" : read_file(e.path());
    // The count runs on over all cases, so it is remembered here and compared after the refusal
    // instead of being expected to be 0.
    size_t fetched = fake.count("GET", "/files/release.zip");

    // The check says so rather than offering a release that would be refused.
    const Release release = serve();
    describe(release);
    auto found = updater_check(options());
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code, code::PARAM);
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(found.error().detail.rfind("this copy cannot update itself: ", 0), 0u) << found.error().detail;
    // With nothing newer on offer the same folder is no error: the check succeeds and holds no
    // release.
    fake.script("GET", kReleasePath, Reply::text(204, ""));
    EXPECT_FALSE(updater_check(options()).value().has_value());  // nothing newer, nothing to say

    // Given the release directly, without a check before it, the install has to refuse the folder
    // by itself.
    auto refused = updater_install(options(), release);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, code::PARAM);
    EXPECT_EQ(refused.error().detail.rfind("this copy cannot update itself: ", 0), 0u) << refused.error().detail;
    std::map<std::string, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(root / "app"))
      if (!e.is_directory()) after[e.path().string()] = e.is_symlink() ? "link" : read_file(e.path());
    EXPECT_EQ(after, before);
    EXPECT_EQ(fake.count("GET", "/files/release.zip"), fetched);  // refused before downloading
    EXPECT_EQ(update_folders(), std::vector<std::string>{});
  }
}

TEST_F(UpdaterTest, AFileSavedIntoTheProgramFolderDuringTheDownloadStopsTheSwap) {
  Release r = held_release("download");
  // Runs on a thread of its own, because the install blocks in the download until this thread
  // opens the gate.
  auto installing = std::async(std::launch::async, [&] { return updater_install(options(), r); });
  // Once the request has arrived, the folder check made before downloading has passed. A file
  // written earlier would be caught by that one and not by the check before the swap.
  ASSERT_TRUE(fake.wait_for_count("GET", "/files/held.zip", 1, std::chrono::seconds(30)));
  write_file(root / "app" / "notes.txt", "saved while it downloads");
  fake.open_gate("download");
  auto refused = installing.get();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().detail.rfind("this copy cannot update itself: ", 0), 0u) << refused.error().detail;
  EXPECT_EQ(read_file(root / "app" / "notes.txt"), "saved while it downloads");
  expect_unchanged();
}

TEST_F(UpdaterTest, AKilledUpdateLeavesNothingAfterTheNextStart) {
  // Has the same prefix as the updater's folders, so a cleanup going by name alone would delete
  // it.
  fs::create_directories(root / ".vistora-update-mine");  // not the updater's: never noted
  Release r = held_release("never");
  // Killed while it downloads, after its folder is made.
  EXPECT_EXIT(
      {
        std::thread([&] { (void)updater_install(options(), r); }).detach();
        while (update_folders().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // Lets go of a reply still held at the gate, now that the process asking for it is gone.
  fake.open_gate("never");
  // The folder made above and the one the killed update left behind. Without this, the cleanup
  // below could pass with nothing to clean.
  ASSERT_EQ(update_folders().size(), 2u);

  // Starts on the data_dir that the killed update was given, which is what lets the start find the
  // leftover folder.
  auto started = setup({.data_dir = root / "data", .events = std::make_shared<RecordingEvents>(),
                        .tokens = std::make_shared<MemoryTokenStore>(), .run_queue = false});
  ASSERT_TRUE(started.ok()) << started.error();
  on_exit(started->get());
  EXPECT_EQ(update_folders(), std::vector<std::string>{".vistora-update-mine"});
  expect_installed_unchanged();
}

TEST_F(UpdaterTest, TheCheckFindsOnlyNewerReleasesForThisPlatform) {
  auto description = [](const std::string& version, const std::string& platform = "linux-x86_64") {
    return Json({{"version", version}, {"platforms", {{platform, {{"url", "https://x/r.zip"}, {"signature", "s"}}}}}});
  };
  // Replies under one path are used up in the order they are scripted, one for each check: nothing
  // new, the same version, an older one, then a newer one.
  fake.script("GET", kReleasePath, Reply::text(204, ""));
  fake.script("GET", kReleasePath, Reply::json(200, description("1.0.5")));
  fake.script("GET", kReleasePath, Reply::json(200, description("1.0.4")));
  fake.script("GET", kReleasePath, Reply::json(200, description("v1.1.0")));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(updater_check(options()).value().has_value()) << i;
  // The leading "v" of "v1.1.0" is accepted and does not appear in the version found.
  EXPECT_EQ(updater_check(options()).value()->version, "1.1.0");

  fake.script("GET", kReleasePath, Reply::json(200, description("1.x")));
  fake.script("GET", kReleasePath, Reply::json(200, description("1.0.6", "windows-x86_64")));
  fake.script("GET", kReleasePath, Reply::text(200, "not json"));
  // A version that is not three numbers, a release without this platform and a body that is not
  // JSON all count as the server's error, not as having no update.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(updater_check(options()).error().code, code::SERVER) << i;
  fake.script("GET", kReleasePath, Reply::text(500, "down"));
  EXPECT_EQ(updater_check(options()).error().code, code::NETWORK);
  // A server that cannot be reached says so in words the page recognises.
  fake.script("GET", kReleasePath, Reply::text(200, std::string(4096, 'x')).dropped());
  auto dropped = updater_check(options());
  EXPECT_EQ(dropped.error().code, code::NETWORK);
  EXPECT_EQ(dropped.error().detail.rfind("network error: ", 0), 0u) << dropped.error().detail;

  auto plain = options();
  plain.settings.endpoint = "http://updates.example.com/{{target}}";
  EXPECT_EQ(updater_check(plain).error().code, code::NETWORK);
  // One request for each check so far, 4 + 3 + 1 + 1, so a failed one is not repeated. The check
  // just above went to another host and is not among them.
  EXPECT_EQ(fake.count("GET", kReleasePath), 9u);
}

TEST_F(UpdaterTest, ThePageInstallsOnlyTheReleaseTheLastCheckFound) {
  Release r = serve();
  fake.script("GET", kReleasePath,
              Reply::json(200, {{"version", "1.0.6"},
                                {"notes", ""},
                                {"platforms", {{"linux-x86_64", {{"url", r.url}, {"signature", r.signature}}}}}}));
  auto updater = std::make_shared<Updater>(options());
  auto install = [&](const std::string& version) {
    std::promise<Status> done;
    updater->install(version, [&](Status s) { done.set_value(std::move(s)); });
    // Waits for the callback, which writes to a promise on this function's stack. The promise
    // therefore outlives the callback, whichever thread that runs on.
    return done.get_future().get();
  };
  EXPECT_FALSE(install("1.0.6").ok());  // nothing checked yet
  std::promise<Result<std::optional<Release>>> checked;
  updater->check([&](Result<std::optional<Release>> found) { checked.set_value(std::move(found)); });
  ASSERT_EQ(checked.get_future().get().value()->version, "1.0.6");
  // A version other than the one found is refused, and the release found stays available: the next
  // install of 1.0.6 succeeds without a new check.
  EXPECT_FALSE(install("1.0.9").ok());
  ASSERT_TRUE(install("1.0.6").ok());
  EXPECT_EQ(run_process({(root / "app" / "vistora").string()}).out, "1.0.6\n");
}

TEST(Versions, CompareAsThreeNumbers) {
  // `order` is 1 when `a` is newer, -1 when it is older, 0 when they are equal, and empty when a
  // version is not exactly three numbers. The parts compare as numbers, so 1.0.10 is newer than
  // 1.0.9, though as text it would sort before it.
  struct Case {
    std::string a, b;
    std::optional<int> order;
  } cases[] = {
      {"1.0.5", "1.0.5", 0},  {"1.0.6", "1.0.5", 1},  {"1.0.10", "1.0.9", 1}, {"0.9.9", "1.0.0", -1},
      {"2.0.0", "1.99.99", 1}, {"1.0", "1.0.0", std::nullopt}, {"1.0.0-beta", "1.0.0", std::nullopt},
      {"a.b.c", "1.0.0", std::nullopt}, {"", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(Versions, TheBuiltInKeyIsTheProjectsMinisignKey) {
  auto context = build_app_context(embedded_assets());
  auto key = minisign_read_key(context.config.updater.public_key);
  ASSERT_TRUE(key.ok()) << key.error().detail;
  // Pins the key id, so a change of the configured public key to one with another id fails here
  // and must be made in both places.
  EXPECT_EQ(key->key_id, (std::array<uint8_t, 8>{0x6E, 0x1A, 0xC7, 0x2A, 0x2C, 0xA4, 0x52, 0xCE}));
  EXPECT_NE(context.config.updater.endpoint.find("https://"), std::string::npos);
  // Text that is no key gives an error, so the successful read above says something about the
  // configured key.
  EXPECT_FALSE(minisign_read_key("not a key").ok());
}

}  // namespace
}  // namespace vistora
