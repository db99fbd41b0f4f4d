#include "render/graph_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>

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

int64_t bounded_round(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return lo;
  const double r = std::round(v);
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(r);
}

Status write_graph_file(const std::filesystem::path& file, const std::string& graph) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << graph;
  out.close();
  if (out.fail()) return app_err_io("cannot write the filter graph to " + file.string());
  return {};
}

}  // namespace vistora
