// Times the package export of a project holding 300 MB of media against `zip -6`
// of the same files, and the import of that package against `unzip`, and prints
// both as ratios (the goal is at most 1.1 each). Run by hand: build/package_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "commands/registry.hpp"
#include "core/ids.hpp"
#include "platform/memory_token_store.hpp"
#include "platform/spawn.hpp"

namespace fs = std::filesystem;
using namespace vistora;

namespace {

// Drops pushed events, so the timed commands spend nothing on showing progress.
class NoEvents final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

constexpr size_t kFiles = 30;
constexpr size_t kFileBytes = 10'000'000;

// Video-like bytes: they do not compress.
void write_noise(const fs::path& path, uint32_t seed) {
  // The stream below does not create missing folders, and the caller puts fresh ids into the path.
  fs::create_directories(path.parent_path());
  std::string bytes(kFileBytes, '\0');
  for (auto& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    // Takes the top byte of the generator's state, which wraps modulo 2^32. The low byte would
    // repeat after 256 steps, and such a pattern would compress well.
    c = static_cast<char>(seed >> 24);
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// Ends the process when setup fails, so callers get a usable app. The in-memory token store keeps
// the run away from the system's credential store.
std::shared_ptr<App> start_app(const fs::path& data_dir) {
  auto app = setup(
      {.data_dir = data_dir, .events = std::make_shared<NoEvents>(), .tokens = std::make_shared<MemoryTokenStore>()});
  if (!app.ok()) {
    std::fprintf(stderr, "setup failed: %s\n", app.error().c_str());
    std::exit(1);
  }
  return *app;
}

// Runs the command on the calling thread, so a timer around it covers the whole work. An error or
// a rejection ends the benchmark, since the time of a failed command would spoil the ratio.
Json call_ok(const Dispatcher& calls, std::string_view name, const Json& args) {
  Reply r = calls.call(name, args);
  if (r.kind != Reply::Kind::Value) {
    // A string_view need not end in a null byte, so its length is passed along with the pointer.
    std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(name.size()), name.data(), r.value.dump().c_str());
    std::exit(1);
  }
  return r.value;
}

// Returns once the child has ended, so the measured time includes its whole run.
void run_tool(const std::string& program, const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn({.program = program, .args = args});
  if (!child.ok() || !(*child)->wait().success()) {
    std::fprintf(stderr, "%s failed\n", program.c_str());
    std::exit(1);
  }
}

// Uses the steady clock because a change of the system time during a run would distort the
// difference.
template <class F>
double seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  std::string base_template = (fs::temp_directory_path() / "vistora-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, which is why it gets a writable string and not a
  // literal.
  const fs::path base = mkdtemp(base_template.data());

  auto source = start_app(base / "source");
  Dispatcher calls(source, all_commands());
  std::string project = call_ok(calls, "project_create", {{"input", {{"title", "bench"}}}})["id"];
  std::vector<std::string> files;
  for (size_t i = 0; i < kFiles; ++i) {
    // Puts the file in the project's own media folder, under a new episode id and take id. Just
    // the file is made here; no episode or take is registered through a command.
    fs::path file = source->state.media_dir / project / "episodes" / new_id() / "takes" / (new_id() + ".mp4");
    // Seeds run from 1 to 30, so no two files start from the same state.
    write_noise(file, static_cast<uint32_t>(i + 1));
    files.push_back(file.string());
  }

  const fs::path package = base / "bench.vspkg";
  const fs::path zipped = base / "bench.zip";
  double ours = seconds([&] {
    call_ok(calls, "project_export_package", {{"projectId", project}, {"destFile", package.string()}});
  });
  // The archive's path has to come before the input files, which are appended next.
  std::vector<std::string> zip_args{"-6", "-q", zipped.string()};
  zip_args.insert(zip_args.end(), files.begin(), files.end());
  double zip = seconds([&] { run_tool("/usr/bin/zip", zip_args); });

  // Import goes into a second, empty data folder; the source app still holds the lock on its own.
  // Setup happens before the timer starts.
  auto target = start_app(base / "target");
  Dispatcher target_calls(target, all_commands());
  double import = seconds([&] { call_ok(target_calls, "project_import_package", {{"srcFile", package.string()}}); });
  double unzip = seconds([&] {
    // With -o, unzip overwrites without asking; a prompt would stall the run.
    run_tool("/usr/bin/unzip", {"-q", "-o", package.string(), "-d", (base / "unzipped").string()});
  });

  // Megabytes are decimal: 30 * 10,000,000 / 1,000,000 prints 300.
  std::printf("package of %zu MB in %zu files\n", kFiles * kFileBytes / 1'000'000, kFiles);
  std::printf("export %.2f s, zip -6 %.2f s: ratio %.2f\n", ours, zip, ours / zip);
  std::printf("import %.2f s, unzip %.2f s: ratio %.2f\n", import, unzip, import / unzip);

  std::error_code ec;
  fs::remove_all(base, ec);
  // The ratios are printed for the reader; missing the goal does not change the exit code.
  return 0;
}
