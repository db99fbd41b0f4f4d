#pragma once
// Running the media tool on a render plan: its command line, its progress
// output turned into percentages, and the error lines an export failure keeps.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "render/render_plan.hpp"
#include "services/media_tool.hpp"

namespace vistora {

// The tool's arguments for `plan`: every input with its start point and one
// decoding thread, the graph's file,
// the picture and (when the plan has one) the sound mapped, H.264 and AAC,
// progress lines on standard output, and `dest_path` overwritten.
std::vector<std::string> export_arguments(const ExportPlan& plan, const std::string& dest_path);

// The progress in percent (0 … 99) that one line of the tool's progress output
// reports for a render of `total` seconds, or nothing when the line holds no
// output position.
std::optional<double> export_progress_of(std::string_view line, double total);

// The last twelve non-empty lines of the tool's error output, and whether any
// line told of a full disk.
class ExportErrorLines {
 public:
  void add(std::string_view line);
  // "导出失败: " and the six newest lines, newest first, joined by " | "; after
  // a full disk "导出失败: No space left on device", which the tool's closing
  // lines would hide.
  std::string failure_detail() const;

 private:
  std::deque<std::string> lines_;
  bool disk_full_ = false;
};

// Renders `plan` to `dest_path` with `tool`, calling `on_progress` with every
// percentage the tool reports (from the tool's reader thread) and with exactly
// 100 once the tool has ended well. Fails with E_FFMPEG when the tool cannot be
// found or started, or ends with another code than 0 ("导出失败: " and its last
// error lines). The plan's temporary folder is gone when this returns; a partial
// file the tool leaves at `dest_path` stays (callers give a temporary file).
Status run_export(const MediaTool& tool, ExportPlan plan, const std::string& dest_path,
                  const std::function<void(double)>& on_progress);

}  // namespace vistora
