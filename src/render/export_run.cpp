/*
 * Builds command lines for the media tool, runs them and turns what the tool prints into progress
 * or one failure message. `run_export` gives a plan's runs consecutive slices of the percent scale
 * and starts them one by one through `run_tool`, which sends standard error to an
 * `ExportErrorLines` and other lines to `export_progress_of`. A plan with one run writes straight
 * to the destination; several runs go to numbered files in the temporary folder, which a last run
 * joins by a written list. The first failure ends the export, so the joining can rely on the files
 * before it.
 */
#include "render/export_run.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>

#include "cloud/utf8.hpp"
#include "core/text.hpp"
#include "render/graph_text.hpp"

namespace vistora {

namespace {

constexpr std::string_view kOutTime = "out_time_us=";
constexpr size_t kKeptErrorLines = 12;
constexpr size_t kShownErrorLines = 6;
constexpr std::string_view kLimits[] = {"No space left on device", "File too large", "Disk quota exceeded"};
constexpr double kJoinShare = 2.0;  // percent of the progress for joining the runs

// Options every run of the tool takes: no questions, no banner or stream
// report on standard error (only what went wrong), progress on standard output.
void add_common_options(std::vector<std::string>& args) {
  args.insert(args.begin(), {"-nostdin", "-hide_banner", "-v", "error", "-y"});
  // The output path must already be the last argument: these go in just before it, so that it
  // stays last. An empty list would have no such place.
  args.insert(args.end() - 1, {"-progress", "pipe:1", "-nostats"});
}

// Takes a count that is not negative. The padding keeps the fraction's leading zeros: 1000040
// gives "1." + "0000" + "40", where the bare remainder would read as 1.40.
std::string microseconds_text(int64_t us) {
  std::string fraction = std::to_string(us % 1'000'000);
  return std::to_string(us / 1'000'000) + "." + std::string(6 - fraction.size(), '0') + fraction;
}

// `line` with every `hidden` in it written as `shown`.
std::string with_name(std::string_view line, std::string_view hidden, std::string_view shown) {
  // An empty `hidden` is found at position 0 and takes nothing off `line`, so the loop below would
  // not end.
  if (hidden.empty()) return std::string(line);
  std::string named;
  for (size_t at; (at = line.find(hidden)) != std::string_view::npos; line.remove_prefix(at + hidden.size()))
    named.append(line.substr(0, at)).append(shown);
  return named.append(line);
}

// A run of the tool with its progress lines passed on as percent of the
// whole export, from `base` over `share` percent; fails as `run_export`, its
// lines naming `user_file` where they name `dest_path`.
Status run_tool(const MediaTool& tool, const std::vector<std::string>& args, double seconds, double base, double share,
                const std::string& dest_path, const std::string& user_file,
                const std::function<void(double)>& on_progress) {
  ExportErrorLines errors;
  auto ended = tool.run_with_events(args, [&](ChildStream stream, std::string_view line) {
    if (stream == ChildStream::Stderr) {
      errors.add(with_name(line, dest_path, user_file));
    } else if (auto progress = export_progress_of(line, seconds)) {
      // With base 10 and share 40, a run at 50 percent reports 30. Its own progress stops at 99,
      // so it stays below the base of the run after it.
      on_progress(base + share * *progress / 100);
    }
  });
  if (!ended.ok()) return ended.error();
  // An exit code of 0 is not enough: an error line about a full disk or an unfinished file fails
  // the run too, or a cut-off file would pass as whole.
  if (!ended->success() || errors.output_failed())
    return app_err(code::FFMPEG, errors.failure_detail(*ended, user_file));
  return {};
}

}  // namespace

std::vector<std::string> run_arguments(const ExportPlan& plan, const RenderRun& run, const std::string& out,
                                       bool whole) {
  std::vector<std::string> args;
  // One decoding thread per input: the segments play one after another, so
  // the decoders rarely run at once, and every decoder keeps the buffers of
  // its frame threads until the tool ends. The encoder keeps its threads.
  for (const auto& input : run.inputs) {
    // Input options hold for the next `-i` alone, so they are repeated for each input and stand
    // before its path.
    args.insert(args.end(), {"-threads", "1"});
    if (!input.start.empty()) args.insert(args.end(), {"-ss", input.start});
    args.insert(args.end(), {"-i", input.path.string()});
  }
  args.insert(args.end(), {"-filter_complex_script", run.graph_file.string(), "-map", "[vo]"});
  if (plan.has_audio) args.insert(args.end(), {"-map", "[ao]", "-c:a", whole ? "aac" : "pcm_s16le"});
  else args.push_back("-an");
  args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  if (whole) args.insert(args.end(), {"-movflags", "+faststart"});
  else args.insert(args.end(), {"-f", "mov"});
  args.push_back(out);
  add_common_options(args);
  return args;
}

std::vector<std::string> join_arguments(const ExportPlan& plan, const std::string& list, const std::string& dest) {
  // `-f concat` stands before `-i` because it says how the list is read. The demuxer's default
  // name check accepts plain relative names such as run0.mov; absolute paths would need that check
  // turned off.
  std::vector<std::string> args{"-f", "concat", "-i", list, "-map", "0:v", "-c:v", "copy"};
  if (plan.has_audio) args.insert(args.end(), {"-map", "0:a", "-c:a", "aac"});
  args.insert(args.end(), {"-movflags", "+faststart", dest});
  add_common_options(args);
  return args;
}

std::string run_list(const ExportPlan& plan, const std::vector<std::string>& names) {
  auto at = [&](int64_t frame) { return bounded_round(static_cast<double>(frame) * 1e6 / plan.fps, 0, INT64_MAX); };
  std::string list = "ffconcat version 1.0\n";
  for (size_t i = 0; i < names.size() && i < plan.runs.size(); ++i) {
    const RenderRun& run = plan.runs[i];
    // A difference of rounded starts, so rounding errors do not add up. At 30 frames a second,
    // runs of 10 frames from frames 0 and 10 get 333333 and 666667 - 333333 = 333334, together the
    // 666667 where frame 20 lies.
    list += "file " + names[i] + "\nduration " +
            microseconds_text(at(run.first_frame + run.frames) - at(run.first_frame)) + "\n";
  }
  return list;
}

std::optional<double> export_progress_of(std::string_view line, double total) {
  const std::string trimmed = trim_ws(repair_utf8(line));
  if (trimmed.size() < kOutTime.size() || !trimmed.starts_with(kOutTime)) return std::nullopt;
  const std::string number = trim_ws(std::string_view(trimmed).substr(kOutTime.size()));
  double us = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), us);
  // The whole rest of the line must be a finite number: a position written as N/A gives nothing,
  // and so do "inf" and "nan", which from_chars would accept.
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(us)) return std::nullopt;
  // 2500000 of 10 seconds is 25 percent. With a total of 0, position 0 gives NaN, taken as 0, and
  // a later one infinity, held at 99.
  const double percent = us / 1'000'000 / total * 100;
  return std::clamp(std::isnan(percent) ? 0.0 : percent, 0.0, 99.0);
}

