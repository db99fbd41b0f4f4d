#pragma once
// How text becomes subtitle pieces: dialogue written on shots, and the cues of
// speech recognition cut to the lines that fit the frame. Counts are in
// characters (Unicode scalar values), never bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vistora {

// A shot's dialogue as subtitle pieces, in text order, none empty: each line
// loses a short speaker prefix ("张三：") and is cut after every sentence
// mark; a sentence longer than 22 characters is cut again at a comma from
// its 10th character on, or at 22 characters (the cut-off comma is dropped,
// and with it any space left before it).
std::vector<std::string> split_dialogue(std::string_view text);

// A recognized cue's text as pieces of one line, or two joined by a line feed:
// a line is cut when it reaches `limit` characters, a piece ends at
// punctuation once it holds 4 characters (the punctuation is dropped, then the
// piece trimmed), and runs of digits, Latin letters, "." and "%" are never cut
// apart. No piece is empty and no line blank.
std::vector<std::string> split_recognized_text(std::string_view text, size_t limit);

// The characters that fit on one subtitle line of the project's frame: 15 for
// portrait (any aspect but "16:9" and "1:1"), 47 for "16:9", 26 for "1:1".
size_t max_line_chars(std::string_view aspect_ratio);

// The weight of a piece when a span is shared among pieces: its characters
// other than line feeds, at least 1.
size_t piece_weight(std::string_view piece);

}  // namespace vistora
