#include "render/graph_text.hpp"

#include <array>
#include <charconv>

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

}  // namespace vistora
