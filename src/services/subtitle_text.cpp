/*
 * Cuts text into subtitle pieces by counting characters, so text is decoded to UTF-32 first and
 * encoded again as a piece is stored. split_dialogue works line by line, cuts at sentence marks
 * and passes each sentence to cut_long_sentence. split_recognized_text walks a whole cue and hands
 * its lines to PieceSink, which pairs them. The remaining functions give the length of a line and
 * the weight of a piece.
 */
#include "services/subtitle_text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cloud/utf8.hpp"
#include "render/render_plan.hpp"

namespace vistora {

namespace {

// The characters of valid UTF-8 text.
std::u32string decode(std::string_view text) {
  // The loop takes each length from the lead byte and reads that many bytes unchecked, so it
  // depends on the text being well-formed by now.
  std::string valid = repair_utf8(text);
  std::u32string out;
  for (size_t i = 0; i < valid.size();) {
    auto b = static_cast<unsigned char>(valid[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte gives its low bits and each following byte adds six more: E8 A7 92 builds up
    // as 0x8, 0x227, 0x89D2.
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

std::string encode(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The Unicode White_Space set.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

std::u32string trim(std::u32string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return std::u32string(s.substr(b, e - b));
}

// `s` trimmed, without its trailing characters of `set`, and trimmed again so
// no space that stood before the dropped punctuation is left at the end.
std::u32string trim_dropping(std::u32string_view s, std::u32string_view set) {
  std::u32string piece = trim(s);
  while (!piece.empty() && one_of(piece.back(), set)) piece.pop_back();
  return trim(piece);
}

// Dialogue.
constexpr std::u32string_view kSentenceEnds = U"!?…。！？";
constexpr std::u32string_view kCommas = U",;、，；";
constexpr std::u32string_view kNotInSpeaker = U" ,。！，？";
constexpr size_t kLongestSpeaker = 6;
constexpr size_t kLongestPiece = 22;
constexpr size_t kShortestCommaPiece = 10;

// The line without a leading speaker name and its colon.
std::u32string_view without_speaker(std::u32string_view line) {
  size_t colon = line.find_first_of(U":：");
  // The colon's index is the length of the name, so six characters still count as a speaker and
  // seven do not.
  if (colon == std::u32string_view::npos || colon > kLongestSpeaker) return line;
  // A space or punctuation before the colon marks ordinary speech: "好，他说：" is left whole.
  for (char32_t c : line.substr(0, colon))
    if (one_of(c, kNotInSpeaker)) return line;
  return line.substr(colon + 1);
}

void cut_long_sentence(const std::u32string& sentence, std::vector<std::string>& pieces) {
  if (sentence.size() <= kLongestPiece) {
    pieces.push_back(encode(sentence));
    return;
  }
  std::u32string buf;
  for (char32_t c : sentence) {
    buf.push_back(c);
    // The size includes the comma itself, so nine characters and a comma are enough for a cut,
    // while an earlier comma stays inside the piece. The buffer grows by one and is cleared at
    // each cut, so testing for equality with the longest length cannot miss it.
    if ((one_of(c, kCommas) && buf.size() >= kShortestCommaPiece) || buf.size() == kLongestPiece) {
      std::u32string piece = trim_dropping(buf, kCommas);
      if (!piece.empty()) pieces.push_back(encode(piece));
      buf.clear();
    }
  }
  // Only spaces are trimmed here, so the closing sentence mark stays on the last piece.
  std::u32string rest = trim(buf);
  if (!rest.empty()) pieces.push_back(encode(rest));
}

// Recognized text.
constexpr std::u32string_view kPunctuation = U"!,:;?…、。！，：；？";

// "." and "%" belong to runs so that "3.5%" holds together. As "." is not in kPunctuation either,
// a full stop in Latin text does not end a piece.
bool in_run(char32_t c) {
  return c == '.' || c == '%' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::u32string trim_subtitle_piece(std::u32string_view s) { return trim_dropping(s, kPunctuation); }

// Collects pieces, holding a first line until its second arrives. An empty
// line (a run of spaces cut for length) is no line: it never starts or ends a
// piece.
class PieceSink {
 public:
  // Ends the current piece: a held line goes out alone when `piece` is empty, otherwise with
  // `piece` as its second line. Nothing is held afterwards.
  void flush(const std::u32string& piece) {
    if (pending_) {
      pieces_.push_back(piece.empty() ? encode(*pending_) : encode(*pending_ + U"\n" + piece));
      pending_.reset();
    } else if (!piece.empty()) {
      pieces_.push_back(encode(piece));
    }
  }
  // The second of two lines completes a piece at once, without waiting for punctuation.
  void line(std::u32string line) {
    if (line.empty()) return;
    if (!pending_) {
      pending_ = std::move(line);
      return;
    }
    pieces_.push_back(encode(*pending_ + U"\n" + line));
    pending_.reset();
  }
  // A line still held is not part of the result, so flush must be called first.
  std::vector<std::string> take() { return std::move(pieces_); }

 private:
  std::optional<std::u32string> pending_;
  std::vector<std::string> pieces_;
};

}  // namespace

std::vector<std::string> split_dialogue(std::string_view text) {
  std::vector<std::string> pieces;
  std::u32string all = decode(text);
  std::u32string_view rest = all;
  for (bool more = true; more;) {
    size_t nl = rest.find(U'\n');
    more = nl != std::u32string_view::npos;
    std::u32string line = trim(without_speaker(rest.substr(0, nl)));
    if (more) rest = rest.substr(nl + 1);

    std::u32string buf;
    for (char32_t c : line) {
      buf.push_back(c);
      if (!one_of(c, kSentenceEnds)) continue;
      std::u32string sentence = trim(buf);
      if (!sentence.empty()) cut_long_sentence(sentence, pieces);
      buf.clear();
    }
    // Text after the last sentence mark is a sentence too; a line without any mark is handled
    // entirely here.
    std::u32string sentence = trim(buf);
    if (!sentence.empty()) cut_long_sentence(sentence, pieces);
  }
  return pieces;
}

std::vector<std::string> split_recognized_text(std::string_view text, size_t limit) {
  std::u32string chars = decode(text);
  // Line feeds go before any counting, because in the result a line feed separates the two lines
  // of a piece.
  std::erase(chars, U'\n');
  PieceSink sink;
  std::u32string buf;
  for (size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    buf.push_back(c);
    // No cut is considered between two run characters, so a line can grow past the limit: with a
    // limit of 4, "abcdef" stays one line of six. This is why the length test below uses >= and
    // not equality.
    if (in_run(c) && i + 1 < chars.size() && in_run(chars[i + 1])) continue;
    // Punctuation that comes too early stays in the buffer: after "好，" the text simply runs on,
    // and the comma is kept because only trailing marks are trimmed.
    if (buf.size() >= 4 && one_of(c, kPunctuation)) {
      sink.flush(trim_subtitle_piece(buf));
      buf.clear();
    } else if (buf.size() >= limit) {
      sink.line(trim_subtitle_piece(buf));
      buf.clear();
    }
  }
  // Called even when the buffer is empty, since a first line may still be held in the sink.
  sink.flush(trim_subtitle_piece(buf));
  return sink.take();
}

size_t max_line_chars(std::string_view aspect_ratio) {
  FrameSize frame = export_frame_size(720, aspect_ratio);
  // Divides the usable width by the size of one character: a frame of 1280 by 720 gives 1100.8 /
  // 23.04, about 47.8, so 47.
  double fit = std::floor(frame.width * 0.86 / (frame.height * 0.032));
  return static_cast<size_t>(std::clamp(fit, 8.0, 48.0));
}

size_t piece_weight(std::string_view piece) {
  std::u32string chars = decode(piece);
  // The floor of 1 keeps the sum of weights above zero for any list with at least one piece.
  return std::max<size_t>(chars.size() - std::count(chars.begin(), chars.end(), U'\n'), 1);
}

}  // namespace vistora
