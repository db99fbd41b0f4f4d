/*
 * Reads JSON from left to right through one cursor, `pos_`, which moves forward and never back.
 * The readers skip white space first; `integer` and `real` then let `scan_number` check the
 * grammar ahead of the cursor before they convert anything. A failure carries the offset reached
 * so far and does not rewind, so it ends the reading of the document. `take` and `take_null`
 * differ: on a mismatch they consume white space alone, so callers can try one token after
 * another.
 */
#include "records/strict_json.hpp"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "cloud/utf8.hpp"

namespace vistora::records {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Numbers are read the same whatever locale the process runs under.
locale_t c_locale() {
  // Made on the first call and kept for the life of the process, so reading a number does not pay
  // for a new locale.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

}  // namespace

void JsonCursor::skip_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

bool JsonCursor::take(char c) {
  skip_space();
  if (pos_ < text_.size() && text_[pos_] == c) {
    ++pos_;
    return true;
  }
  return false;
}

// Skips no white space and does not look at what follows the word: "nullx" matches "null" and
// leaves the "x" for the next reader to refuse.
bool JsonCursor::take_literal(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool JsonCursor::take_null() {
  skip_space();
  return take_literal("null");
}

bool JsonCursor::at_end() {
  skip_space();
  return pos_ == text_.size();
}

Strict<uint32_t> JsonCursor::hex4() {
  // `pos_` never passes the end of the text, so the subtraction cannot wrap.
  if (text_.size() - pos_ < 4) return fail("text cut short in an escape");
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[pos_++];
    v <<= 4;
    if (is_digit(c))
      v |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<uint32_t>(c - 'A' + 10);
    else
      return fail("invalid escape");
  }
  return v;
}

Strict<std::string> JsonCursor::text() {
  if (!take('"')) return fail("invalid type, expected a string");
  std::string out;
  for (;;) {
    size_t run = pos_;
    // Plain bytes are copied as one run up to a quote, a backslash or a control character. The
    // cast keeps bytes from 0x80 up, which may be negative as `char`, from being taken for control
    // characters.
    while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
           static_cast<unsigned char>(text_[run]) >= 0x20)
      ++run;
    out.append(text_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= text_.size()) return fail("text cut short in a string");
    char c = text_[pos_++];
    if (c == '"') return out;
    if (c != '\\') return fail("control character in a string");
    if (pos_ >= text_.size()) return fail("text cut short in an escape");
    switch (char e = text_[pos_++]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        uint32_t cp = TRY(hex4());
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // `take_literal` and not `take`, since white space between the two halves would be part
          // of the string.
          if (!take_literal("\\u")) return fail("high surrogate without its partner");
          uint32_t low = TRY(hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail("high surrogate without its partner");
          // Each half gives ten bits: D83D and DE00 make 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        (void)e;
        return fail("invalid escape");
    }
  }
}

// Leaves `pos_` at the number's start, so the caller must move it to `end`, and failures here are
// reported at that start. `whole` turns false on a fraction or an exponent, even where the value
// is integral, as in 1e3. "-0" passes; `integer` refuses it later while `real` accepts it.
StrictStatus JsonCursor::scan_number(size_t& end, bool& whole) {
  size_t p = pos_;
  auto digits = [&] {
    size_t from = p;
    while (p < text_.size() && is_digit(text_[p])) ++p;
    return p - from;
  };
  if (p < text_.size() && text_[p] == '-') ++p;
  if (p >= text_.size() || !is_digit(text_[p])) return fail("expected a number");
  if (text_[p] == '0') {
    ++p;
    if (p < text_.size() && is_digit(text_[p])) return fail("number with a leading zero");
  } else {
    digits();
  }
  whole = true;
  if (p < text_.size() && text_[p] == '.') {
    ++p;
    whole = false;
    if (digits() == 0) return fail("expected digits after the decimal point");
  }
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    ++p;
    whole = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (digits() == 0) return fail("expected digits in the exponent");
  }
  end = p;
  return {};
}

