/*
 * Looks up, downloads, verifies and installs a newer release of the program. Each step hands back
 * a status or result and the first failure ends the run, with the staging folder's destructor
 * clearing up what was made. An install tests version, install folder and key before it downloads,
 * verifies the signature before it opens the archive, and looks at the install folder once more
 * before the swap. `Updater` runs both jobs on detached threads and keeps the last found release
 * and the installing flag under one mutex, so an install needs an earlier check that found the
 * same version.
 */
#include "shell/updater.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "cloud/http_transfer.hpp"
#include "core/file_writes.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "shell/minisign.hpp"

namespace vistora {

namespace fs = std::filesystem;

namespace {

// The reply is gathered in memory, so it is capped: 1 << 20 is 1048576 bytes, and the chunk that
// would pass this is refused with an error.
constexpr size_t kReleaseReplyLimit = 1 << 20;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again and the loop ends. `from` must not be empty, since an empty one matches at every
  // position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Releases travel over TLS; plain http is only for a server on this computer.
Status check_release_url(std::string_view url) {
  auto target = check_absolute_url(url);
  if (!target) return target.error();
  // A loopback host passes with whatever scheme check_absolute_url has let through; any other host
  // needs https.
  if (target->scheme == "https" || is_loopback_host(target->host)) return {};
  return app_err(code::NETWORK, "update addresses must use https");
}

HttpCall get(std::string_view url, ByteSink sink) {
  HttpCall call = download_call(url, std::move(sink));
  // check_release_url sees only the first address, so the transfer itself is told to hold
  // redirects to https.
  call.https_redirects_only = true;
  return call;
}

// Turns a finished transfer into one status, in order of precedence. Status 0 is taken as no
// answer and falls through to the transport error. A 404 is reported as the server's answer even
// if the transport failed too, while a 200 that broke off midway passes the status test and still
// fails on the transport error.
Status outcome_status(const HttpOutcome& outcome, long status_wanted) {
  if (outcome.source_error) return *outcome.source_error;
  if (outcome.status != 0 && outcome.status != status_wanted)
    return app_err(code::NETWORK, "the update server answered " + http_status_text(outcome.status));
  // The page tells an unreachable server from other failures by this wording.
  if (outcome.transport_error) return app_err(code::NETWORK, "network error: " + *outcome.transport_error);
  return {};
}

// Version, url and signature are required; notes and pub_date become empty when absent or not
// strings. `platform` is target and architecture joined, such as "linux-x86_64", and must be a key
// of "platforms".
Result<Release> read_release(std::string_view body, const std::string& platform) {
  auto reply = json_parse(body);
  if (!reply || !reply->is_object()) return app_err(code::SERVER, "the release description is not JSON");
  auto text = [](const Json& j, const char* key) -> std::optional<std::string> {
    if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
    return j[key].get<std::string>();
  };
  Release release;
  auto version = text(*reply, "version");
  if (!version) return app_err(code::SERVER, "the release names no version");
  release.version = *version;
  // rfind from position 0 matches only a leading "v", so "v1.2.3" becomes "1.2.3", the form that
  // compare_versions reads and the signed comment must name.
  if (release.version.rfind('v', 0) == 0) release.version.erase(0, 1);
  release.notes = text(*reply, "notes").value_or("");
  release.pub_date = text(*reply, "pub_date").value_or("");
  const Json* platforms = reply->contains("platforms") ? &(*reply)["platforms"] : nullptr;
  if (!platforms || !platforms->is_object() || !platforms->contains(platform))
    return app_err(code::SERVER, "the release has no download for " + platform);
  const Json& download = (*platforms)[platform];
  // An entry that is not an object is never indexed; it yields no url and ends in the same error
  // as a missing platform.
  auto url = download.is_object() ? text(download, "url") : std::nullopt;
  auto signature = download.is_object() ? text(download, "signature") : std::nullopt;
  if (!url || !signature) return app_err(code::SERVER, "the release has no download for " + platform);
  release.url = *url;
  release.signature = *signature;
  return release;
}

// A fresh folder beside the install folder (so a rename can swap them),
// removed with what it holds when the update is over, whatever happened. It is
// noted in the data folder before it is made, so that a start after this
// process was killed removes it, and nothing that is not the updater's.
class StagingFolder {
 public:
  static Result<StagingFolder> beside(const fs::path& install_dir, const fs::path& data_dir) {
    const fs::path path = install_dir.parent_path() / (".vistora-update-" + new_id());
    LeftoverNote note = FileWrites(data_dir).note(path);
    // mkdir fails when the path exists, so the folder is certain to be new, and mode 0700 keeps
    // other users out while the archive is verified and unpacked. The program goes into a
    // subfolder with a mode of its own, so 0700 does not travel to the install folder.
    if (::mkdir(path.c_str(), 0700) != 0)
      return app_err_io("cannot prepare the update beside " + install_dir.string() + ": " + std::strerror(errno));
    return StagingFolder(path, std::move(note));
  }
  // The source is left with an empty path, which tells its destructor to remove nothing; otherwise
  // the folder would vanish as soon as the moved-from object died.
  StagingFolder(StagingFolder&& o) noexcept : path_(std::exchange(o.path_, {})), note_(std::move(o.note_)) {}
  // After a successful swap this is what deletes the old program. The error_code overload keeps a
  // failed removal from throwing out of the destructor. Members are destroyed after this body, so
  // the note outlasts the removal.
  ~StagingFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  StagingFolder(fs::path p, LeftoverNote note) : path_(std::move(p)), note_(std::move(note)) {}
  fs::path path_;
  LeftoverNote note_;  // let go after the folder is removed
};

Status download(std::string_view url, const fs::path& dest) {
  // This address comes from the release description, not from the settings, so it needs its own
  // test.
  TRY(check_release_url(url));
  std::ofstream out(dest, std::ios::binary | std::ios::trunc);
  if (!out) return app_err_io(dest.string() + ": " + std::strerror(errno));
  HttpOutcome outcome = http_perform(get(url, [&](std::string_view chunk) -> Status {
    if (!out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) return app_err_io("writing the update failed");
    return {};
  }));
  // Closing flushes what is still buffered, so a disk that fills up on the last bytes shows in the
  // fail() test below. The transfer's own outcome is reported ahead of it.
  out.close();
  TRY(outcome_status(outcome, 200));
  if (out.fail()) return app_err_io("writing the update failed");
  return {};
}

// A name inside the archive that stays inside the folder it is unpacked to.
bool safe_entry_name(std::string_view name) {
  // "lib/a.so" and "lib/" pass; "/etc/x", "a/../b", "a//b" and names with a backslash do not.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  std::string_view rest = name;
  while (!rest.empty()) {
    size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    // An empty part counts only when more follows: "a//b" leaves "/b", where `end` is 0 and 1 < 2,
    // so it is refused. For "lib/" nothing is left after the slash and the loop ends.
    if (part == ".." || (part.empty() && end != std::string_view::npos && end + 1 < rest.size())) return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

// The first thing `dir` holds that is not one release's: nothing when it holds
// its kReleaseFileList, the files that list names and the folders on their way,
// and nothing else (links and other special files never belong to a release).
std::optional<std::string> stranger_in_release_folder(const fs::path& dir) {
  const std::string list_name(kReleaseFileList);
  std::error_code ec;
  // symlink_status does not follow links, so a list that is itself a link is treated like a
  // missing one.
  if (!fs::is_regular_file(fs::symlink_status(dir / list_name, ec))) return "no " + list_name;
  std::ifstream in(dir / list_name);
  std::set<std::string> named;
  // Trailing "\r" and "/" are cut off, so a list with Windows line ends, or with folders written
  // as "lib/", gives the same names as the walk below.
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '/')) line.pop_back();
    if (line.empty()) continue;
    // For "lib/x/a.so" this adds "lib" and "lib/x", and the insert after it adds the full path, so
    // folders need no lines of their own.
    for (size_t slash = line.find('/'); slash != std::string::npos; slash = line.find('/', slash + 1))
      named.insert(line.substr(0, slash));
    named.insert(std::move(line));
  }
  if (in.bad()) return "an unreadable " + list_name;
  // The iterator does not enter linked folders by default. A failed step sets `ec`, which ends the
  // loop and is reported after it, so an unreadable folder does not pass for one without
  // strangers.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(dir).generic_string();
    // The list need not name itself.
    if (rel == list_name) continue;
    auto type = it->symlink_status(ec).type();
    if (ec) break;
    // The type is that of the entry itself, so a link, socket or device is a stranger even when
    // the list names it.
    bool plain = type == fs::file_type::regular || type == fs::file_type::directory;
    if (!plain || !named.count(rel)) return rel + ", which its " + list_name + " does not name";
  }
  if (ec) return "a folder that cannot be read (" + ec.message() + ")";
  return std::nullopt;
}

