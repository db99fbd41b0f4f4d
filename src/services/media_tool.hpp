#pragma once
// The media tool `ffmpeg`, run as a child process: found as a side program,
// handed its arguments one by one (no shell, no working folder, nothing on
// standard input), with no time limit. Each caller keeps its own argument list.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/spawn.hpp"

namespace vistora {

// Both streams of a finished run, each line ending in a line feed, and how it ended.
struct MediaToolOutput {
  std::string out;
  std::string err;
  ChildExit exit;
};

class MediaTool {
 public:
  // Looks the tool up beside the executable, then on PATH, at every run.
  MediaTool() = default;
  // Looks only in `folders`, in order.
  explicit MediaTool(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

  // The runnable tool. Fails with E_FFMPEG "ffmpeg sidecar 未就绪: " and why.
  Result<std::filesystem::path> resolve() const;

  // Runs the tool with `args` and waits for its end. Fails with E_FFMPEG: as
  // `resolve` when the tool is not found, `start_failure` followed by the
  // system's text when it cannot be started. A run that ends badly is no
  // failure here: the caller reads `exit`.
  Result<MediaToolOutput> run(const std::vector<std::string>& args, std::string_view start_failure) const;

  // Runs the tool with `args` and hands every line of its output, without the
  // line feed, to `on_line` in arrival order (on a reader thread; never two at
  // once); answers how it ended once the last line is handed over. Fails like
  // `run`, with "ffmpeg 运行失败: " when it cannot be started.
  Result<ChildExit> run_with_events(const std::vector<std::string>& args,
                                    std::function<void(ChildStream, std::string_view)> on_line) const;

 private:
  std::optional<std::vector<std::filesystem::path>> folders_;
};

// Whether the tool's error output `text` (one line or many) tells that it
// could not finish the file it wrote ("Error writing trailer of …", "Error
// closing file …", as on a disk that fills only then): the tool still ends
// with 0 then, its file cut short.
bool tells_unfinished_file(std::string_view text);

// The last `n` lines of `text`, newest first, joined with " | "; invalid UTF-8
// is replaced. A final line feed ends the last line and starts no empty one.
std::string newest_lines(std::string_view text, size_t n);

}  // namespace vistora