Strict<int64_t> JsonCursor::integer() {
  skip_space();
  size_t end = 0;
  bool whole = false;
  TRY(scan_number(end, whole));
  if (!whole) return fail("invalid type: floating point, expected i64");
  bool negative = text_[pos_] == '-';
  uint64_t magnitude = 0;
  // 2^63, one more than the largest int64_t, because the magnitude of the smallest one must fit
  // too.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  for (size_t p = pos_ + (negative ? 1 : 0); p < end; ++p) {
    uint64_t digit = static_cast<uint64_t>(text_[p] - '0');
    // Tested before multiplying, so the magnitude never exceeds `kLimit`. After 922337203685477580
    // a final 8 passes, as (kLimit - 8) / 10 is that same number; a final 9 gives one less and is
    // refused.
    if (magnitude > (kLimit - digit) / 10) return fail("integer out of range for i64");
    magnitude = magnitude * 10 + digit;
  }
  if (negative && magnitude == 0) return fail("-0 is not an integer");
  if (!negative && magnitude == kLimit) return fail("integer out of range for i64");
  pos_ = end;
  if (!negative) return static_cast<int64_t>(magnitude);
  // The smallest value is returned by name, since its magnitude has no positive int64_t to negate.
  return magnitude == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

Strict<double> JsonCursor::real() {
  skip_space();
  size_t end = 0;
  bool whole = false;
  TRY(scan_number(end, whole));
  // strtod needs a terminating null, which a view into the document does not have.
  std::string digits(text_.substr(pos_, end - pos_));
  errno = 0;
  double v = strtod_l(digits.c_str(), nullptr, c_locale());
  // ERANGE is also set for results too small for a double, so the infinity test lets those
  // through: 1e-400 is accepted as a value at or near zero. `errno` is cleared beforehand because
  // a successful call leaves an old value in place.
  if (errno == ERANGE && std::isinf(v)) return fail("number out of range for f64");
  pos_ = end;
  return v;
}

// Nesting costs one byte in `open` per level instead of a stack frame. In {"a":[1,2]} the brace
// and the bracket push their closers, the comma after 1 leads back for another value, and after 2
// the inner loop pops both. Keys are checked as strings but not compared, so duplicates inside a
// skipped value pass.
StrictStatus JsonCursor::skip_value() {
  std::vector<char> open;  // the closing bracket of each open array or object
  for (;;) {
    // A value is expected here.
    skip_space();
    if (pos_ >= text_.size()) return fail("text cut short");
    char c = text_[pos_];
    if (c == '{' || c == '[') {
      ++pos_;
      open.push_back(c == '{' ? '}' : ']');
      // An empty container is complete at once and goes on to the part after a value. This is the
      // one place where a closer may follow an opener, so a trailing comma as in [1,] is refused.
      if (take(open.back())) {
        open.pop_back();
      } else if (c == '{') {
        TRY(text());
        if (!take(':')) return fail("expected `:`");
        continue;
      } else {
        continue;
      }
    } else if (c == '"') {
      TRY(text());
    } else if (c == '-' || is_digit(c)) {
      size_t end = 0;
      bool whole = false;
      TRY(scan_number(end, whole));
      pos_ = end;
    } else if (!take_literal("true") && !take_literal("false") && !take_literal("null")) {
      return fail("expected a value");
    }

    // After a value: close as many containers as end here, or go on to the next element.
    for (;;) {
      // Tested before the comma, which at this point belongs to the caller's own object or array
      // and must be left for it.
      if (open.empty()) return {};
      if (take(',')) {
        if (open.back() == '}') {
          TRY(text());
          if (!take(':')) return fail("expected `:`");
        }
        break;
      }
      if (!take(open.back())) return fail(std::string("expected `,` or `") + open.back() + "`");
      open.pop_back();
    }
  }
}

}  // namespace vistora::records
