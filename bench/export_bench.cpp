// Exports a 60 s timeline of twelve 1080p clips (dissolves, a subtitle, a title
// and a mosaic) through the export run, and the same command line with ffmpeg
// started directly, and prints the ratio of the two wall-clock times.
// Run by hand: build/export_bench
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/temp_folder.hpp"
#include "render/export_run.hpp"
#include "render/render_plan.hpp"

using namespace vistora;

namespace {

constexpr int kClips = 12;
constexpr double kClipSeconds = 5;

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool make_clip(const std::filesystem::path& file) {
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=5 -f lavfi -i sine=frequency=440:d=5 "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest " +
      shell_quoted(file.string());
  return std::system(command.c_str()) == 0;
}

RenderSource sixty_seconds() {
  RenderSource source{.aspect_ratio = "16:9", .height = 1080};
  for (int i = 0; i < kClips; ++i) {
    EditClip c;
    c.file_path = "clip" + std::to_string(i) + ".mp4";
    c.start_s = i * kClipSeconds;
    c.out_s = kClipSeconds;
    c.transition = i % 2 ? "dissolve" : "none";
    c.transition_dur = 0.5;
    c.volume = 1.0;
    c.kind = "av";
    source.clips.push_back(c);
  }
  EditClip subtitle{.track = 1, .start_s = 0, .out_s = 60, .kind = "subtitle", .text = "字幕 bench", .pos_x = 0.5,
                    .pos_y = 0.88};
  EditClip title{.track = 2, .start_s = 10, .out_s = 20, .kind = "text", .text = R"({"content":"标题"})",
                 .pos_x = 0.5, .pos_y = 0.15};
  EditClip mosaic{.track = 3, .start_s = 30, .out_s = 15, .kind = "mosaic", .text = "{}", .pos_x = 0.5, .pos_y = 0.5};
  source.clips.insert(source.clips.end(), {subtitle, title, mosaic});
  return source;
}

struct Cost {
  double wall = 0;
  double cpu = 0;  // this process and its children
};

double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage u{};
    getrusage(who, &u);
    total += u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

template <class F>
Cost measure(F&& run) {
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  if (!run()) std::exit(1);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - cpu0};
}

}  // namespace

// Rounds alternate the two ways and keep each way's cheapest, so that other
// load on the machine skews the ratio less. Argument: the number of rounds (2).
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  auto work = TempFolder::create("vistora-bench-");
  if (!work.ok()) return std::fprintf(stderr, "%s\n", work.error().detail.c_str()), 1;
  const auto media = work->path();
  std::printf("making %d clips of %.0f s at 1920x1080…\n", kClips, kClipSeconds);
  if (!make_clip(media / "clip0.mp4")) return std::fprintf(stderr, "ffmpeg could not make the clip\n"), 1;
  for (int i = 1; i < kClips; ++i)
    std::filesystem::copy_file(media / "clip0.mp4", media / ("clip" + std::to_string(i) + ".mp4"));

  Cost direct{1e9, 1e9}, exported{1e9, 1e9};
  int events = 0;
  for (int round = 0; round < rounds; ++round) {
    const Cost d = measure([&] {
      auto plan = plan_export(sixty_seconds(), media);
      if (!plan.ok()) return std::fprintf(stderr, "%s\n", plan.error().detail.c_str()), false;
      std::string command = "ffmpeg -nostdin";
      for (const auto& a : export_arguments(*plan, (media / "direct.mp4").string())) command += " " + shell_quoted(a);
      command += " >/dev/null 2>&1";
      return std::system(command.c_str()) == 0 || (std::fprintf(stderr, "direct ffmpeg failed\n"), false);
    });
    events = 0;
    const Cost e = measure([&] {
      auto plan = plan_export(sixty_seconds(), media);
      if (!plan.ok()) return std::fprintf(stderr, "%s\n", plan.error().detail.c_str()), false;
      auto done = run_export(MediaTool(), std::move(*plan), (media / "export.mp4").string(), [&](double) { ++events; });
      return done.ok() || (std::fprintf(stderr, "%s\n", done.error().detail.c_str()), false);
    });
    std::printf("round %d: ffmpeg directly %.2f s (cpu %.2f s), export run %.2f s (cpu %.2f s, %d progress events)\n",
                round + 1, d.wall, d.cpu, e.wall, e.cpu, events);
    std::fflush(stdout);
    direct = {std::min(direct.wall, d.wall), std::min(direct.cpu, d.cpu)};
    exported = {std::min(exported.wall, e.wall), std::min(exported.cpu, e.cpu)};
  }
  std::printf("ratio export run / ffmpeg directly: wall %.3f, cpu %.3f (goal <= 1.05)\n", exported.wall / direct.wall,
              exported.cpu / direct.cpu);
  return 0;
}
