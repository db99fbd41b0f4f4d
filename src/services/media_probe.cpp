#include "services/media_probe.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "cloud/utf8.hpp"
#include "core/text.hpp"

namespace vistora {

namespace {

// One piece of "H:M:S" as a decimal number; 0 when it is not one.
double piece_value(std::string_view piece) {
  std::string text = trim_ws(piece);
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return v;
}

}  // namespace

double parse_media_duration(std::string_view diagnostics) {
  constexpr std::string_view kLabel = "Duration:";
  size_t at = diagnostics.find(kLabel);
  if (at == std::string_view::npos) return 0;
  std::string rest = trim_ws(diagnostics.substr(at + kLabel.size()));
  std::string_view stamp = rest;
  stamp = stamp.substr(0, stamp.find(','));

  const double scale[] = {3600, 60, 1};
  double total = 0;
  for (double unit : scale) {
    size_t colon = stamp.find(':');
    total += unit * piece_value(stamp.substr(0, colon));
    if (colon == std::string_view::npos) break;
    stamp = stamp.substr(colon + 1);
  }
  return total;
}

std::vector<std::optional<bool>> inputs_with_sound(std::string_view diagnostics, size_t count) {
  std::vector<std::optional<bool>> sound(count);
  // "Input #3, mov,…" opens the report of input 3, "  Stream #3:1…: Audio: …"
  // lists one of its streams.
  auto input_number = [&](std::string_view rest) -> std::optional<size_t> {
    size_t n = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc() || end == rest.data() || n >= count) return std::nullopt;
    return n;
  };
  size_t begin = 0;
  while (begin < diagnostics.size()) {
    size_t end = diagnostics.find('\n', begin);
    if (end == std::string_view::npos) end = diagnostics.size();
    std::string_view line = diagnostics.substr(begin, end - begin);
    begin = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line.starts_with("Input #")) {
      if (auto n = input_number(line.substr(7)); n && !sound[*n]) sound[*n] = false;
    } else if (line.starts_with("Stream #")) {
      if (auto n = input_number(line.substr(8)); n && line.find(": Audio:") != std::string_view::npos)
        sound[*n] = true;
    }
  }
  return sound;
}

double round_to_ms(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

Result<std::set<std::filesystem::path>> files_with_sound(const MediaTool& tool,
                                                         const std::vector<std::filesystem::path>& files,
                                                         std::string_view start_failure,
                                                         const std::function<void(size_t)>& on_asked) {
  // One run costs about as much as reading a few files' headers; a run reads
  // every header it is given before it ends, so a batch stays small.
  constexpr size_t kFilesPerRun = 32;
  const std::set<std::filesystem::path> distinct(files.begin(), files.end());
  const std::vector<std::filesystem::path> queue(distinct.begin(), distinct.end());
  std::set<std::filesystem::path> with_sound;
  size_t next = 0;
  while (next < queue.size()) {
    const size_t count = std::min(kFilesPerRun, queue.size() - next);
    std::vector<std::string> args{"-hide_banner", "-nostdin"};
    for (size_t i = 0; i < count; ++i) args.insert(args.end(), {"-i", repair_utf8(queue[next + i].string())});
    auto probe = TRY(tool.run(args, start_failure));
    // The tool stops at the first file it cannot read: that one counts as
    // holding sound, and the files after it go to the next run.
    const auto sound = inputs_with_sound(repair_utf8(probe.err), count);
    size_t answered = 0;
    while (answered < count && sound[answered]) {
      if (*sound[answered]) with_sound.insert(queue[next + answered]);
      ++answered;
    }
    if (answered < count) with_sound.insert(queue[next + answered++]);
    next += answered;
    if (on_asked) on_asked(next);
  }
  return with_sound;
}

Result<bool> media_has_sound(const MediaTool& tool, const std::filesystem::path& file, std::string_view start_failure) {
  return TRY(files_with_sound(tool, {file}, start_failure)).contains(file);
}

}  // namespace vistora