// Writes the archive's entries below `dest`, which must lie in the staging folder: a refusal
// midway leaves the files written so far for the staging destructor. The caller verifies the
// signature first.
Status unpack(const fs::path& archive, const fs::path& dest, const std::string& program_name) {
  int error = 0;
  // The archive is only read, so it is closed with zip_discard, which writes nothing back.
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error), zip_discard);
  if (!zip) return app_err_param("the update is not a zip archive");
  std::error_code ec;
  fs::create_directories(dest, ec);
  bool has_program = false;
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw_name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    // A missing name becomes "", which safe_entry_name refuses, so name.back() below has a
    // character to look at.
    std::string name = raw_name ? raw_name : "";
    if (!safe_entry_name(name)) return app_err_param("the update holds an unsafe name: " + name);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip.get(), static_cast<zip_uint64_t>(i), 0, &opsys, &attributes);
    // Unix archivers keep the file mode in the upper 16 bits of the attributes. For entries from
    // other systems, or when the attributes cannot be read, the mode is 0 and the file is unpacked
    // as a plain one that is not executable.
    mode_t mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    // A link could point out of `dest`, and a later entry could then be written through it.
    if (S_ISLNK(mode)) return app_err_param("the update holds a link: " + name);
    fs::path target = dest / name;
    if (name.back() == '/') {
      if (fs::create_directories(target, ec); ec) return app_err_io(name + ": " + ec.message());
      continue;
    }
    // An archive may hold "lib/a.so" without an entry for "lib/", so the parent is made here.
    if (fs::create_directories(target.parent_path(), ec); ec) return app_err_io(name + ": " + ec.message());
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0),
                                                          zip_fclose);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!in || !out) return app_err_io("cannot unpack " + name);
    char buf[1 << 16];
    zip_int64_t n = 0;
    while ((n = zip_fread(in.get(), buf, sizeof buf)) > 0) out.write(buf, n);
    // Closed before the test so that a failed flush shows in fail(). `n` is 0 at the regular end
    // of the entry and negative on a read error.
    out.close();
    if (n < 0 || out.fail()) return app_err_io("cannot unpack " + name);
    // Only the execute bits count: a stored 0700 becomes 0755 and 0600 becomes 0644. Other bits,
    // setuid among them, are dropped.
    fs::permissions(target, (mode & 0111) ? fs::perms(0755) : fs::perms(0644), ec);
    // The whole name is compared, so the program must lie at the top of the archive, not in a
    // subfolder.
    if (name == program_name) has_program = true;
  }
  if (!has_program) return app_err_param("the update does not contain " + program_name);
  // What is installed now must be updatable in its turn.
  if (auto stranger = stranger_in_release_folder(dest)) return app_err_param("the update holds " + *stranger);
  return {};
}

