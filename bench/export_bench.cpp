// Exports timelines of 10, 40, 120 and 300 half-second clips cut from 2-5 s
// 720p test videos, each with one subtitle, at 720 through the export run, and
// renders the same picture with a plain ffmpeg command (the clips scaled and
// concatenated, the subtitles drawn in one pass, one decoding thread per input
// as the export uses). Prints the CPU seconds per second of output of both,
// their ratio, and the peak memory of each side's processes. CPU time, not wall
// time: other work on the machine weighs on it less.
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
#include "render/export_run.hpp"
#include "render/graph_text.hpp"
#include "render/render_plan.hpp"

using namespace vistora;

namespace {

constexpr double kClipSeconds = 0.5;
constexpr int kSources = 4;  // of 2, 3, 4 and 5 seconds
constexpr int kSizes[] = {10, 40, 120, 300};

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

// Clip i reads half a second from 0.5 s into its source, one after the other.
RenderSource timeline(int clips) {
  RenderSource source{.aspect_ratio = "16:9", .height = 720};
  for (int i = 0; i < clips; ++i) {
    EditClip c{.file_path = source_name(i), .track = 0, .start_s = i * kClipSeconds, .in_s = 0.5,
               .out_s = 0.5 + kClipSeconds, .transition = "none", .volume = 1.0, .kind = "av"};
    source.clips.push_back(c);
  }
  for (int i = 0; i < clips; ++i) {
    EditClip s{.track = 1, .start_s = i * kClipSeconds, .out_s = kClipSeconds, .kind = "subtitle",
               .text = "第" + std::to_string(i) + "句字幕", .pos_x = 0.5, .pos_y = 0.88};
    source.clips.push_back(s);
  }
  return source;
}

std::string srt_time(double t) {
  const int ms = static_cast<int>(t * 1000 + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}

// The plain command: every clip trimmed, scaled and concatenated with its
// sound, then all subtitles drawn by one filter from a subtitle file. Its
// inputs are decoded with one thread each, as the export's are, so that both
// sides differ only in their graphs.
std::string baseline_command(int clips, const std::filesystem::path& media, const std::filesystem::path& work,
                             const std::filesystem::path& out) {
  std::ofstream srt(work / "subs.srt");
  std::string graph, pairs, command = "ffmpeg -nostdin -v error -y";
  for (int i = 0; i < clips; ++i) {
    srt << i + 1 << "\n" << srt_time(i * kClipSeconds) << " --> " << srt_time((i + 1) * kClipSeconds) << "\n第" << i
        << "句字幕\n\n";
    command += " -threads 1 -ss 0.500 -i " + shell_quoted((media / source_name(i)).string());
    const std::string n = std::to_string(i);
    graph += "[" + n + ":v]trim=duration=0.5,setpts=PTS-STARTPTS,fps=30,scale=1280:720:force_original_aspect_ratio="
             "decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2,setsar=1[v" + n + "];[" + n +
             ":a]atrim=duration=0.5,asetpts=PTS-STARTPTS,aresample=44100[a" + n + "];";
    pairs += "[v" + n + "][a" + n + "]";
  }
  graph += pairs + "concat=n=" + std::to_string(clips) + ":v=1:a=1[cv][ao];[cv]subtitles=" +
           graph_option_value((work / "subs.srt").string()) + "[vo]";
  std::ofstream(work / "baseline_graph.txt") << graph;
  return command + " -filter_complex_script " + shell_quoted((work / "baseline_graph.txt").string()) +
         " -map '[vo]' -map '[ao]' -c:a aac -c:v libx264 -pix_fmt yuv420p -movflags +faststart " +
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
  std::printf("making %d sources of 2-5 s at 1280x720…\n", kSources);
  for (int i = 0; i < kSources; ++i)
    if (!make_source(dir / source_name(i), 2 + i)) return std::fprintf(stderr, "ffmpeg could not make a source\n"), 1;

  std::printf("baseline: ffmpeg -threads 1 -ss 0.500 -i <source> (per clip) -filter_complex_script "
              "'trim,fps,scale,pad per clip; concat; subtitles=<srt>' -c:v libx264 -c:a aac\n");
  bool met = true;
  double cost_at_smallest = 0;
  for (int clips : sizes) {
    const double seconds = clips * kClipSeconds;
    const double load_before = load_average();
    // Rounds in the order baseline, export, export, baseline, so that a load
    // rising or falling during the run weighs on both sides alike; small
    // timelines, done in seconds, take twice as many.
    const int rounds = clips <= 40 ? 4 : 2;
    Cost base, exported;
    auto run_baseline = [&] {
      base += measured([&] {
        return std::system(baseline_command(clips, dir, dir, dir / "baseline.mp4").c_str()) == 0;
      });
    };
    auto run_export_side = [&] {
      exported += measured([&] {
        auto plan = plan_export(timeline(clips), dir);
        if (!plan.ok()) return std::fprintf(stderr, "%s\n", plan.error().detail.c_str()), false;
        auto done = run_export(MediaTool(), std::move(*plan), (dir / "export.mp4").string(), [](double) {});
        return done.ok() || (std::fprintf(stderr, "%s\n", done.error().detail.c_str()), false);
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
  return 0;
}
