#pragma once
// Running the media tool on a render plan: the command lines of its runs and
// of their joining, the tool's progress output turned into percentages of the
// whole export, and the error lines an export failure keeps.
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

// The tool's arguments for rendering `run` of `plan` to `out`: every input
// with its start point (when it has one) and one decoding thread, the graph's
// file, the picture and (when the plan has sound) the sound mapped, H.264 in
// "yuv420p", progress lines on standard output and only error lines on
// standard error. The only run of a plan (`whole`) is the finished file, with
// AAC sound and its index first; a run that is joined later keeps its sound as
// PCM in a QuickTime file, so that the sound is encoded once, without a seam.
std::vector<std::string> run_arguments(const ExportPlan& plan, const RenderRun& run, const std::string& out,
                                       bool whole);

// The tool's arguments for joining the runs that `list` (the demuxer's list of
// files) names into `dest`: the picture copied as it is, the sound encoded to
// AAC in one pass, the index first.
std::vector<std::string> join_arguments(const ExportPlan& plan, const std::string& list, const std::string& dest);

// The list of the files `runs` rendered to, for the joining run: the file
// names (relative to the list's folder) with each run's length in whole
// microseconds, counted so that every run starts exactly where its first
// frame lies, however many runs come before.
std::string run_list(const ExportPlan& plan, const std::vector<std::string>& names);

// The progress in percent (0 … 99) that one line of the tool's progress output
// reports for a render of `total` seconds, or nothing when the line holds no
// output position.
std::optional<double> export_progress_of(std::string_view line, double total);

// The last twelve non-empty lines of the tool's error output, and whether any
// line told of a full disk (or quota) or of the file-size limit.
class ExportErrorLines {
 public:
  void add(std::string_view line);
  // Whether a line told that the output file was not written whole: a full
  // disk, the file-size limit, or the tool failing to finish the file, after
  // which the tool still ends with 0.
  bool output_failed() const;
  // "导出失败: " and the six newest lines, newest first, joined by " | "; after
  // a full disk (or quota) or the file-size limit, "导出失败: <file>: " and the system's
  // words for it, which the tool's closing lines would hide. A tool ended by
  // a signal without a word says so.
  std::string failure_detail(const ChildExit& exit, const std::string& file) const;

 private:
  std::deque<std::string> lines_;
  std::optional<std::string> limit_;  // "No space left on device", "File too large", "Disk quota exceeded"
  bool unfinished_ = false;
};

// What an export that could not write says: "导出失败: " and the user's
// `file`, with the system's words for a full disk (or quota) or the file-size limit when
// `detail` holds them, else `detail` itself.
std::string write_failure_detail(std::string_view detail, const std::string& file);

// Renders `plan` to `dest_path` with `tool`, run after run (the runs to
// files in the plan's temporary folder, then joined), calling `on_progress`
// with the progress over the whole export (from the planning's share to 99,
// never falling; on the tool's reader thread) and with exactly 100 once the
// file is whole. Fails with E_FFMPEG when the tool cannot be found or started,
// or ends with another code than 0 or without finishing its file ("导出失败: "
// and its last error lines, naming `user_file` after a full disk and where
// they name `dest_path`). The plan's temporary folder is gone
// when this returns; a partial file the tool leaves at `dest_path` stays
// (callers give a temporary file).
Status run_export(const MediaTool& tool, ExportPlan plan, const std::string& dest_path, const std::string& user_file,
                  const std::function<void(double)>& on_progress);

}  // namespace vistora