// The swap replaces the whole folder: anything in it that the release did not
// put there (a build tree, other programs, a file saved there) would go with
// the old version.
Status check_updatable(const fs::path& install_dir) {
  if (auto stranger = stranger_in_release_folder(install_dir))
    return app_err_param("this copy cannot update itself: " + install_dir.string() + " holds " + *stranger);
  return {};
}

// Compares whole words split at white space: for version 1.2.3 the word "version:1.2.3" matches
// and "version:1.2.30" does not.
bool comment_names_version(const std::string& comment, const std::string& version) {
  std::istringstream words(comment);
  std::string word;
  while (words >> word)
    if (word == "version:" + version) return true;
  return false;
}

// Unlike updater_check, which answers nothing for an equal or older version, an install treats it
// as an error.
Status check_newer(const UpdaterOptions& options, const std::string& version) {
  auto order = compare_versions(version, options.current_version);
  if (!order) return app_err(code::SERVER, "the release version " + version + " is not major.minor.patch");
  if (*order <= 0) return app_err_param("release " + version + " is not newer than " + options.current_version);
  return {};
}

}  // namespace

std::string updater_arch() {
  struct utsname name {};
  if (uname(&name) != 0) return "unknown";
  return name.machine;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto parse = [](std::string_view v) -> std::optional<std::array<uint64_t, 3>> {
    std::array<uint64_t, 3> parts{};
    for (size_t i = 0; i < 3; ++i) {
      // A part takes nine digits at most, so stoull cannot overflow. A tenth digit stays where a
      // "." or the end is expected, and the version is refused.
      size_t digits = 0;
      while (digits < v.size() && digits < 9 && v[digits] >= '0' && v[digits] <= '9') ++digits;
      if (digits == 0) return std::nullopt;
      parts[i] = std::stoull(std::string(v.substr(0, digits)));
      v.remove_prefix(digits);
      if (i < 2) {
        if (v.empty() || v.front() != '.') return std::nullopt;
        v.remove_prefix(1);
      }
    }
    // Anything left over, such as "-beta" in "1.2.3-beta", makes the version unreadable.
    if (!v.empty()) return std::nullopt;
    return parts;
  };
  auto x = parse(a), y = parse(b);
  if (!x || !y) return std::nullopt;
  // The parts compare as numbers from left to right, so 1.10.0 is newer than 1.9.9: the first
  // parts are equal and 10 > 9.
  return *x < *y ? -1 : *x > *y ? 1 : 0;
}

