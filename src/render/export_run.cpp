#include "render/export_run.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cloud/utf8.hpp"
#include "core/text.hpp"

namespace vistora {

namespace {

constexpr std::string_view kOutTime = "out_time_us=";
constexpr size_t kKeptErrorLines = 12;
constexpr size_t kShownErrorLines = 6;
constexpr std::string_view kDiskFull = "No space left on device";

}  // namespace

std::vector<std::string> export_arguments(const ExportPlan& plan, const std::string& dest_path) {
  std::vector<std::string> args{"-y"};
  // One decoding thread per input: the segments play one after another, so
  // the decoders rarely run at once, and every decoder keeps the buffers of
  // its frame threads until the tool ends, which for a long timeline costs
  // gigabytes. The encoder keeps its threads.
  for (const auto& input : plan.inputs) {
    args.insert(args.end(), {"-threads", "1", "-ss", input.start, "-i", input.path.string()});
  }
  args.insert(args.end(), {"-filter_complex_script", plan.graph_file.string(), "-map", "[vo]"});
  if (plan.has_audio) args.insert(args.end(), {"-map", "[ao]", "-c:a", "aac"});
  else args.push_back("-an");
  args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-progress",
                           "pipe:1", "-nostats", dest_path});
  return args;
}

std::optional<double> export_progress_of(std::string_view line, double total) {
  const std::string trimmed = trim_ws(repair_utf8(line));
  if (trimmed.size() < kOutTime.size() || !trimmed.starts_with(kOutTime)) return std::nullopt;
  const std::string number = trim_ws(std::string_view(trimmed).substr(kOutTime.size()));
  double us = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), us);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(us)) return std::nullopt;
  const double percent = us / 1'000'000 / total * 100;
  return std::clamp(std::isnan(percent) ? 0.0 : percent, 0.0, 99.0);
}

void ExportErrorLines::add(std::string_view line) {
  std::string trimmed = trim_ws(repair_utf8(line));
  if (trimmed.empty()) return;
  if (trimmed.find(kDiskFull) != std::string::npos) disk_full_ = true;
  lines_.push_back(std::move(trimmed));
  if (lines_.size() > kKeptErrorLines) lines_.pop_front();
}

std::string ExportErrorLines::failure_detail() const {
  std::string detail = "导出失败: ";
  if (disk_full_) return detail + std::string(kDiskFull);
  size_t shown = 0;
  for (auto it = lines_.rbegin(); it != lines_.rend() && shown < kShownErrorLines; ++it, ++shown) {
    if (shown > 0) detail += " | ";
    detail += *it;
  }
  return detail;
}

Status run_export(const MediaTool& tool, ExportPlan plan, const std::string& dest_path,
                  const std::function<void(double)>& on_progress) {
  ExportErrorLines errors;
  const double total = plan.total;
  auto ended = tool.run_with_events(export_arguments(plan, dest_path), [&](ChildStream stream, std::string_view line) {
    if (stream == ChildStream::Stderr) {
      errors.add(line);
    } else if (auto progress = export_progress_of(line, total)) {
      on_progress(*progress);
    }
  });
  plan.temp_folder.reset();
  if (!ended.ok()) return ended.error();
  if (!ended->success()) return app_err(code::FFMPEG, errors.failure_detail());
  on_progress(100.0);
  return {};
}

}  // namespace vistora
