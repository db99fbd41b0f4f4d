// Exports timelines of 10, 120, 300 and 1,000 half-second clips cut from
// 2-5 s 720p test videos, each with one subtitle, at 720 through the whole
// `edit_export` command (planning included), and renders the same timeline
// with a plain ffmpeg command: the concat demuxer reading the clips as one
// input (decoded by one thread, as the export decodes each of its inputs), the
// same fit chain, the subtitles drawn in one pass. Prints the CPU seconds per
// second of output of both, their ratio, and the peak memory of each side's
// processes. CPU time, not wall time: other work on the machine weighs on it less.
// Run by hand: build/export_bench [clip counts…]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/temp_folder.hpp"
#include "measure.hpp"
#include "platform/memory_token_store.hpp"
#include "render/graph_text.hpp"

using namespace vistora;

namespace {

constexpr double kClipSeconds = 0.5;
constexpr int kSources = 4;  // of 2, 3, 4 and 5 seconds
constexpr int kSizes[] = {10, 120, 300, 1000};

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string source_name(int i) { return "src" + std::to_string(i % kSources) + ".mp4"; }

bool make_source(const std::filesystem::path& file, int seconds) {
  const std::string d = std::to_string(seconds);
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=" + d +
                              " -f lavfi -i sine=frequency=440:d=" + d +
                              " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest " +
                              shell_quoted(file.string());
  return std::system(command.c_str()) == 0;
}

// Clip i reads half a second from 0.5 s into its source, one after the other,
// with a subtitle over it.
Json timeline(int clips, const std::string& folder) {
  Json rows = Json::array();
  for (int i = 0; i < clips; ++i)
    rows.push_back({{"take_id", ""}, {"file_path", folder + "/" + source_name(i)}, {"track", 0},
                    {"start_s", i * kClipSeconds}, {"in_s", 0.5}, {"out_s", 0.5 + kClipSeconds},
                    {"transition", "none"}, {"transition_dur", 0.5}, {"kind", "av"}});
  for (int i = 0; i < clips; ++i)
    rows.push_back({{"take_id", ""}, {"track", 1}, {"start_s", i * kClipSeconds}, {"in_s", 0},
                    {"out_s", kClipSeconds}, {"transition", "none"}, {"transition_dur", 0},
                    {"kind", "subtitle"}, {"text", "第" + std::to_string(i) + "句字幕"}, {"pos_x", 0.5},
                    {"pos_y", 0.88}});
  return rows;
}

std::string srt_time(double t) {
  const int ms = static_cast<int>(t * 1000 + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}

// The plain command: the clips read as one input by the concat demuxer, each
// from its in point to its out point, fitted into the frame, the subtitles
// drawn by one filter from a subtitle file.
std::string baseline_command(int clips, const std::filesystem::path& media, const std::filesystem::path& work,
                             const std::filesystem::path& out) {
  std::ofstream srt(work / "subs.srt");
  std::ofstream list(work / "clips.ffconcat");
  list << "ffconcat version 1.0\n";
  for (int i = 0; i < clips; ++i) {
    srt << i + 1 << "\n" << srt_time(i * kClipSeconds) << " --> " << srt_time((i + 1) * kClipSeconds) << "\n第" << i
        << "句字幕\n\n";
    list << "file " << shell_quoted((media / source_name(i)).string()) << "\ninpoint 0.5\noutpoint "
         << 0.5 + kClipSeconds << "\n";
  }
  const std::string chain = "fps=30,scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:"
                            "(oh-ih)/2,setsar=1,subtitles=" + graph_option_value((work / "subs.srt").string());
  return "ffmpeg -nostdin -v error -y -threads 1 -f concat -safe 0 -i " + shell_quoted((work / "clips.ffconcat").string()) +
         " -vf " + shell_quoted(chain) + " -c:a aac -c:v libx264 -pix_fmt yuv420p -movflags +faststart " +
         shell_quoted(out.string());
}

struct Cost {
  double cpu = 0;      // seconds, the process and every child it waited for
  double peak_mb = 0;  // the largest resident set among them

  // Adds up the time of two runs and keeps the larger peak.
  Cost& operator+=(const Cost& other) {
    cpu += other.cpu;
    peak_mb = std::max(peak_mb, other.peak_mb);
    return *this;
  }
};

// Runs `work` in a child process so that its CPU time and peak memory, with
// those of the tools it starts, are its own.
Cost measured(const std::function<bool()>& work) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return {u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_maxrss / 1024.0};
}

double load_average() {
  double load = 0;
  getloadavg(&load, 1);
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes(std::begin(kSizes), std::end(kSizes));
  if (argc > 1) sizes.clear();
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  auto work = TempFolder::create("vistora-bench-");
  if (!work.ok()) return std::fprintf(stderr, "%s\n", work.error().detail.c_str()), 1;
  const auto dir = work->path();
  const auto data = dir / "data";
  std::string project;
  std::filesystem::path media;
  {
    auto app = bench::BenchApp::start(data, std::make_shared<MemoryTokenStore>());
    project = app.call("project_create", {{"input", {{"title", "bench"}, {"aspect_ratio", "16:9"}}}})["id"];
    media = app.app->state.media_dir / project;
  }
  std::filesystem::create_directories(media);
  std::printf("making %d sources of 2-5 s at 1280x720…\n", kSources);
  for (int i = 0; i < kSources; ++i)
    if (!make_source(media / source_name(i), 2 + i)) return std::fprintf(stderr, "ffmpeg could not make a source\n"), 1;

  std::printf("baseline: ffmpeg -threads 1 -f concat -i <clips with inpoint/outpoint> -vf 'fps,scale,pad,"
              "subtitles=<srt>' -c:v libx264 -c:a aac\n");
  bool met = true;
  double cost_at_smallest = 0;
  for (int clips : sizes) {
    {
      auto app = bench::BenchApp::start(data, std::make_shared<MemoryTokenStore>());
      app.call("edit_save", {{"projectId", project}, {"clips", timeline(clips, project)}, {"tracks", Json::array()}});
    }
    const double seconds = clips * kClipSeconds;
    const double load_before = load_average();
    // Rounds in the order baseline, export, export, baseline, so that a load
    // rising or falling during the run weighs on both sides alike; small
    // timelines, done in seconds, take twice as many.
    const int rounds = clips <= 120 ? 4 : 2;
    Cost base, exported;
    auto run_baseline = [&] {
      base += measured([&] { return std::system(baseline_command(clips, media, dir, dir / "baseline.mp4").c_str()) == 0; });
    };
    auto run_export_side = [&] {
      exported += measured([&] {
        auto app = bench::BenchApp::start(data, std::make_shared<MemoryTokenStore>());
        app.call("edit_export", {{"projectId", project}, {"destPath", (dir / "export.mp4").string()}, {"height", 720}});
        return true;
      });
    };
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        run_baseline();
        run_export_side();
      } else {
        run_export_side();
        run_baseline();
      }
    }
    const double per_second = exported.cpu / rounds / seconds;
    if (cost_at_smallest == 0) cost_at_smallest = per_second;
    const double ratio = exported.cpu / base.cpu, memory = exported.peak_mb / base.peak_mb;
    const double growth = per_second / cost_at_smallest;
    met = met && ratio <= 1.1 && memory <= 1.5 && growth <= 1.2;
    std::printf("%3d clips, %5.1f s: export %.3f cpu-s per output s (%.1f MB peak), plain ffmpeg %.3f (%.1f MB); "
                "cpu ratio %.2f (goal <= 1.10), memory ratio %.2f (goal <= 1.50), cost vs %d clips %.2f "
                "(goal <= 1.20); load %.1f-%.1f\n",
                clips, seconds, per_second, exported.peak_mb, base.cpu / rounds / seconds, base.peak_mb, ratio, memory,
                sizes[0], growth, load_before, load_average());
  }
  std::printf("export goals %s\n", met ? "met" : "NOT MET");
  return met ? 0 : 1;
}