Result<std::optional<Release>> updater_check(const UpdaterOptions& options) {
  std::string url = replace_all(options.settings.endpoint, "{{target}}", options.target);
  url = replace_all(url, "{{arch}}", options.arch);
  url = replace_all(url, "{{current_version}}", options.current_version);
  // Tested after the replacements, since a placeholder may change any part of the address.
  TRY(check_release_url(url));
  std::string body;
  HttpOutcome outcome = http_perform(get(url, [&](std::string_view chunk) -> Status {
    if (body.size() + chunk.size() > kReleaseReplyLimit) return app_err(code::SERVER, "the release description is too large");
    body.append(chunk);
    return {};
  }));
  // Must come before outcome_status, which accepts only 200 here and would turn "no update" into
  // an error.
  if (outcome.status == 204) return std::optional<Release>();
  TRY(outcome_status(outcome, 200));
  Release release = TRY(read_release(body, options.target + "-" + options.arch));
  auto order = compare_versions(release.version, options.current_version);
  if (!order) return app_err(code::SERVER, "the release version " + release.version + " is not major.minor.patch");
  if (*order <= 0) return std::optional<Release>();
  // A release this copy would refuse to install is not offered.
  TRY(check_updatable(options.install_dir));
  return std::optional<Release>(std::move(release));
}

Status updater_install(const UpdaterOptions& options, const Release& release) {
  TRY(check_newer(options, release.version));
  TRY(check_updatable(options.install_dir));
  MinisignKey key = TRY(minisign_read_key(options.settings.public_key));
  // Made before the files that go into it, so each early return from here on removes them all.
  StagingFolder staging = TRY(StagingFolder::beside(options.install_dir, options.data_dir));
  fs::path archive = staging.path() / "release.zip";
  TRY(download(release.url, archive));
  std::string comment = TRY(minisign_verify_file(key, release.signature, archive));
  // The signature covers the comment, so an older release, though properly signed, cannot be
  // installed under a newer version number.
  if (!comment_names_version(comment, release.version))
    return app_err_param("the signature does not name version " + release.version);
  // A subfolder keeps release.zip out of what is swapped in. RENAME_EXCHANGE needs both folders to
  // exist on one file system, which is why staging sits beside the install folder.
  fs::path program = staging.path() / "program";
  TRY(unpack(archive, program, options.program_name));
  // Again, as late as can be: something may have been saved there during the download.
  TRY(check_updatable(options.install_dir));
  // One atomic exchange: the install folder holds either the old program or the
  // new one, never a mix; the old one ends in the staging folder and goes with it.
  if (renameat2(AT_FDCWD, program.c_str(), AT_FDCWD, options.install_dir.c_str(), RENAME_EXCHANGE) != 0)
    return app_err_io("cannot replace " + options.install_dir.string() + ": " + std::strerror(errno));
  return {};
}

void Updater::check(std::function<void(Result<std::optional<Release>>)> done) {
  // `self` keeps the updater alive until the detached thread is through, so the object must be
  // owned by a shared_ptr.
  std::thread([self = shared_from_this(), done = std::move(done)] {
    auto found = updater_check(self->options_);
    // A failed check keeps the release found earlier, while a check that finds nothing newer
    // clears it.
    if (found.ok()) {
      std::lock_guard lock(self->mu_);
      self->found_ = *found;
    }
    // Called with the lock released, so `done` may call install at once.
    done(std::move(found));
  }).detach();
}

void Updater::install(std::string version, std::function<void(Status)> done) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mu_);
    if (installing_) return done(app_err_param("an update is being installed"));
    if (!found_ || found_->version != version) return done(app_err_param("no checked release " + version));
    // Set under the same lock as the test above, so two calls cannot both get through. The copy of
    // the release keeps a later check from changing what this install works on.
    installing_ = true;
    release = found_;
  }
  std::thread([self = shared_from_this(), release = *release, done = std::move(done)] {
    Status installed = updater_install(self->options_, release);
    {
      std::lock_guard lock(self->mu_);
      // Cleared before `done` runs, so the callback may start another install, for instance after
      // a failure.
      self->installing_ = false;
    }
    done(std::move(installed));
  }).detach();
}

}  // namespace vistora
