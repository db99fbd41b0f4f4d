/*
 * Tests exporting a project to a .vspkg archive, reading its info and importing it, through the
 * commands or by calling the package functions directly. A typical test builds a project with
 * make_project, exports it, alters the archive or the database, imports it here or into a second
 * application, and compares Snapshots of rows and media hashes; equal snapshots prove a faithful
 * round trip as well as a refused import that changed nothing. The progress callback of
 * package_import also serves as a hook for acting in the middle of an import. The KilledImports
 * tests run the command-line tool as a process of its own, have it killed at a chosen file
 * operation, and check what the next start makes of the folder.
 */
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "commands/registry.hpp"
#include "core/file_writes.hpp"
#include "core/hashing.hpp"
#include "core/ids.hpp"
#include "db/rows.hpp"
#include "records/task.hpp"
#include "services/package_archive.hpp"
#include "services/package_export.hpp"
#include "services/package_import.hpp"
#include "support/app_fixture.hpp"
#include "support/files.hpp"
#include "support/run_process.hpp"
#include "support/sql_rows.hpp"
#include "support/vistora_call.hpp"

namespace vistora {
namespace {

namespace fs = std::filesystem;

// Bytes that compress poorly, different for each seed.
std::string noise(size_t size, uint32_t seed) {
  // The same size and seed give the same bytes, so a test can compute the expected content of a
  // file again instead of keeping it.
  std::string out(size, '\0');
  for (auto& c : out) {
    // Unsigned arithmetic wraps at 32 bits by design. The top byte is taken because the low bits
    // of such a generator repeat after a few steps. Seed 1 becomes 1015568748, whose top byte is
    // 60, the character '<'.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Writes a ZIP file holding `entries` (name, data) as they are given, names unchecked.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int code = 0;
  // An older file at `path` is replaced, so a test may write the same archive name again for each
  // case.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, data] : entries) {
    // The 0 tells libzip not to free the buffer. It does not copy it either: the data is read in
    // zip_close, so `entries` has to live until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW), 0) << name;
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Rewrites the uncompressed size that `path` declares for the entry `name`, in
// its local header and in the central directory.
void forge_declared_size(const fs::path& path, const std::string& name, uint32_t size) {
  // In both headers the name follows a fixed part, 30 bytes in the local header and 46 in the
  // central directory, with the uncompressed size at offsets 22 and 24. A name found at byte 30
  // thus belongs to a header at 0, and its size is written to bytes 22 to 25. The compressed data
  // stays as it is.
  std::string bytes = read_file(path);
  auto put32 = [&](size_t at) {
    // Least significant byte first, as ZIP stores numbers: 100 becomes 64 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  for (size_t at = 0; (at = bytes.find(name, at)) != std::string::npos; ++at) {
    // The same bytes may also occur inside data or in a longer path; only a match with a header
    // signature at the right distance before it is changed.
    if (at >= 30 && bytes.compare(at - 30, 4, "PK\x03\x04") == 0) put32(at - 30 + 22);
    if (at >= 46 && bytes.compare(at - 46, 4, "PK\x01\x02") == 0) put32(at - 46 + 24);
  }
  write_file(path, bytes);
}

// Runs `f` on a thread whose file access is checked as an ordinary user's,
// so that permission bits bind even when the tests run as root.
void as_ordinary_user(const std::function<void()>& f) {
  // On Linux the file system ids belong to a single thread, so the rest of the process keeps its
  // rights. The join makes the call synchronous, so `f` may refer to the caller's locals.
  std::thread([&] {
    // Leaving file system uid 0 also takes away the thread's power to override permission bits.
    // Without root those bits bind already and nothing is changed.
    if (::geteuid() == 0) {
      setfsgid(65534);
      setfsuid(65534);
    }
    f();
  }).join();
}

// Lets other users into every folder from `top` down to `inner`.
void open_to_others(const fs::path& top, const fs::path& inner) {
  // Works upwards and includes both ends: from d/media/thumbs up to d it opens thumbs, media and
  // d. The second test in the loop ends the walk at the root of the file system if `top` is never
  // met.
  for (fs::path p = inner;; p = p.parent_path()) {
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    if (p == top || p == p.parent_path()) break;
  }
}

// The application's rows, media files and SHA-256 of each.
struct Snapshot {
  std::map<std::string, std::vector<SqlRow>> tables;
  std::map<std::string, std::string> media;  // path relative to the media folder -> SHA-256
  // Compares rows and hashes alike, so one added, missing or changed file or row makes two
  // snapshots differ.
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot_of(App& app) {
  Snapshot s;
  auto conn = app.state.pool->acquire();
  EXPECT_TRUE(conn.ok());
  // The project query names its columns and does not list updated_at, so a difference there leaves
  // two snapshots equal; the other tables are compared in full. The fixed order makes the row
  // lists comparable.
  const std::pair<const char*, const char*> tables[] = {
      {"project",
       "SELECT id,title,title_en,genre,logline,aspect_ratio,style_prompt,negative_prompt,media_root,"
       "created_at,archived FROM project ORDER BY id"},
      {"asset", "SELECT * FROM asset ORDER BY id"},
      {"asset_version", "SELECT * FROM asset_version ORDER BY asset_id, version"},
      {"episode", "SELECT * FROM episode ORDER BY id"},
      {"shot", "SELECT * FROM shot ORDER BY id"},
      {"shot_asset", "SELECT * FROM shot_asset ORDER BY shot_id, asset_id"},
      {"gen_task", "SELECT * FROM gen_task ORDER BY id"},
      {"take", "SELECT * FROM take ORDER BY id"},
  };
  for (const auto& [name, sql] : tables) s.tables[name] = all_rows(**conn, sql);
  // A media folder that does not exist yet gives an empty map instead of an exception, which a
  // fresh data folder needs.
  std::error_code ec;
  // Paths are kept relative to the media folder, so snapshots of two different data folders can be
  // equal. Only regular files are recorded; an empty folder leaves no trace.
  for (auto it = fs::recursive_directory_iterator(app.state.media_dir, ec); it != fs::recursive_directory_iterator();
       ++it)
    if (it->is_regular_file())
      s.media[it->path().lexically_relative(app.state.media_dir).generic_string()] = *sha256_file_hex(it->path());
  return s;
}

// The files under `root` whose names mark them as still being written.
std::vector<std::string> partial_files(const fs::path& root) {
  // A file called just ".part" has no extension in std::filesystem terms, so it is not listed,
  // while "half.mp3.part" is.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".part") out.push_back(e.path().lexically_relative(root).generic_string());
  return out;
}

// Every regular file under `root` (path relative to it -> SHA-256).
std::map<std::string, std::string> files_under(const fs::path& root) {
  // Unlike snapshot_of, this throws when `root` does not exist.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = *sha256_file_hex(e.path());
  return out;
}

// The data of the entry `name` of the archive `path`.
std::string entry_data(const fs::path& path, const std::string& name) {
  // An archive that cannot be opened fails the test; an entry that is missing just gives an empty
  // string.
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  EXPECT_NE(archive, nullptr);
  if (!archive) return "";
  zip_stat_t st;
  std::string data;
  if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
    // zip_fread fills at most the size it is given, so the string first gets the size the archive
    // declares and the read must then fill all of it.
    data.resize(st.size);
    zip_file_t* f = zip_fopen(archive, name.c_str(), 0);
    EXPECT_EQ(zip_fread(f, data.data(), data.size()), static_cast<zip_int64_t>(data.size()));
    zip_fclose(f);
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return data;
}

class PackageCommands : public AppFixture {
 protected:
  // The ids of one make_project call, from which the tests build their SQL and media paths.
  struct Made {
    std::string project, asset, episode, shot, video_task, image_task, video_take, image_take;
  };

  fs::path media() { return app->state.media_dir; }

  std::string request_of(const std::string& project, const std::string& shot) {
    // The project id stored in this JSON is what ties a task to its project at export, not the
    // row's target; see ExportTakesTasksByTheProjectOfTheirRequest.
    TaskRequest r;
    r.prompt = "雨夜";
    r.project_id = project;
    r.shot_id = shot;
    return json_dump(r.to_json());
  }

  // A project with an asset and its version, an episode with a shot, a video
  // take and an asset picture with its thumbnail, their media, an unreferenced
  // upload and a half-written file.
  Made make_project(const std::string& title) {
    Made m;
    m.project = ok("project_create", {{"input", {{"title", title}}}})["id"];
    // Fresh ids on each call let several projects live side by side in one data folder.
    m.asset = new_id(), m.episode = new_id(), m.shot = new_id(), m.video_task = new_id();
    m.image_task = new_id(), m.video_take = new_id(), m.image_take = new_id();
    const std::string& p = m.project;
    // Video and picture lie under the project's own folder, while the thumbnail lies in the shared
    // thumbs folder, where only a take's row tells whose it is.
    std::string video = p + "/episodes/" + m.episode + "/shots/" + m.shot + "/takes/" + m.video_take + ".mp4";
    std::string picture = p + "/assets/" + m.asset + "/gen/" + m.image_take + ".jpg";
    std::string thumb = "thumbs/" + m.image_take + ".jpg";
    // These inserts name no columns, so a column added to one of the tables needs a value here as
    // well.
    sql_exec("INSERT INTO asset VALUES ('" + m.asset + "','" + p + "','character','林',NULL,1,'{\"avatar\":\"" +
             picture + "\"}',3,4)");
    sql_exec("INSERT INTO asset_version VALUES ('" + m.asset + "',1,'短发',NULL,'[{\"path\":\"" + picture +
             "\",\"primary\":true}]',NULL,'note',5)");
    sql_exec("INSERT INTO episode VALUES ('" + m.episode + "','" + p + "',1,'第一集',NULL,'剧本',NULL,'scripted')");
    sql_exec("INSERT INTO shot VALUES ('" + m.shot + "','" + m.episode +
             "',1,1,'000001',10,'走',NULL,'multimodal',NULL)");
    sql_exec("INSERT INTO shot_asset VALUES ('" + m.shot + "','" + m.asset + "',1,NULL)");
    sql_exec("INSERT INTO gen_task VALUES ('" + m.video_task + "','video','shot','" + m.shot + "','jimeng','" +
             request_of(p, m.shot) + "','job-1','succeeded',NULL,NULL,30,'byok',6,7)");
    sql_exec("INSERT INTO gen_task VALUES ('" + m.image_task + "','image','asset','" + m.asset + "','jimeng','" +
             request_of(p, "") + "','job-2','failed','E_PROVIDER','boom',NULL,'platform',8,9)");
    sql_exec("INSERT INTO take VALUES ('" + m.video_take + "','" + m.shot + "','" + m.video_task + "','" + video +
             "',NULL,5.0,'abc',10)");
    sql_exec("INSERT INTO take VALUES ('" + m.image_take + "',NULL,'" + m.image_task + "','" + picture + "','" + thumb +
             "',NULL,NULL,11)");
    // The shot is inserted before its take exists, so the selection can be set only now.
    sql_exec("UPDATE shot SET selected_take_id='" + m.video_take + "' WHERE id='" + m.shot + "'");
    // The first four files are what an export carries, hence the media count of 4 in the tests
    // below; the fifth, ending in .part, stays behind.
    write_file(media() / video, noise(300'000, 1));
    write_file(media() / picture, noise(20'000, 2));
    write_file(media() / thumb, noise(2'000, 3));
    write_file(media() / p / "upload" / "music.mp3", noise(40'000, 4));
    write_file(media() / p / "upload" / "half.mp3.part", noise(10, 5));
    return m;
  }

  Json export_to(const std::string& project, const fs::path& dest) {
    return ok("project_export_package", {{"projectId", project}, {"destFile", dest.string()}});
  }

  // Exports `m` into `package` and answers what an import elsewhere must
  // reproduce: this data folder as it is, less the partial file, which no
  // package carries.
  Snapshot exported(const Made& m, const fs::path& package) {
    export_to(m.project, package);
    Snapshot here = snapshot_of(*app);
    here.media.erase(m.project + "/upload/half.mp3.part");
    return here;
  }

  // A second application on a data folder of its own.
  std::shared_ptr<App> another_app(const TempDir& where) {
    // Gets its own events and token store, so nothing it does shows up in this fixture's.
    auto started = setup({.data_dir = where.path() / "data",
                          .events = std::make_shared<RecordingEvents>(),
                          .tokens = std::make_shared<MemoryTokenStore>()});
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    return *started;
  }

  // Being a member, the folder outlives import_elsewhere, whose returned application still works
  // in it. A second call in one test would start on the same folder again.
  TempDir elsewhere_folder;  // the data folder of import_elsewhere
  struct Elsewhere {
    std::shared_ptr<App> app;
    Result<PackageImportResult> result;
  };
  // `m`'s package imported into a data folder of its own, with `meanwhile`
  // run once while the import writes the package's files.
  Elsewhere import_elsewhere(const Made& m, const std::function<void(App&)>& meanwhile) {
    fs::path package = dir.path() / "p.vspkg";
    export_to(m.project, package);
    auto there = another_app(elsewhere_folder);
    bool ran = false;
    auto result = package_import(there->state, *there->clock, package.string(), [&](int percent) {
      // A report of 0 does not show that writing has begun, so the hook waits for the first higher
      // figure. `ran` limits it to one run, and the check below proves that it ran at all.
      if (percent == 0 || ran) return;
      ran = true;
      meanwhile(*there);
    });
    EXPECT_TRUE(ran);
    return {there, std::move(result)};
  }

  // `m`'s package with other bytes in every media file: the video, the
  // picture, the thumbnail and the upload, in that order.
  fs::path changed_package(const Made& m) {
    fs::path package = dir.path() / "p.vspkg";
    export_to(m.project, package);
    fs::path changed = dir.path() / "changed.vspkg";
    // data.json is carried over unchanged, so only the media differ: the same sizes, but seeds 11
    // to 14 in place of 1 to 4. The upload comes last so that a test can spoil it and have the
    // others written before the fault is met.
    write_zip(changed, {{"data.json", entry_data(package, "data.json")},
                        {"media/" + sql_text("SELECT file_path FROM take WHERE id='" + m.video_take + "'"),
                         noise(300'000, 11)},
                        {"media/" + sql_text("SELECT file_path FROM take WHERE id='" + m.image_take + "'"),
                         noise(20'000, 12)},
                        {"media/thumbs/" + m.image_take + ".jpg", noise(2'000, 13)},
                        {"media/" + m.project + "/upload/music.mp3", noise(40'000, 14)}});
    return changed;
  }

  std::vector<int> progress_of(const std::string& phase) {
    std::vector<int> out;
    // Keeps the order in which the events were sent, which the progress test depends on.
    for (const auto& e : events->all())
      if (e.name == "package_progress" && e.payload["phase"] == phase) out.push_back(e.payload["percent"]);
    return out;
  }
};

TEST_F(PackageCommands, ExportWritesDataJsonFirstAndEveryEntryInOneForm) {
  Made m = make_project("雨夜");
  fs::path dest = dir.path() / "out.vspkg";
  EXPECT_EQ(export_to(m.project, dest), Json({{"media_files", 4}, {"path", dest.string()}}));

  auto listing = run_process({"/usr/bin/zipinfo", dest.string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  std::vector<std::string> entries;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    // zipinfo also prints a heading and totals; the lines of entries are those that begin with a
    // file type character.
    if (!line.starts_with("-") && !line.starts_with("d") && !line.starts_with("l")) continue;
    // Mode, system, method and time must be the same for each entry, whatever the source file has.
    // 1980-01-01 is the earliest date a ZIP entry can hold.
    EXPECT_TRUE(line.starts_with("-rw-r--r--")) << line;
    EXPECT_NE(line.find(" unx "), std::string::npos) << line;
    EXPECT_NE(line.find(" defN 80-Jan-01 00:00 "), std::string::npos) << line;
    // The name is the last column, and cutting at the last blank works because no path made here
    // contains one.
    entries.push_back(line.substr(line.rfind(' ') + 1));
  }
  // data.json and the four media files.
  ASSERT_EQ(entries.size(), 5u) << listing.out;
  EXPECT_EQ(entries[0], "data.json");
  EXPECT_EQ(entries.back(), "media/thumbs/" + m.image_take + ".jpg");
  std::set<std::string> names(entries.begin(), entries.end());
  EXPECT_TRUE(names.count("media/" + m.project + "/upload/music.mp3"));
  for (const auto& name : entries) EXPECT_FALSE(name.ends_with(".part")) << name;
}

TEST_F(PackageCommands, ExportTakesTasksByTheProjectOfTheirRequest) {
  Made mine = make_project("mine");
  Made other = make_project("other");
  // Another project's task whose prompt mentions this project's id is not this project's.
  TaskRequest mention;
  mention.prompt = "see " + mine.project;
  mention.project_id = other.project;
  sql_exec("INSERT INTO gen_task VALUES ('" + new_id() + "','video','shot','" + other.shot + "','jimeng','" +
           json_dump(mention.to_json()) + "',NULL,'failed',NULL,NULL,NULL,NULL,1,1)");
  // A request that is not JSON belongs to no project: it has to be passed over and must not make
  // the whole read fail.
  sql_exec("INSERT INTO gen_task VALUES ('" + new_id() +
           "','video','shot','x','jimeng','not json',NULL,'failed',"
           "NULL,NULL,NULL,NULL,1,1)");
  auto rows = package_read_rows(*app->state.pool, mine.project, 1);
  ASSERT_TRUE(rows.ok()) << rows.error().detail;
  // The table now holds six tasks: two of each project, the mention and the unreadable one. Only
  // the two made for this project may come out.
  ASSERT_EQ(rows->gen_tasks.size(), 2u);
  for (const auto& t : rows->gen_tasks) EXPECT_TRUE(t.id == mine.video_task || t.id == mine.image_task);
  EXPECT_EQ(rows->takes.size(), 2u);
  EXPECT_EQ(fails("project_export_package", {{"projectId", "nope"}, {"destFile", (dir.path() / "x").string()}}),
            Json({{"code", "E_NOT_FOUND"}, {"detail", "project"}}));
  // An unknown project is refused without leaving a file at the destination.
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST_F(PackageCommands, AFailedExportLeavesTheOlderPackageAsItWas) {
  Made m = make_project("雨夜");
  fs::path dest = dir.path() / "out.vspkg";
  write_file(dest, "the older package");

  // Too large for the package form: refused before the archive is written.
  fs::path huge = media() / m.project / "upload" / "huge.mov";
  { std::ofstream(huge, std::ios::binary) << ""; }
  // 4 << 30 is 4294967296, one more than the largest 32-bit number. Growing the file by resizing
  // spares the test from writing that much data.
  fs::resize_file(huge, 4ull << 30);
  Json refused = fails("project_export_package", {{"projectId", m.project}, {"destFile", dest.string()}});
  EXPECT_EQ(refused["code"], "E_IO");
  EXPECT_TRUE(read_file(dest) == "the older package");
  fs::remove(huge);

  // Unreadable when the archive is written.
  fs::path locked = media() / m.project / "upload" / "music.mp3";
  // Root could read the file in spite of its mode, so the export below runs as an ordinary user.
  fs::permissions(locked, fs::perms::none);
  // The other folders must be open to that user and the destination folder writable, so that the
  // locked file is what stops the export.
  open_to_others(dir.path(), media() / m.project / "upload");
  open_to_others(dir.path(), media() / "thumbs");
  fs::permissions(dir.path(), fs::perms::all);
  Result<PackageExportResult> result = app_err_io("not run");
  as_ordinary_user([&] { result = package_export(app->state, *app->clock, m.project, dest.string(), nullptr); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, code::IO) << result.error().detail;
  EXPECT_TRUE(read_file(dest) == "the older package");
  // The unfinished archive must not stay beside the destination under a longer name.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("out.vspkg."));
}

TEST_F(PackageCommands, ExportFollowsLinksButNotRoundALoop) {
  Made m = make_project("雨夜");
  // The link points at the folder it lies in, so following it blindly would give
  // upload/again/again and so on without end.
  fs::create_directory_symlink(".", media() / m.project / "upload" / "again");
  auto files = package_media_files(media(), m.project, {});
  ASSERT_TRUE(files.ok()) << files.error().detail;
  // Video, picture and upload, each once. With an empty last argument the thumbnail in the shared
  // folder is not among them; the full export below adds it and reaches 4.
  EXPECT_EQ(files->size(), 3u);
  EXPECT_EQ(export_to(m.project, dir.path() / "out.vspkg")["media_files"], 4);
}

TEST_F(PackageCommands, ExportRefusesAFolderItCannotList) {
  Made m = make_project("雨夜");
  // Opens the way down to the project, so that `upload` is the one folder left closed to others.
  open_to_others(dir.path(), media() / m.project);
  fs::permissions(media() / m.project / "upload", fs::perms::owner_all);
  Result<std::vector<PackageMediaFile>> files = app_err_io("not run");
  as_ordinary_user([&] { files = package_media_files(media(), m.project, {}); });
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.error().code, code::IO);
  EXPECT_NE(files.error().detail.find("upload"), std::string::npos) << files.error().detail;
}

TEST_F(PackageCommands, ExportOfAProjectWithoutMediaHoldsDataJsonAlone) {
  std::string project = ok("project_create", {{"input", {{"title", "空"}}}})["id"];
  fs::path dest = dir.path() / "empty.vspkg";
  EXPECT_EQ(export_to(project, dest)["media_files"], 0);
  auto listing = run_process({"/usr/bin/zipinfo", "-1", dest.string()});
  // -1 prints bare names, so the whole output must be this one line.
  EXPECT_EQ(listing.out, "data.json\n");
  // Made like any file the user saves, not private to the process.
  EXPECT_NE(fs::status(dest).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F(PackageCommands, RoundTripIntoAnEmptyDataFolderAndAgain) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  Snapshot here = exported(m, package);

  TempDir elsewhere;
  auto there = another_app(elsewhere);
  Dispatcher calls(there, all_commands());
  Reply first = calls.call("project_import_package", {{"srcFile", package.string()}});
  ASSERT_EQ(first.kind, Reply::Kind::Value) << first.value.dump();
  EXPECT_EQ(first.value, Json({{"media_files", 4}, {"project_id", m.project}, {"title", "雨夜"}}));
  // The project's tasks are already finished, so they arrive unchanged; one still active would
  // arrive canceled and the snapshots would differ.
  EXPECT_EQ(snapshot_of(*there), here);

  Reply second = calls.call("project_import_package", {{"srcFile", package.string()}});
  EXPECT_EQ(second.value, first.value);
  // A second import meets its own rows and files and must leave the same state, not duplicates.
  EXPECT_EQ(snapshot_of(*there), here);
}

TEST_F(PackageCommands, ExportAndImportReportProgress) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  ok("project_import_package", {{"srcFile", package.string()}});
  for (const char* phase : {"export", "import"}) {
    auto percents = progress_of(phase);
    ASSERT_GE(percents.size(), 2u) << phase;
    EXPECT_EQ(percents.front(), 0) << phase;
    EXPECT_EQ(percents.back(), 100) << phase;
    // Repeated figures are allowed, but progress must never step back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << phase;
  }
  auto last = events->all().back().payload;
  EXPECT_EQ(last, Json({{"path", package.string()}, {"percent", 100}, {"phase", "import"}}));
}

TEST_F(PackageCommands, ImportedActiveTasksArriveCanceledUnlessKnown) {
  Made m = make_project("雨夜");
  sql_exec("UPDATE gen_task SET status='polling' WHERE id='" + m.video_task + "'");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);

  // Here the task is known and has finished since: it keeps its own row.
  sql_exec("UPDATE gen_task SET status='succeeded' WHERE id='" + m.video_task + "'");
  ok("project_import_package", {{"srcFile", package.string()}});
  EXPECT_EQ(sql_text("SELECT status FROM gen_task WHERE id='" + m.video_task + "'"), "succeeded");

  TempDir elsewhere;
  auto there = another_app(elsewhere);
  Dispatcher calls(there, all_commands());
  ASSERT_EQ(calls.call("project_import_package", {{"srcFile", package.string()}}).kind, Reply::Kind::Value);
  auto conn = there->state.pool->acquire();
  auto rows = all_rows(**conn, "SELECT status, provider_task_id FROM gen_task WHERE id='" + m.video_task + "'");
  ASSERT_EQ(rows.size(), 1u);
  // Where the task is unknown, the active status turns into "canceled", but the provider's job id
  // is kept.
  EXPECT_EQ(rows[0][0], SqlValue(std::string("canceled")));
  EXPECT_EQ(rows[0][1], SqlValue(std::string("job-1")));
}

TEST_F(PackageCommands, AnEpisodeNumberInUseIsAConflictAndNothingIsWritten) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  // Since the export, the episode went away here and another took its number.
  sql_exec("UPDATE shot SET selected_take_id=NULL");
  sql_exec("DELETE FROM take; DELETE FROM shot_asset; DELETE FROM shot; DELETE FROM episode");
  std::string newer = new_id();
  sql_exec("INSERT INTO episode (id, project_id, no, title) VALUES ('" + newer + "','" + m.project + "',1,'新的')");
  // With the project's media gone, any file the import wrote before refusing would show in the
  // comparison below.
  fs::remove_all(media() / m.project);
  Snapshot before = snapshot_of(*app);

  Json refused = fails("project_import_package", {{"srcFile", package.string()}});
  EXPECT_EQ(refused["code"], "E_CONFLICT");
  EXPECT_EQ(snapshot_of(*app), before);
  EXPECT_EQ(sql_text("SELECT title FROM episode WHERE id='" + newer + "'"), "新的");
}

// An import over a project here that fails keeps every earlier file byte for
// byte, whether its last entry is bad or its rows are refused at the end.
TEST_F(PackageCommands, AFailedImportOverAProjectKeepsEveryEarlierFile) {
  Made m = make_project("雨夜");
  fs::path changed = changed_package(m);
  fs::path bad_last = dir.path() / "bad_last.vspkg";
  // Spoils a copy, because the second half of the test needs the intact package.
  fs::copy_file(changed, bad_last);
  // The entry declares 100 bytes but holds 40,000. Being the last one, it is reached after the
  // other three media files have been extracted.
  forge_declared_size(bad_last, "media/" + m.project + "/upload/music.mp3", 100);  // holds more than it says
  Snapshot before = snapshot_of(*app);

  Json refused = fails("project_import_package", {{"srcFile", bad_last.string()}});
  EXPECT_EQ(refused["code"], "E_IO") << refused;
  EXPECT_EQ(snapshot_of(*app), before);

  // Meanwhile the package's episode gave its number to another.
  bool ran = false;
  auto result = package_import(app->state, *app->clock, changed.string(), [&](int percent) {
    if (percent == 0 || ran) return;
    ran = true;
    // The old number is given up before the new episode takes it. The package still wants number 1
    // for the first episode, so its rows clash at the end, when the files are already written.
    sql_exec("UPDATE episode SET no=2 WHERE id='" + m.episode + "'");
    sql_exec("INSERT INTO episode (id, project_id, no) VALUES ('" + new_id() + "','" + m.project + "',1)");
    // The hook itself has just changed the rows, so the expected tables are taken again. The media
    // hashes stay those from before the import, which is what this test is about.
    before.tables = snapshot_of(*app).tables;
  });
  ASSERT_TRUE(ran);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, code::CONFLICT);
  EXPECT_EQ(snapshot_of(*app), before);
  // Only the half-written file that make_project put there may remain.
  EXPECT_EQ(partial_files(media()), std::vector<std::string>{m.project + "/upload/half.mp3.part"});
  // No mark of the failed import may stay behind in the settings either.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM app_setting WHERE key LIKE 'package_import:%'"), 0);
}

TEST_F(PackageCommands, EpisodesRenumberedSinceTheLastImportTradePlaces) {
  Made m = make_project("雨夜");
  std::string second = new_id();
  sql_exec("INSERT INTO episode (id, project_id, no) VALUES ('" + second + "','" + m.project + "',2)");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  // The number 3 serves as a parking place: a direct swap would for a moment give two episodes the
  // same number. The import faces the same problem, since it has to give each episode the number
  // the other one holds.
  sql_exec("UPDATE episode SET no = 3 WHERE id='" + second + "'");
  sql_exec("UPDATE episode SET no = 2 WHERE id='" + m.episode + "'");
  sql_exec("UPDATE episode SET no = 1 WHERE id='" + second + "'");
  ok("project_import_package", {{"srcFile", package.string()}});
  EXPECT_EQ(sql_int("SELECT no FROM episode WHERE id='" + m.episode + "'"), 1);
  EXPECT_EQ(sql_int("SELECT no FROM episode WHERE id='" + second + "'"), 2);
}

TEST_F(PackageCommands, RowsOfAnotherProjectAreNeverTakenOver) {
  Made victim = make_project("victim");
  Made m = make_project("雨夜");
  // `forge` edits the rows read from this project before they are written into a package.
  struct Case {
    const char* what;
    std::function<void(Package&)> forge;
  };
  // Each forged id is also put where the package's other rows refer to it, so the data agrees with
  // itself and the refusal has to come from the clash with the other project.
  const Case cases[] = {
      {"a shot with another project's shot id",
       [&](Package& p) {
         p.shots[0].id = victim.shot;
         p.shot_assets[0].shot_id = victim.shot;
         p.takes[0].shot_id = victim.shot;
       }},
      {"an asset with another project's asset id",
       [&](Package& p) {
         p.assets[0].id = victim.asset;
         p.asset_versions[0].asset_id = victim.asset;
         p.shot_assets[0].asset_id = victim.asset;
       }},
      {"a take with another project's take id",
       [&](Package& p) {
         p.takes[0].id = victim.video_take;
         p.shots[0].selected_take_id = victim.video_take;
       }},
      {"a task aimed at another project's shot", [&](Package& p) { p.gen_tasks[0].target_id = victim.shot; }},
      {"a take showing another project's thumbnail",
       [&](Package& p) {
         for (auto& t : p.takes)
           if (t.thumb_path) t.thumb_path = "thumbs/" + victim.image_take + ".jpg";
       }},
  };
  Snapshot before = snapshot_of(*app);
  for (const auto& c : cases) {
    auto rows = package_read_rows(*app->state.pool, m.project, 1);
    ASSERT_TRUE(rows.ok());
    c.forge(*rows);
    fs::path forged = dir.path() / "forged.vspkg";
    // The extra media file shows whether anything was written before the refusal: it would appear
    // in the snapshot.
    write_zip(forged, {{"data.json", rows->to_json()}, {"media/" + m.project + "/upload/forged.mp3", "x"}});
    Json refused = fails("project_import_package", {{"srcFile", forged.string()}});
    EXPECT_EQ(refused["code"], "E_CONFLICT") << c.what;
    EXPECT_EQ(snapshot_of(*app), before) << c.what;
  }
}

TEST_F(PackageCommands, AHostileArchiveWritesNothingOutsideItsProject) {
  Made m = make_project("雨夜");
  Made other = make_project("other");
  fs::path honest = dir.path() / "p.vspkg";
  export_to(m.project, honest);
  std::string data;
  {
    int code = 0;
    zip_t* archive = zip_open(honest.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(archive, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(archive, "data.json", 0, &st), 0);
    data.resize(st.size);
    zip_file_t* f = zip_fopen(archive, "data.json", 0);
    ASSERT_EQ(zip_fread(f, data.data(), data.size()), static_cast<zip_int64_t>(data.size()));
    zip_fclose(f);
    zip_discard(archive);
  }
  // Where the entries with `..` would land if they were followed out of the media folder.
  fs::path outside = dir.path() / "escaped.txt";
  // Each name tries another way out: parent steps, absolute paths, a doubled slash, backslashes, a
  // drive letter, and the folder of another project. Only the last entry names a place inside the
  // imported project.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"data.json", data},
      {"media/../../escaped.txt", "x"},
      {"media/" + m.project + "/../../escaped.txt", "x"},
      {"../escaped.txt", "x"},
      {"/tmp/escaped.txt", "x"},
      {"media//tmp/escaped.txt", "x"},
      {"media/" + m.project + "\\..\\..\\escaped.txt", "x"},
      {"media/C:\\escaped.txt", "x"},
      {"media/" + other.project + "/upload/music.mp3", "overwritten"},
      {"media/thumbs/../" + other.project + "/upload/music.mp3", "overwritten"},
      {"media/" + m.project + "/upload/new.mp3", "fine"},
  };
  fs::path hostile = dir.path() / "hostile.vspkg";
  write_zip(hostile, entries);
  Snapshot before = snapshot_of(*app);

  Json done = ok("project_import_package", {{"srcFile", hostile.string()}});
  // Entries with a bad name are passed over without failing the import, and they are not counted.
  EXPECT_EQ(done["media_files"], 1);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
  EXPECT_EQ(read_file(media() / other.project / "upload" / "music.mp3"), noise(40'000, 4));
  Snapshot after = snapshot_of(*app);
  // Once the one permitted file is taken out, rows and media must be exactly as before.
  EXPECT_EQ(after.media.erase(m.project + "/upload/new.mp3"), 1u);
  EXPECT_EQ(after, before);
}

TEST_F(PackageCommands, AnEntryLargerThanItDeclaresIsRefusedAndLeavesNoPart) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  std::string name = "media/" + m.project + "/upload/music.mp3";
  forge_declared_size(package, name, 100);
  // With the earlier file gone, one found here afterwards could only come from the import.
  fs::remove(media() / m.project / "upload" / "music.mp3");
  Snapshot before = snapshot_of(*app);

  Json refused = fails("project_import_package", {{"srcFile", package.string()}});
  EXPECT_EQ(refused["code"], "E_IO");
  EXPECT_FALSE(fs::exists(media() / m.project / "upload" / "music.mp3"));
  EXPECT_EQ(partial_files(media()), std::vector<std::string>{m.project + "/upload/half.mp3.part"});
  Snapshot after = snapshot_of(*app);
  EXPECT_EQ(after.tables, before.tables);
}

TEST_F(PackageCommands, DataJsonDeclaringAHugeSizeIsNotRead) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  // That is 2147483647 bytes, almost 2 GiB, for an entry that really holds a short text. The
  // refusal has to rest on the declared size.
  forge_declared_size(package, "data.json", 0x7FFFFFFF);
  EXPECT_EQ(fails("project_import_package", {{"srcFile", package.string()}})["code"], "E_IO");
}

TEST_F(PackageCommands, ImportRefusesWhatIsNoPackage) {
  fs::path text = dir.path() / "notes.txt";
  write_file(text, "hello");
  fs::path other_zip = dir.path() / "other.zip";
  // The name differs from data.json only in its capital letter, so this also shows that names are
  // matched exactly.
  write_zip(other_zip, {{"Data.json", "{}"}, {"notes.txt", "x"}});
  fs::path bad_data = dir.path() / "bad.vspkg";
  // Valid JSON with a known format number, but without the rest of the data.
  write_zip(bad_data, {{"data.json", R"({"format":1})"}});
  fs::path not_utf8 = dir.path() / "latin1.vspkg";
  // The byte E9 begins a longer sequence in UTF-8 and must not be followed by a brace, so the text
  // cannot be decoded.
  write_zip(not_utf8, {{"data.json", "{\"format\":1,\xE9}"}});

  // Three kinds of refusal are told apart: what cannot be read or decoded is E_IO, an archive
  // without data.json is "not a vspkg file", and data that does not fit is "bad vspkg data".
  EXPECT_EQ(fails("project_import_package", {{"srcFile", (dir.path() / "missing.vspkg").string()}})["code"], "E_IO");
  EXPECT_EQ(fails("project_import_package", {{"srcFile", text.string()}})["code"], "E_IO");
  EXPECT_EQ(fails("project_import_package", {{"srcFile", other_zip.string()}}),
            Json({{"code", "E_PARAM"}, {"detail", "not a vspkg file"}}));
  EXPECT_EQ(fails("project_import_package", {{"srcFile", bad_data.string()}}),
            Json({{"code", "E_PARAM"}, {"detail", "bad vspkg data"}}));
  EXPECT_EQ(fails("project_import_package", {{"srcFile", not_utf8.string()}})["code"], "E_IO");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM project"), 0);
}

TEST_F(PackageCommands, InfoNamesThePackagedProjectAndWhetherItIsHereWithoutWritingAnything) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  EXPECT_EQ(ok("project_package_info", {{"srcFile", package.string()}}),
            Json({{"exists", true}, {"project_id", m.project}, {"title", "雨夜"}}));

  TempDir elsewhere;
  auto there = another_app(elsewhere);
  Dispatcher calls(there, all_commands());
  Reply info = calls.call("project_package_info", {{"srcFile", package.string()}});
  ASSERT_EQ(info.kind, Reply::Kind::Value) << info.value.dump();
  EXPECT_EQ(info.value, Json({{"exists", false}, {"project_id", m.project}, {"title", "雨夜"}}));
  // A fresh data folder that was only asked for package info must still have no rows and no media.
  Snapshot empty = snapshot_of(*there);
  EXPECT_TRUE(empty.media.empty());
  for (const auto& [table, rows] : empty.tables) EXPECT_TRUE(rows.empty()) << table;
}

TEST_F(PackageCommands, InfoRefusesWhatImportRefuses) {
  fs::path other_zip = dir.path() / "other.zip";
  write_zip(other_zip, {{"notes.txt", "x"}});
  fs::path bad_data = dir.path() / "bad.vspkg";
  write_zip(bad_data, {{"data.json", R"({"format":1})"}});
  EXPECT_EQ(fails("project_package_info", {{"srcFile", (dir.path() / "missing.vspkg").string()}})["code"], "E_IO");
  EXPECT_EQ(fails("project_package_info", {{"srcFile", other_zip.string()}}),
            Json({{"code", "E_PARAM"}, {"detail", "not a vspkg file"}}));
  EXPECT_EQ(fails("project_package_info", {{"srcFile", bad_data.string()}}),
            Json({{"code", "E_PARAM"}, {"detail", "bad vspkg data"}}));
}

TEST_F(PackageCommands, AnEncryptedDataJsonIsNoPackage) {
  // Whether libzip can write AES depends on how it was built; the 1 asks about writing rather than
  // reading.
  if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) GTEST_SKIP() << "libzip writes no AES here";
  fs::path locked = dir.path() / "locked.vspkg";
  int code = 0;
  zip_t* archive = zip_open(locked.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  // The same text unencrypted gives "bad vspkg data", so the other message below shows that the
  // content was never parsed. The string must live until zip_close, which reads it.
  std::string data = R"({"format":1})";
  zip_int64_t index = zip_file_add(archive, "data.json", zip_source_buffer(archive, data.data(), data.size(), 0), 0);
  ASSERT_GE(index, 0);
  ASSERT_EQ(zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "secret"), 0);
  ASSERT_EQ(zip_close(archive), 0);
  EXPECT_EQ(fails("project_import_package", {{"srcFile", locked.string()}}),
            Json({{"code", "E_PARAM"}, {"detail", "not a vspkg file"}}));
}

TEST_F(PackageCommands, ALaterFormatIsRefusedBeforeAnyMediaIsWritten) {
  Made m = make_project("雨夜");
  auto rows = package_read_rows(*app->state.pool, m.project, 1);
  ASSERT_TRUE(rows.ok());
  // The rest of the data is that of a valid package, so only the format number can cause the
  // refusal.
  rows->format = 2;
  fs::path later = dir.path() / "later.vspkg";
  write_zip(later, {{"data.json", rows->to_json()}, {"media/" + m.project + "/upload/late.mp3", "x"}});
  EXPECT_EQ(fails("project_import_package", {{"srcFile", later.string()}}),
            Json({{"code", "E_PKG_VERSION"}, {"detail", "unsupported format 2"}}));
  EXPECT_FALSE(fs::exists(media() / m.project / "upload" / "late.mp3"));
}


TEST_F(PackageCommands, APackageDeclaringMoreThanTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  // Entries whose declared sizes together pass what the disk holds free.
  uint64_t entries = fs::space(media()).available / kMaxPackageEntryBytes + 2;
  std::vector<std::pair<std::string, std::string>> files = {{"data.json", entry_data(package, "data.json")}};
  // Each entry really holds one byte, so the archive stays small and only the declared sizes are
  // huge.
  for (uint64_t i = 0; i < entries; ++i)
    files.emplace_back("media/" + m.project + "/upload/big" + std::to_string(i) + ".mov", "x");
  fs::path big = dir.path() / "big.vspkg";
  write_zip(big, files);
  // The ending .mov keeps the name of entry 1 from matching that of entry 10.
  for (uint64_t i = 0; i < entries; ++i)
    forge_declared_size(big, "media/" + m.project + "/upload/big" + std::to_string(i) + ".mov",
                        static_cast<uint32_t>(kMaxPackageEntryBytes));
  // With the folder gone, its absence at the end shows that not even a directory was made.
  fs::remove_all(media() / m.project);
  Snapshot before = snapshot_of(*app);

  Json refused = fails("project_import_package", {{"srcFile", big.string()}});
  EXPECT_EQ(refused["code"], "E_IO");
  // Finding the text at position 0 means that the message starts with it; what follows is left
  // open.
  EXPECT_EQ(refused["detail"].get<std::string>().rfind("No space left on device", 0), 0u) << refused;
  EXPECT_EQ(snapshot_of(*app), before);
  EXPECT_FALSE(fs::exists(media() / m.project));
}

TEST_F(PackageCommands, AFullDiskRemovesWhatTheImportWroteAndSaysSo) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  std::string video = sql_text("SELECT file_path FROM take WHERE id='" + m.video_take + "'");
  // The take's video comes first and fits; the upload that follows does not.
  fs::path full = dir.path() / "full.vspkg";
  // The video's 300,000 bytes go to the ordinary disk, while the upload's 400,000 cannot fit into
  // the 64 KiB mounted over the upload folder.
  write_zip(full, {{"data.json", entry_data(package, "data.json")},
                   {"media/" + video, noise(300'000, 1)},
                   {"media/" + m.project + "/upload/long.mp3", noise(400'000, 6)}});

  // A data folder whose upload folder is a small disk of its own, in mounts
  // private to one shell.
  TempDir home;
  // The folder the tool uses below XDG_DATA_HOME, which the run sets to `home`.
  fs::path data = home.path() / "com.vistora.studio";
  // The first command creates the data folder. Exit code 90 means that the preparation failed and
  // 91 that mounting is not possible here, which lets the test skip. After that the output is the
  // reply, the tool's exit code, and a list of the files left over.
  std::string script =
      "\"$CALL\" project_list >/dev/null || exit 90\n"
      "mkdir -p \"$DATA/media/$PROJECT/upload\" || exit 90\n"
      "mount -t tmpfs -o size=64k tmpfs \"$DATA/media/$PROJECT/upload\" 2>/dev/null || exit 91\n"
      "\"$CALL\" project_import_package \"$ARGS\"\n"
      "echo \"exit $?\"\n"
      "cd \"$DATA/media\" && find . -type f | sort\n";
  // unshare -r makes the shell root in a user namespace of its own and -m gives it private mounts,
  // so no real root is needed and the small disk vanishes with the shell.
  auto run = run_process({"unshare", "-rm", "sh", "-c", script},
                         {{"CALL", VISTORA_CALL_BIN},
                          {"DATA", data.string()},
                          {"PROJECT", m.project},
                          {"ARGS", json_dump(Json{{"srcFile", full.string()}})},
                          {"XDG_DATA_HOME", home.path().string()},
                          {"HOME", home.path().string()}});
  if (run.exit_code == 91 || (run.exit_code != 0 && run.err.find("unshare") != std::string::npos))
    GTEST_SKIP() << "no private mounts here: " << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::istringstream lines(run.out);
  std::string reply, status;
  std::getline(lines, reply);
  std::getline(lines, status);
  Json error = Json::parse(reply);
  EXPECT_EQ(error["code"], "E_IO") << reply;
  EXPECT_NE(error["detail"].get<std::string>().find("No space left on device"), std::string::npos) << reply;
  EXPECT_EQ(status, "exit 1");
  // The rest is the file list. It must be empty, so the video that was already written has to be
  // removed too.
  std::string left((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left, "") << "files left in the media folder";
}

TEST_F(PackageCommands, TwoImportsOfOnePackageAtOnceBothSucceed) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  Snapshot here = exported(m, package);

  TempDir elsewhere;
  auto there = another_app(elsewhere);
  // Each import waits, in the middle of writing its first file, until the other
  // is there too: both write the same file at the same time.
  std::mutex mu;
  std::condition_variable cv;
  int writing = 0;
  // Each call has its own `waited`, so either import stops once, while `writing` is shared and
  // guarded by `mu`.
  auto import = [&] {
    bool waited = false;
    return package_import(there->state, *there->clock, package.string(), [&](int percent) {
      if (percent == 0 || waited) return;
      waited = true;
      std::unique_lock lock(mu);
      ++writing;
      cv.notify_all();
      // Goes on as soon as both are there. The limit keeps the test from hanging when one import
      // fails before it gets this far.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return writing == 2; });
    });
  };
  Result<PackageImportResult> first = app_err_io("not run"), second = app_err_io("not run");
  std::thread a([&] { first = import(); }), b([&] { second = import(); });
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error().detail;
  ASSERT_TRUE(second.ok()) << second.error().detail;
  EXPECT_EQ(writing, 2);
  EXPECT_EQ(snapshot_of(*there), here);
  // Each import must have put its own temporary files in place or removed them.
  EXPECT_TRUE(partial_files(there->state.media_dir).empty());
}

// The import checks the rows it finds before writing the package's files, and
// writes its own rows after them: what another connection commits meanwhile is
// checked again.
TEST_F(PackageCommands, AnotherProjectsRowCommittedWhileTheFilesAreWrittenIsStillAConflict) {
  Made m = make_project("雨夜");
  std::string other = new_id(), episode = new_id();
  // When the import first looks, the database is empty and nothing clashes. The hook then commits
  // another project that uses the package's shot id, which only the later check can see.
  Elsewhere there = import_elsewhere(m, [&](App& app) {
    auto conn = app.state.pool->acquire();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE((*conn)
                    ->exec("INSERT INTO project (id, title, media_root, created_at, updated_at) VALUES ('" + other +
                           "','other','" + other + "',1,1);"
                           "INSERT INTO episode (id, project_id, no) VALUES ('" + episode + "','" + other + "',1);"
                           "INSERT INTO shot (id, episode_id, scene_no, shot_no, order_key) VALUES ('" + m.shot +
                           "','" + episode + "',1,1,'000001')")
                    .ok());
  });
  ASSERT_FALSE(there.result.ok());
  EXPECT_EQ(there.result.error().code, code::CONFLICT);
  auto conn = there.app->state.pool->acquire();
  // Only the other project's row is left, so the import's own rows were taken back as a whole.
  EXPECT_EQ(all_rows(**conn, "SELECT id FROM project"), (std::vector<SqlRow>{{other}}));
  EXPECT_EQ(all_rows(**conn, "SELECT episode_id FROM shot"), (std::vector<SqlRow>{{episode}}));
}

// Extracting a big package takes minutes; meanwhile every connection of the
// pool stays free for the other commands.
TEST_F(PackageCommands, NoConnectionIsHeldWhileTheFilesAreWritten) {
  Elsewhere there = import_elsewhere(make_project("雨夜"), [&](App& app) {
    // Runs on a thread of its own so that an acquire that blocks is seen as a timeout and does not
    // stop the import's callback for good.
    auto taken = std::async(std::launch::async, [&] {
      // Keeps each connection until the end; otherwise one free connection could be handed out
      // again and again. A single connection held by the import would leave the pool one short.
      std::vector<PooledConn> all;
      for (size_t i = 0; i < PoolOptions{}.max_connections; ++i) {
        auto conn = app.state.pool->acquire();
        if (!conn.ok()) return false;
        all.push_back(std::move(*conn));
      }
      return true;
    });
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(taken.get());
  });
  ASSERT_TRUE(there.result.ok()) << there.result.error().detail;
}

TEST_F(PackageCommands, AThumbnailThatIsNotTheProjectsOwnIsNeverReplaced) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  std::string thumb = "thumbs/" + m.image_take + ".jpg";

  TempDir elsewhere;
  auto there = another_app(elsewhere);
  Dispatcher calls(there, all_commands());
  // There, a file of that name shows nothing of this project (a leftover, or
  // one a generation is about to show): it stays.
  write_file(there->state.media_dir / thumb, "theirs");
  Reply first = calls.call("project_import_package", {{"srcFile", package.string()}});
  ASSERT_EQ(first.kind, Reply::Kind::Value) << first.value.dump();
  // Video, picture and upload. The thumbnail is passed over without failing the import.
  EXPECT_EQ(first.value["media_files"], 3);
  EXPECT_EQ(read_file(there->state.media_dir / thumb), "theirs");

  // Once the project's take shows it, it is the project's own and a new import replaces it.
  Reply second = calls.call("project_import_package", {{"srcFile", package.string()}});
  // The first import brought in the take that shows the thumbnail, so now all four files are
  // written.
  EXPECT_EQ(second.value["media_files"], 4);
  EXPECT_EQ(read_file(there->state.media_dir / thumb), noise(2'000, 3));
  EXPECT_TRUE(partial_files(there->state.media_dir).empty());
}

TEST_F(PackageCommands, AFileNamedPartAloneTravelsBothWays) {
  Made m = make_project("雨夜");
  write_file(media() / m.project / "upload" / ".part", "kept");
  fs::path package = dir.path() / "p.vspkg";
  // The usual four and ".part", whose whole name is the suffix; "half.mp3.part" is still left out.
  EXPECT_EQ(export_to(m.project, package)["media_files"], 5);
  TempDir elsewhere;
  auto there = another_app(elsewhere);
  Dispatcher calls(there, all_commands());
  Reply imported = calls.call("project_import_package", {{"srcFile", package.string()}});
  EXPECT_EQ(imported.value["media_files"], 5);
  EXPECT_EQ(read_file(there->state.media_dir / m.project / "upload" / ".part"), "kept");
  EXPECT_FALSE(fs::exists(there->state.media_dir / m.project / "upload" / "half.mp3.part"));
}

// A note of an import names only temporary files of the media folder and their
// places there: a start leaves alone whatever else one names (a file outside,
// a stored file, a folder outside), whether or not its rows went in.
TEST_F(PackageCommands, AStartTouchesNothingButTheMediaFoldersOwnTemporaryFiles) {
  Made m = make_project("雨夜");
  const fs::path outside = dir.path() / "mine" / "film.mp4";
  const std::string stored = m.project + "/upload/music.mp3";
  // Has the form of the application's own temporary names, so a start may treat this file as one
  // of its own.
  const std::string temporary = m.project + "/upload/" + temporary_name();
  // `folder`, `part` and `final_path` become the fields of a forged note; each case puts one path
  // where it does not belong.
  const struct {
    const char* what;
    fs::path folder, part, final_path;
  } cases[] = {
      {"a file outside as a temporary file", "", outside, media() / stored},
      {"a stored file as a temporary file", "", media() / stored, media() / m.project / "upload" / "other.mp3"},
      {"a path that climbs out", "", media() / ".." / ".." / "mine" / "film.mp4", media() / stored},
      {"a place outside", "", media() / temporary, outside},
      {"a folder outside", dir.path() / "mine" / "empty", media() / temporary, media() / stored},
  };
  for (bool rows_in : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (rows_in ? ", rows in" : ", rows not in"));
      // The files are written afresh in each round, so a round does not depend on what the start
      // before it left.
      write_file(outside, "mine");
      fs::create_directories(dir.path() / "mine" / "empty");
      write_file(media() / stored, "stored");
      write_file(media() / temporary, "new");
      const std::string mark = "package_import:" + new_id();
      std::string note;
      // The note is a row of fields, each ended by a NUL byte: mark, project, folder, temporary
      // file, final place and "1". The order must follow the notes the import writes, or this test
      // would check only that malformed notes are ignored.
      for (const std::string& field : {mark, m.project, c.folder.string(), c.part.string(), c.final_path.string(),
                                       std::string("1")})
        note += field + '\0';
      write_file(app->data_dir / "staging" / (new_id() + ".import"), note);
      // The mark in the settings stands for rows that were committed, so the start would finish
      // the import; without it the start would undo it. Neither path may touch the foreign files.
      if (rows_in) sql_exec("INSERT INTO app_setting(key, value) VALUES('" + mark + "', '')");
      auto before = files_under(dir.path() / "mine");
      // Both maps hold relative paths, and film.mp4 matches no path in the media folder, so
      // merging loses nothing.
      before.merge(files_under(media()));
      before.erase(temporary);  // the start's own clean-up removes it

      restart();
      auto after = files_under(dir.path() / "mine");
      after.merge(files_under(media()));
      EXPECT_EQ(after, before);
      EXPECT_TRUE(fs::is_directory(dir.path() / "mine" / "empty"));
      // The note has to be gone after the start even when its paths were not acted on.
      EXPECT_EQ(file_names(app->data_dir / "staging"), std::vector<std::string>{});
    }
  }
}

// ---- Killed imports, through the command-line tool -------------------------

// `vistora-call` runs on a data folder of their own, killed at a chosen moment
// of an import, then a start on that folder.
class KilledImports : public PackageCommands {
 protected:
  // Runs the import of `package` on `call`'s data folder to its end, or until
  // killed at `kill_at` (see tests/fault/kill_at.cpp).
  void import_with(const VistoraCall& call, const fs::path& package, const std::string& kill_at = "") {
    // Both variables point into the call's own home, so the tool works on that data folder and not
    // on the user's.
    std::map<std::string, std::string> env = {{"XDG_DATA_HOME", call.home.path().string()},
                                              {"HOME", call.home.path().string()}};
    // The preloaded library ends the process at the operation named in `kill_at`; without one the
    // tool runs normally to its end.
    if (!kill_at.empty()) env.insert({{"LD_PRELOAD", VISTORA_KILL_AT_LIB}, {"VISTORA_KILL_AT", kill_at}});
    auto ran = run_process({VISTORA_CALL_BIN, "project_import_package", json_dump(Json{{"srcFile", package.string()}})},
                           env);
    // A process killed by a signal is reported as 128 plus the signal's number, here 128 + 9 =
    // 137. The check also fails when the chosen moment was never reached.
    EXPECT_EQ(ran.exit_code, kill_at.empty() ? 0 : 128 + SIGKILL) << kill_at << ran.out << ran.err;
  }

  // What a start on `call`'s data folder finds there (after its clean-up),
  // with the notes left in its staging folder and the marks in its database.
  struct Found {
    Snapshot snapshot;
    std::vector<std::string> notes;
    int64_t marks = 0;
  };
  Found start_on(const VistoraCall& call) {
    auto started = setup({.data_dir = call.data_dir(), .events = std::make_shared<RecordingEvents>(),
                          .tokens = std::make_shared<MemoryTokenStore>()});
    EXPECT_TRUE(started.ok());
    if (!started.ok()) return {};
    // setup has already finished or undone a killed import by now, so the snapshot shows the
    // result of that clean-up.
    Found found{snapshot_of(**started)};
    std::error_code none;  // no staging folder before the first write
    // Lock files are no notes of an import and are left out of the list.
    for (const auto& e : fs::directory_iterator(call.data_dir() / "staging", none))
      if (e.path().extension() != ".lock") found.notes.push_back(e.path().filename().string());
    auto conn = (*started)->state.pool->acquire();
    found.marks = query_int(**conn, "SELECT COUNT(*) FROM app_setting WHERE key LIKE 'package_import:%'").value();
    // Shuts this application down before the test runs another process on the same folder.
    on_exit(started->get());
    return found;
  }
};

TEST_F(KilledImports, TheNextStartFinishesOrUndoesAKilledImport) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  fs::path changed = changed_package(m);
  // `kill_at` gives a file operation and a piece of the path it is applied to. `rows_in` tells on
  // which side of the database commit the moment lies: before it the import must be undone, after
  // it finished.
  const struct {
    const char* moment;
    std::string kill_at;
    bool rows_in;
  } cases[] = {
      {"with the first file written", "fsync /.vistora-", false},
      {"with every file written, before the rows", "rename .import", false},
      {"after the rows, before the files are in place", "rename /.vistora-", true},
  };
  for (bool replacing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.moment) + (replacing ? ", over the project" : ", a new project"));
      // The same import run to its end elsewhere tells what a finished one leaves.
      VistoraCall whole, killed;
      for (const VistoraCall* call : {&whole, &killed}) {
        // Any command will do here: its purpose is to have the tool create the data folder.
        ASSERT_EQ((*call)({"project_list"}).exit_code, 0);
        // The original package goes in first, so the changed one then replaces files whose bytes
        // differ.
        if (replacing) import_with(*call, package);
      }
      import_with(whole, changed);
      Found finished = start_on(whole);
      // Taken before the kill, as the state an undone import has to return to.
      Found before = start_on(killed);

      import_with(killed, changed, c.kill_at);
      Found after = start_on(killed);
      EXPECT_EQ(after.snapshot, c.rows_in ? finished.snapshot : before.snapshot);
      EXPECT_EQ(after.notes, std::vector<std::string>{});
      EXPECT_EQ(after.marks, 0);
      if (!replacing && !c.rows_in) {
        // The snapshot records only files, so a folder left empty by the undone import has to be
        // looked for separately.
        EXPECT_FALSE(fs::exists(killed.data_dir() / "media" / m.project));
      }
    }
  }
}


// A data folder moved or copied elsewhere after an import was killed finishes
// the import where it is now, and a copy's start leaves the folder it was
// copied from as it was, for that folder's own start to finish.
TEST_F(KilledImports, ADataFolderMovedOrCopiedAfterAKilledImportFinishesItWhereItIs) {
  Made m = make_project("雨夜");
  fs::path package = dir.path() / "p.vspkg";
  export_to(m.project, package);
  fs::path changed = changed_package(m);
  for (bool copied : {false, true}) {
    SCOPED_TRACE(copied ? "copied" : "moved");
    VistoraCall whole, killed, elsewhere;
    for (const VistoraCall* call : {&whole, &killed}) {
      ASSERT_EQ((*call)({"project_list"}).exit_code, 0);
      import_with(*call, package);
    }
    import_with(whole, changed);
    Found finished = start_on(whole);

    import_with(killed, changed, "rename /.vistora-");  // after the rows, before the files are in place
    // Copies the note of the killed import along with the database and the temporary files, so the
    // next start has to find them all under the new folder.
    fs::copy(killed.data_dir(), elsewhere.data_dir(), fs::copy_options::recursive);
    // A move is a copy whose source is then removed; any use of the old path would now fail or
    // create it again.
    if (!copied) fs::remove_all(killed.data_dir());
    // Taken after the kill and before the copy's start, so the later comparison shows whether that
    // start reached into the old folder.
    const auto left = files_under(killed.home.path());
    Found after = start_on(elsewhere);
    EXPECT_EQ(after.snapshot, finished.snapshot);
    EXPECT_EQ(after.notes, std::vector<std::string>{});
    EXPECT_EQ(after.marks, 0);
    EXPECT_EQ(files_under(killed.home.path()), left);
    // Comes last because this start finishes the import in the original folder and so changes it.
    if (copied) EXPECT_EQ(start_on(killed).snapshot, finished.snapshot);
  }
}

}  // namespace
}  // namespace vistora
