#include "services/media_probe.hpp"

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

std::optional<bool> has_audio_stream(std::string_view diagnostics) {
  bool any_stream = false;
  for (size_t at = diagnostics.find("Stream #"); at != std::string_view::npos;
       at = diagnostics.find("Stream #", at + 1)) {
    any_stream = true;
    std::string_view line = diagnostics.substr(at, diagnostics.find('\n', at) - at);
    if (line.find(": Audio:") != std::string_view::npos) return true;
  }
  if (!any_stream) return std::nullopt;
  return false;
}

double round_to_ms(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

Result<bool> media_has_sound(const MediaTool& tool, const std::filesystem::path& file, std::string_view start_failure) {
  auto probe = TRY(tool.run({"-i", file.string()}, start_failure));
  return has_audio_stream(repair_utf8(probe.err)).value_or(true);
}

}  // namespace vistora
