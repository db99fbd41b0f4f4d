#pragma once
// The application's own updater: asks the release endpoint whether a newer
// signed release exists, downloads it, checks its minisign signature against the
// built-in public key and swaps it in for the installed program folder in one
// rename, so the next start (the relaunch) runs the new version. Only a folder
// that holds one release and nothing else is ever swapped.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace vistora {

struct UpdaterSettings {
  // With "{{target}}", "{{arch}}" and "{{current_version}}" replaced before each check.
  std::string endpoint;
  std::string public_key;  // Base64 of the minisign public-key file
};

struct UpdaterOptions {
  UpdaterSettings settings;
  std::string current_version;                 // "major.minor.patch"
  std::string target;                          // "linux"
  std::string arch;                            // "x86_64", "aarch64", …
  std::filesystem::path install_dir;           // the folder the running program came from
  std::string program_name;                    // the executable a release must contain
  std::filesystem::path data_dir;              // the data folder this process owns, where it notes its leftovers
};

// The file at the top of every release that names each file the release
// installs, one path relative to the program folder a line, "/" between
// components.
inline constexpr std::string_view kReleaseFileList = "release-files.txt";

struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

// The processor architecture as release platforms name it ("x86_64").
std::string updater_arch();

// -1, 0 or 1 as `a` is older than, equal to or newer than `b`; nothing when
// either is not "major.minor.patch".
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Asks the endpoint. Nothing when it answers 204 or a version that is not newer
// than the running one. E_PARAM "this copy cannot update itself: …" when it
// answers a newer release that `updater_install` would refuse for the install
// folder's content. E_NETWORK when the endpoint cannot be reached (the
// detail then begins "network error: ") or answers another status; E_SERVER when the reply is not a release with a download for
// this target and architecture. The endpoint must be https (plain http only on
// this computer).
Result<std::optional<Release>> updater_check(const UpdaterOptions& options);

// Downloads `release` next to the install folder, checks its signature and that
// the signed trusted comment names its version ("version:X.Y.Z"), unpacks it
// and swaps it in for the install folder. A download that fails its check is
// deleted and nothing is installed; on any failure the installed program stays
// as it was and no temporary file is left. The folder it works in beside the
// install folder is noted in the data folder, so a start after a kill removes it.
//
// The install folder must hold a release and nothing else: its kReleaseFileList,
// the files that list names and the folders on their way. Anywhere else (a
// build tree, a folder shared with other programs) the install fails with
// E_PARAM "this copy cannot update itself: …" before anything is downloaded,
// and again just before the swap, when something has appeared there meanwhile.
// A release must carry its own file list naming all it holds (E_PARAM).
Status updater_install(const UpdaterOptions& options, const Release& release);

// The updater the page drives: checks and installs run on a thread of their own,
// never on the main thread, one install at a time. An install takes the
// release the last check found, so the page can only ask for that version.
class Updater : public std::enable_shared_from_this<Updater> {
 public:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

  // `done` runs once, on another thread.
  void check(std::function<void(Result<std::optional<Release>>)> done);
  void install(std::string version, std::function<void(Status)> done);

 private:
  UpdaterOptions options_;
  std::mutex mu_;
  std::optional<Release> found_;
  bool installing_ = false;
};

}  // namespace vistora