void ExportErrorLines::add(std::string_view line) {
  std::string trimmed = trim_ws(repair_utf8(line));
  if (trimmed.empty()) return;
  // Kept apart from the lines, so the reason outlives its line when later ones push it out. The
  // newest match wins.
  for (std::string_view limit : kLimits)
    if (trimmed.find(limit) != std::string::npos) limit_ = std::string(limit);
  if (tells_unfinished_file(trimmed)) unfinished_ = true;
  lines_.push_back(std::move(trimmed));
  if (lines_.size() > kKeptErrorLines) lines_.pop_front();
}

bool ExportErrorLines::output_failed() const { return limit_ || unfinished_; }

std::string ExportErrorLines::failure_detail(const ChildExit& exit, const std::string& file) const {
  std::string detail = "导出失败: ";
  // A tool killed by SIGXFSZ may have printed nothing, so the signal alone stands for the
  // file-size limit.
  if (limit_ || exit.signal == SIGXFSZ) return detail + file + ": " + limit_.value_or(std::string(kLimits[1]));
  if (lines_.empty() && exit.signal) return detail + "ffmpeg ended by signal " + std::to_string(*exit.signal);
  size_t shown = 0;
  for (auto it = lines_.rbegin(); it != lines_.rend() && shown < kShownErrorLines; ++it, ++shown) {
    if (shown > 0) detail += " | ";
    detail += *it;
  }
  return detail;
}

std::string write_failure_detail(std::string_view detail, const std::string& file) {
  for (std::string_view limit : kLimits)
    if (detail.find(limit) != std::string_view::npos) return "导出失败: " + file + ": " + std::string(limit);
  return "导出失败: " + std::string(detail);
}

Status run_export(const MediaTool& tool, ExportPlan plan, const std::string& dest_path, const std::string& user_file,
                  const std::function<void(double)>& on_progress) {
  const double seconds_per_frame = 1.0 / plan.fps;
  int64_t frames = 0;
  for (const auto& run : plan.runs) frames += run.frames;
  const bool joined = plan.runs.size() > 1;
  // The last percent is left for the end of the export and the joining takes its own share; the
  // runs split the rest by frames, so runs of 300 and 100 frames get three quarters and one
  // quarter.
  const double runs_share = 99 - kPlanningShare - (joined ? kJoinShare : 0);
  double base = kPlanningShare;
  std::vector<std::string> names;
  for (const auto& run : plan.runs) {
    const double share = runs_share * static_cast<double>(run.frames) / static_cast<double>(std::max<int64_t>(frames, 1));
    names.push_back("run" + std::to_string(names.size()) + ".mov");
    const std::string out = joined ? (plan.temp_folder->path() / names.back()).string() : dest_path;
    TRY(run_tool(tool, run_arguments(plan, run, out, !joined), run.frames * seconds_per_frame, base, share,
                 dest_path, user_file, on_progress));
    base += share;
  }
  if (joined) {
    const auto list = plan.temp_folder->path() / "runs.ffconcat";
    // The list can hit a full disk as well. The error takes the export's code and names the user's
    // file instead of the temporary list.
    if (auto written = write_graph_file(list, run_list(plan, names)); !written.ok())
      return app_err(code::FFMPEG, write_failure_detail(written.error().detail, user_file));
    TRY(run_tool(tool, join_arguments(plan, list.string(), dest_path), plan.total, base, kJoinShare, dest_path,
                 user_file, on_progress));
  }
  // The joining has finished reading the runs by now. Removing the folder before reporting 100
  // means that whoever hears of the end finds it gone.
  plan.temp_folder.reset();
  on_progress(100.0);
  return {};
}

}  // namespace vistora
