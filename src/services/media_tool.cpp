/*
 * Finds the ffmpeg program, runs it as a child process and delivers its output, either line by
 * line while it runs or as two whole texts at the end. Both ways look up the program first, start
 * the child with an output callback and then block until it exits. An exit of the child is
 * returned as a value whatever its status; errors stand for a program that was not found or not
 * started. Two text helpers pick out facts from the output.
 */
#include "services/media_tool.hpp"

#include <array>

#include "cloud/utf8.hpp"
#include "platform/side_program.hpp"

namespace vistora {

namespace {

constexpr std::string_view kToolName = "ffmpeg";

// Cuts one stream's chunks into lines; the chunks of one stream arrive in order.
class LineSplitter {
 public:
  // Text after the last newline stays in `pending_` for the next chunk: "ab" and then "c\nd" emits
  // "abc" and keeps "d". The emitted view points into `pending_`, so it must not be kept after
  // `emit` returns.
  template <class Emit>
  void feed(std::string_view chunk, Emit&& emit) {
    pending_.append(chunk);
    size_t begin = 0;
    for (size_t nl; (nl = pending_.find('\n', begin)) != std::string::npos; begin = nl + 1)
      emit(std::string_view(pending_).substr(begin, nl - begin));
    pending_.erase(0, begin);
  }
  template <class Emit>
  void finish(Emit&& emit) {
    // Delivers a last line that had no newline. Call it once the stream has ended, or a line still
    // arriving would be cut in two.
    if (!pending_.empty()) emit(std::string_view(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

}  // namespace

// Searches the folders set on this object, or the default ones when none are set. Both run methods
// call it on each run.
Result<std::filesystem::path> MediaTool::resolve() const {
  auto found = find_side_program(kToolName, folders_ ? *folders_ : side_program_folders());
  if (!found.ok()) return app_err(code::FFMPEG, "ffmpeg sidecar 未就绪: " + found.error());
  return *found;
}

Result<ChildExit> MediaTool::run_with_events(const std::vector<std::string>& args,
                                             std::function<void(ChildStream, std::string_view)> on_line) const {
  std::filesystem::path program = TRY(resolve());
  // Touched only by the child's reader thread until `wait` returns.
  auto splitters = std::make_shared<std::array<LineSplitter, 2>>();
  // Standard output and error each have a splitter, so interleaved chunks cannot mix their lines.
  // The callback shares ownership of the splitters, which therefore live as long as it does.
  auto on_output = [splitters, on_line](ChildStream s, std::string_view chunk) {
    (*splitters)[s == ChildStream::Stdout ? 0 : 1].feed(chunk, [&](std::string_view line) { on_line(s, line); });
  };
  auto child = ChildProcess::spawn({.program = program, .args = args, .env = {}, .on_output = on_output});
  if (!child.ok()) return app_err(code::FFMPEG, "ffmpeg 运行失败: " + child.error());
  // Has to return before the leftovers are flushed, as the reader thread uses the splitters until
  // then. `on_line` therefore runs on that thread first and on the calling thread for the
  // unfinished last lines.
  ChildExit exit = (*child)->wait();
  (*splitters)[0].finish([&](std::string_view line) { on_line(ChildStream::Stdout, line); });
  (*splitters)[1].finish([&](std::string_view line) { on_line(ChildStream::Stderr, line); });
  return exit;
}

Result<MediaToolOutput> MediaTool::run(const std::vector<std::string>& args, std::string_view start_failure) const {
  std::filesystem::path program = TRY(resolve());
  auto output = std::make_shared<MediaToolOutput>();
  auto child = ChildProcess::spawn({.program = program,
                                    .args = args,
                                    .env = {},
                                    .on_output = [output](ChildStream s, std::string_view chunk) {
                                      (s == ChildStream::Stdout ? output->out : output->err).append(chunk);
                                    }});
  if (!child.ok()) return app_err(code::FFMPEG, std::string(start_failure) + child.error());
  output->exit = (*child)->wait();
  // Text that is not empty ends in a newline from here on ("x" becomes "x\n"); an empty stream
  // stays empty.
  for (std::string* text : {&output->out, &output->err})
    if (!text->empty() && text->back() != '\n') text->push_back('\n');
  return std::move(*output);
}

// Searches for ffmpeg's exact wording, including case, anywhere in the text.
bool tells_unfinished_file(std::string_view text) {
  return text.find("Error writing trailer") != std::string_view::npos ||
         text.find("Error closing file") != std::string_view::npos;
}

std::string newest_lines(std::string_view text, size_t n) {
  // `lines` holds views into this repaired copy, so it has to outlive them.
  std::string valid = repair_utf8(text);
  std::vector<std::string_view> lines;
  std::string_view rest = valid;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  std::string joined;
  // Takes lines from the end, newest first: "a\nb\nc\n" with n = 2 gives "c | b". Blank lines
  // count towards `n`, but the final newline adds none.
  for (size_t taken = 0; taken < n && !lines.empty(); ++taken) {
    if (taken) joined += " | ";
    joined += lines.back();
    lines.pop_back();
  }
  return joined;
}

}  // namespace vistora
