#include "render/text_overlay.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <vector>

#include "core/text.hpp"
#include "render/graph_text.hpp"

namespace vistora {

namespace {

std::vector<std::string> kept_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim_ws(text.substr(begin, end - begin));
    if (!line.empty()) lines.push_back(std::move(line));
    begin = end + 1;
  }
  return lines;
}

bool write_line(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << line;
  out.close();
  return !out.fail();
}

// `v` limited to 0 … 1; a NaN gives 0.
double unit(double v) { return std::fmin(std::fmax(v, 0.0), 1.0); }

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "0.5", ".5", "1": digits with at most one dot, at least one digit.
bool is_opacity(std::string_view s) {
  bool digit = false, dot = false;
  for (char c : s) {
    if (is_digit(c)) digit = true;
    else if (c == '.' && !dot) dot = true;
    else return false;
  }
  return digit;
}

bool is_color_word(std::string_view s) {
  auto at = s.find('@');
  std::string_view word = s.substr(0, at);
  if (word.empty() || !std::all_of(word.begin(), word.end(), is_letter)) return false;
  return at == std::string_view::npos || is_opacity(s.substr(at + 1));
}

}  // namespace

Result<WrittenText> write_text_lines(const std::filesystem::path& folder, DrawText in) {
  WrittenText out{std::move(in), {}};
  const auto lines = kept_lines(out.in.text);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto file = folder / (out.in.stem + "_" + std::to_string(i) + ".txt");
    if (!write_line(file, lines[i]))
      return app_err_io("cannot write the text of a title or subtitle to " + file.string());
    out.files.push_back(std::move(file));
  }
  return out;
}

size_t draw_text_lines(GraphCursor& cursor, const WrittenText& text, size_t counter) {
  const DrawText& in = text.in;
  const double middle = (static_cast<double>(std::max<size_t>(text.files.size(), 1)) - 1) * 0.5;
  const double hx = unit(in.x) - 0.5;
  const double gy = unit(in.y);
  for (size_t i = 0; i < text.files.size(); ++i) {
    const double yoff = (static_cast<double>(i) - middle) * in.line_height;
    const std::string label = "txt" + std::to_string(counter);
    cursor.graph += "[" + cursor.label + "]drawtext=fontfile=" + graph_option_value(in.font_file.string()) +
                    ":textfile=" + graph_option_value(text.files[i].string()) + ":expansion=none:fontcolor=" +
                    in.color + ":fontsize=" + std::to_string(in.font_size) + ":borderw=" + std::to_string(in.border) +
                    ":bordercolor=black@0.9:x=(w-text_w)/2+w*" + fixed(hx, 4) + ":y=h*" + fixed(gy, 4) + "+(" +
                    fixed(yoff, 1) + ")-text_h/2:enable='between(t," + fixed(in.start, 3) + "," +
                    fixed(in.end, 3) + ")'[" + label + "];";
    cursor.label = label;
    ++counter;
  }
  return counter;
}

std::string overlay_color(std::string_view text) {
  const std::string c = trim_ws(text);
  if ((c.size() == 7 || c.size() == 9) && c[0] == '#' && std::all_of(c.begin() + 1, c.end(), is_hex))
    return "0x" + c.substr(1);
  if (is_color_word(c)) return c;
  return "white";
}

}  // namespace vistora
