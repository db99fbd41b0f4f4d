/*
 * Turns a text clip into drawing steps in two stages. write_text_lines splits the text, has
 * line_runs cut each line by face and writes each run to a file; draw_text_lines then reads the
 * resulting WrittenText and appends one drawtext step per run. A step takes the cursor's label as
 * its input and leaves its own label there, so the steps form one chain. The graph holds only the
 * paths of the files, which must still exist when it is run.
 */
#include "render/text_overlay.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/text.hpp"
#include "render/clip_time.hpp"
#include "render/graph_text.hpp"

namespace vistora {

namespace {

// The trimmed, non-blank lines in order: "a\n\n b" gives "a" and "b". A last line without a line
// feed ends at the text's size, which puts `begin` one past it and stops the loop.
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
  // Refuses "" and ".", which pass the loop without a digit.
  return digit;
}

bool is_color_word(std::string_view s) {
  auto at = s.find('@');
  // Without an "@", `at` is npos and the word is the whole text.
  std::string_view word = s.substr(0, at);
  if (word.empty() || !std::all_of(word.begin(), word.end(), is_letter)) return false;
  return at == std::string_view::npos || is_opacity(s.substr(at + 1));
}

}  // namespace

Result<WrittenText> write_text_lines(const std::filesystem::path& folder, DrawText in, const FaceForChar& face_for) {
  WrittenText out{std::move(in), {}};
  const auto lines = kept_lines(out.in.text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The number counts kept lines, so dropped blank lines leave no gap in the names.
    const std::string name = out.in.stem + "_" + std::to_string(i);
    LineRuns runs = line_runs(lines[i], out.in.font_file, out.in.font_size, face_for);
    WrittenLine line{{}, runs.width, runs.height};
    for (size_t k = 0; k < runs.runs.size(); ++k) {
      const TextRun& run = runs.runs[k];
      auto file = folder / (runs.runs.size() == 1 ? name + ".txt" : name + "_" + std::to_string(k) + ".txt");
      TRY(write_tool_file(file, run.text, "the text of a title or subtitle"));
      line.runs.push_back({std::move(file), run.font, run.left, run.top});
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

size_t draw_text_lines(GraphCursor& cursor, const WrittenText& text, size_t counter) {
  const DrawText& in = text.in;
  // The index of the block's centre: 1 for three lines, which lie at -1, 0 and 1 line heights; 0.5
  // for two, which lie at -0.5 and 0.5.
  const double middle = (static_cast<double>(std::max<size_t>(text.lines.size(), 1)) - 1) * 0.5;
  // Measured from the middle, because the x expression below already centres the line: x = 0.5
  // adds nothing, x = 0.25 moves it left by a quarter of the frame's width.
  const double hx = unit(in.x) - 0.5;
  const double gy = unit(in.y);
  for (size_t i = 0; i < text.lines.size(); ++i) {
    const WrittenLine& line = text.lines[i];
    const double yoff = (static_cast<double>(i) - middle) * in.line_height;
    // One run is not enough: a line drawn wholly by another face is also a single run, yet it
    // carries a measure.
    const bool own_face = line.runs.size() == 1 && line.runs[0].font == in.font_file;
    for (const WrittenRun& run : line.runs) {
      // A line in the text's own face is placed by the filter's own measure;
      // a line of several faces by the measure taken when it was cut.
      const std::string x = own_face ? "(w-text_w)/2" : "(w-" + std::to_string(line.width) + ")/2+" + std::to_string(run.left);
      const std::string y = own_face ? "-text_h/2" : "-" + std::to_string(line.height) + "/2+" + std::to_string(run.top);
      // Labels must differ within one graph, so the caller passes the returned counter on to the
      // next clip.
      const std::string label = "txt" + std::to_string(counter);
      cursor.graph += "[" + cursor.label + "]drawtext=fontfile=" + graph_option_value(run.font.string()) +
                      ":textfile=" + graph_option_value(run.file.string()) + ":expansion=none:fontcolor=" + in.color +
                      ":fontsize=" + std::to_string(in.font_size) + ":borderw=" + std::to_string(in.border) +
                      ":bordercolor=black@0.9:x=" + x + "+w*" + fixed(hx, 4) + ":y=h*" + fixed(gy, 4) + "+(" +
                      fixed(yoff, 1) + ")" + y + ":enable='" +
                      enabled_on(frames_shown(in.start, in.end, in.fps), in.fps) + "'[" + label + "];";
      cursor.label = label;
      ++counter;
    }
  }
  return counter;
}

std::string overlay_color(std::string_view text) {
  const std::string c = trim_ws(text);
  // Only 7 or 9 characters fit, so a short form such as "#fff" falls through to white.
  if ((c.size() == 7 || c.size() == 9) && c[0] == '#' && std::all_of(c.begin() + 1, c.end(), is_hex))
    return "0x" + c.substr(1);
  if (is_color_word(c)) return c;
  return "white";
}

}  // namespace vistora
