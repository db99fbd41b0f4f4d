#include "render/graph_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vistora {

std::string fixed(double v, int digits) {
  std::array<char, 400> buf;  // the largest double has 309 integer digits
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, digits);
  if (ec != std::errc()) return "0";
  return std::string(buf.data(), end);
}

std::string graph_option_value(std::string_view value) {
  // The option parser unescapes one layer ("\:" is a colon); the graph parser,
  // which runs first, keeps everything between quotes as it is except a quote,
  // so a quote of the option layer is written outside the graph quotes.
  std::string out = "'";
  for (char c : value) {
    switch (c) {
      case ':':
      case '\\':
        out += '\\';
        out += c;
        break;
      case '\'':
        out += "\\'\\''";
        break;
      default:
        out += c;
    }
  }
  out += '\'';
  return out;
}

std::string shifted_pts(std::string_view filter, double seconds) {
  if (!(std::fabs(seconds) >= 0.5e-6)) return "";  // nothing to the microsecond, or NaN
  return std::string(filter) + (seconds > 0 ? "=PTS-" : "=PTS+") + fixed(std::fabs(seconds), 6) + "/TB,";
}

int64_t bounded_round(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return lo;
  const double r = std::round(v);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(r);
}

Status write_tool_file(const std::filesystem::path& file, std::string_view text, std::string_view what) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  int error = errno;
  if (out && std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written)
    return app_err_io("cannot write " + std::string(what) + " to " + file.string() + ": " + std::strerror(error));
  return {};
}

Status write_graph_file(const std::filesystem::path& file, const std::string& graph) {
  return write_tool_file(file, graph, "the filter graph");
}

}  // namespace vistora
