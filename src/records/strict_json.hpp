#pragma once
// Strict one-pass reading of JSON documents straight into records described by
// field tables, without building a document tree first. Stricter than the input
// readers of fields.hpp: a field given twice is refused, integers must be written
// as integers within 64 bits (never -0), only space, tab, line feed and carriage
// return count as white space, and values of unknown keys are passed over at any
// depth without recursion.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace vistora::records {

// Why a document was refused, with the byte offset where reading stopped.
struct StrictFailure {
  std::string why;
  size_t offset = 0;
};

template <class T>
using Strict = Expected<T, StrictFailure>;
using StrictStatus = Expected<void, StrictFailure>;

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // True, consuming it, when `c` comes next after white space.
  bool take(char c);
  // True, consuming it, when the literal null comes next after white space.
  bool take_null();
  // True when nothing but white space is left.
  bool at_end();

  // A JSON string with its escapes decoded; an escaped surrogate without its
  // partner is refused.
  Strict<std::string> text();
  // A JSON number written without fraction or exponent, within the signed 64-bit range; -0 refused.
  Strict<int64_t> integer();
  // Any JSON number as the nearest double; one beyond the largest finite double refused.
  Strict<double> real();
  // Passes over one well-formed value of any kind and depth.
  StrictStatus skip_value();

  StrictFailure fail(std::string why) const { return {std::move(why), pos_}; }

 private:
  void skip_space();
  bool take_literal(std::string_view word);
  // Checks one JSON number's grammar from the current position; the end of it in `end`.
  StrictStatus scan_number(size_t& end, bool& whole);
  Strict<uint32_t> hex4();

  std::string_view text_;
  size_t pos_ = 0;
};

// What the strict reader knows of a record type: `name` ("struct PkTake") and
// `fields()`, its field table. Specialised by the code that reads such records.
template <class R>
struct StrictRecord;

template <class T>
struct StrictValue {
  static Strict<T> read(JsonCursor& in);
};
template <>
struct StrictValue<std::string> {
  static Strict<std::string> read(JsonCursor& in) { return in.text(); }
};
template <>
struct StrictValue<int64_t> {
  static Strict<int64_t> read(JsonCursor& in) { return in.integer(); }
};
template <>
struct StrictValue<double> {
  static Strict<double> read(JsonCursor& in) { return in.real(); }
};
template <class T>
struct StrictValue<std::optional<T>> {
  static Strict<std::optional<T>> read(JsonCursor& in) {
    if (in.take_null()) return std::optional<T>();
    return std::optional<T>(TRY(StrictValue<T>::read(in)));
  }
};
// A list: a JSON array of values, kept in document order.
template <class T>
struct StrictValue<std::vector<T>> {
  static Strict<std::vector<T>> read(JsonCursor& in) {
    if (!in.take('[')) return in.fail("invalid type, expected a sequence");
    std::vector<T> out;
    if (in.take(']')) return out;
    do {
      out.push_back(TRY(StrictValue<T>::read(in)));
    } while (in.take(','));
    if (!in.take(']')) return in.fail("expected `,` or `]`");
    return out;
  }
};

// The position of the field named exactly `key` (byte for byte), or the field
// count when the record names no such field.
template <class... F>
size_t field_index(std::string_view key, const std::tuple<F...>& fields) {
  size_t found = sizeof...(F);
  size_t i = 0;
  std::apply([&](const auto&... f) { ((found = found == sizeof...(F) && f.name == key ? i : found, ++i), ...); },
             fields);
  return found;
}

// Calls `read(field)` for the field at `index`; answers what it answers.
template <class... F, class Read>
StrictStatus read_field_at(const std::tuple<F...>& fields, size_t index, Read&& read) {
  StrictStatus result;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((I == index ? (void)(result = read(std::get<I>(fields))) : (void)0), ...);
  }
  (std::index_sequence_for<F...>{});
  return result;
}

// Reads one record at the cursor: a JSON object whose keys are matched exactly
// (unknown keys skipped, a field's key given twice refused, every non-optional
// field required), or a JSON array of exactly one value per field in table order.
template <class R, class... F>
Strict<R> read_strict_record(JsonCursor& in, std::string_view name, const std::tuple<F...>& fields) {
  constexpr size_t count = sizeof...(F);
  R out{};
  auto read_into = [&](const auto& f) -> StrictStatus {
    using T = std::remove_cvref_t<decltype(out.*f.member)>;
    out.*f.member = TRY(StrictValue<T>::read(in));
    return {};
  };
  auto wrong_length = [&](size_t got) {
    return in.fail("invalid length " + std::to_string(got) + ", expected " + std::string(name) + " with " +
                   std::to_string(count) + " elements");
  };

  if (in.take('[')) {
    for (size_t i = 0; i < count; ++i) {
      if (i > 0 && !in.take(',')) return wrong_length(i);
      TRY(read_field_at(fields, i, read_into));
    }
    if (!in.take(']')) return wrong_length(count + 1);
    return out;
  }
  if (!in.take('{')) return in.fail("invalid type, expected " + std::string(name));

  std::array<bool, count> seen{};
  if (!in.take('}')) {
    do {
      std::string key = TRY(in.text());
      if (!in.take(':')) return in.fail("expected `:`");
      size_t index = field_index(key, fields);
      if (index == count) {
        TRY(in.skip_value());
        continue;
      }
      if (seen[index]) return in.fail("duplicate field `" + key + "`");
      seen[index] = true;
      TRY(read_field_at(fields, index, read_into));
    } while (in.take(','));
    if (!in.take('}')) return in.fail("expected `,` or `}`");
  }

  std::optional<std::string_view> missing;
  size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((missing = !missing && !seen[i] && !is_optional<std::remove_cvref_t<decltype(out.*f.member)>>::value
                        ? std::optional(f.name)
                        : missing,
          ++i),
         ...);
      },
      fields);
  if (missing) return in.fail("missing field `" + std::string(*missing) + "`");
  return out;
}

template <class T>
Strict<T> StrictValue<T>::read(JsonCursor& in) {
  return read_strict_record<T>(in, StrictRecord<T>::name, StrictRecord<T>::fields());
}

// Reads `text` as exactly one record `R` (white space may surround it).
template <class R>
Strict<R> read_strict_document(std::string_view text) {
  JsonCursor in(text);
  R out = TRY(StrictValue<R>::read(in));
  if (!in.at_end()) return in.fail("trailing characters");
  return out;
}

}  // namespace vistora::records
