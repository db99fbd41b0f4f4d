#pragma once
// A record is a table of fields: each names a member, its JSON key and result
// column, and how an absent value is treated. From one table come the record's
// row reader, its JSON writer and its input reader, so every record follows the
// same reading and writing rules.
#include <concepts>
#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/sqlite.hpp"

// The mechanism lives in `vistora::records`; the records themselves are plain
// structs in `vistora`.
namespace vistora::records {

// An input reader's answer: the record, or a human-readable reason such as
// "invalid type: string \"2\", expected i64".
template <class T>
using Decoded = Expected<T, std::string>;

template <class R, class T>
struct Field {
  std::string_view name;
  T R::*member = nullptr;
  // Row reading: a result row without this column gives the empty value.
  bool column_may_be_missing = false;
  // Input reading: the value of an absent key; a null value never takes it.
  std::optional<T> when_absent;

  Field may_be_missing() const {
    Field f = *this;
    f.column_may_be_missing = true;
    return f;
  }
  Field or_absent(T value) const {
    Field f = *this;
    f.when_absent = std::move(value);
    return f;
  }
};

template <class R, class T>
Field<R, T> field(std::string_view name, T R::*member) {
  Field<R, T> f;
  f.name = name;
  f.member = member;
  return f;
}

// How an input record names itself in the reader's messages ("struct ClipInput")
// and how few elements its array form may hold; the most is its field count.
struct InputShape {
  std::string_view name;
  size_t min_elements;
  // A missing key or position keeps the field's empty value instead of failing.
  bool missing_is_empty = false;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// ---- Row reading ----------------------------------------------------------
// Strict storage classes: text only from TEXT, integers only from INTEGER, floats
// only from REAL. NULL reads as "" or 0, and as absent for an optional field.

Result<std::string> read_column(const Stmt& row, int i, std::type_identity<std::string>);
Result<int64_t> read_column(const Stmt& row, int i, std::type_identity<int64_t>);
Result<double> read_column(const Stmt& row, int i, std::type_identity<double>);

template <class T>
Result<std::optional<T>> read_column(const Stmt& row, int i, std::type_identity<std::optional<T>>) {
  if (row.is_null(i)) return std::optional<T>();
  return std::optional<T>(TRY(read_column(row, i, std::type_identity<T>{})));
}

AppError missing_column(std::string_view name);

template <class... F>
std::vector<std::string_view> field_names(const std::tuple<F...>& fields) {
  return std::apply([](const auto&... f) { return std::vector<std::string_view>{f.name...}; }, fields);
}

// Reads `R` from the current row of `row`, each field from the column of its
// name (found once per statement, not per row). Fails with E_DB on a missing
// column or a value of another storage class.
template <class R, class... F>
Result<R> read_row(const Stmt& row, const std::tuple<F...>& fields) {
  const auto names =
      std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(F)>{f.name...}; }, fields);
  const std::vector<int>& positions = row.column_positions(&fields, names);
  R out{};
  std::optional<AppError> failure;
  size_t next = 0;
  auto read_one = [&](const auto& f) {
    int index = positions[next++];
    if (index < 0) {
      if (f.column_may_be_missing) return true;
      failure = missing_column(f.name);
      return false;
    }
    using T = std::remove_cvref_t<decltype(out.*f.member)>;
    auto value = read_column(row, index, std::type_identity<T>{});
    if (!value.ok()) {
      failure = std::move(value).error();
      return false;
    }
    out.*f.member = std::move(value).value();
    return true;
  };
  std::apply([&](const auto&... f) { (read_one(f) && ...); }, fields);
  if (failure) return *failure;
  return out;
}

// ---- Row writing ----------------------------------------------------------

// "INSERT OR REPLACE INTO <table> (<every field's column>) VALUES (?,…)".
template <class... F>
std::string replace_row_sql(std::string_view table, const std::tuple<F...>& fields) {
  std::string columns, marks;
  std::apply(
      [&](const auto&... f) {
        ((columns += (columns.empty() ? "" : ","), columns += f.name, marks += (marks.empty() ? "?" : ",?")), ...);
      },
      fields);
  return "INSERT OR REPLACE INTO " + std::string(table) + " (" + columns + ") VALUES (" + marks + ")";
}

// Writes `rec` as one whole row of `table`, every field into the column of its
// name (null for an absent optional), replacing a row with the same key. Fails
// with E_DB as the database refuses it; nothing is written then.
template <class R, class... F>
Status replace_row(Conn& conn, std::string_view table, const R& rec, const std::tuple<F...>& fields) {
  auto st = TRY(conn.prepare(replace_row_sql(table, fields)));
  std::apply([&](const auto&... f) { st.bind_all(rec.*f.member...); }, fields);
  return st.run();
}

// ---- JSON writing ---------------------------------------------------------
// Keys in field order; an absent optional is null, never left out; numbers keep
// their kind, so a float always shows a fraction (5.0) and a non-finite one is null.

template <class T>
Json json_value_of(T&& v) {
  using V = std::remove_cvref_t<T>;
  if constexpr (is_optional<V>::value) {
    return v ? json_value_of(*std::forward<T>(v)) : Json(nullptr);
  } else if constexpr (is_vector<V>::value) {
    Json list = Json::array();
    for (const auto& e : v) list.push_back(json_value_of(e));
    return list;
  } else if constexpr (requires { v.to_json(); }) {
    return v.to_json();
  } else {
    return Json(std::forward<T>(v));
  }
}

// Appends the fields of `rec` to the object `out`, keys in table order.
template <class R, class... F>
void write_fields(Json& out, const R& rec, const std::tuple<F...>& fields) {
  std::apply([&](const auto&... f) { ((out[std::string(f.name)] = json_value_of(rec.*f.member)), ...); },
             fields);
}

// The object of `rec`'s fields, keys in table order; a record given as an
// rvalue has its texts moved into the object rather than copied.
template <class R, class... F>
Json write_object(R&& rec, const std::tuple<F...>& fields) {
  Json out = Json::object();
  // The names of one table are distinct, so members are appended without a search.
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(sizeof...(F));
  auto value_of = [&](const auto& f) {
    if constexpr (std::is_rvalue_reference_v<R&&>) return json_value_of(std::move(rec.*f.member));
    else return json_value_of(rec.*f.member);
  };
  std::apply([&](const auto&... f) { (members.emplace_back(std::string(f.name), value_of(f)), ...); }, fields);
  return out;
}

// ---- Input reading --------------------------------------------------------

// "invalid type: <what v is>, expected <expected>".
std::string invalid_type(const Json& v, std::string_view expected);

Decoded<std::string> decode_value(const Json& v, std::type_identity<std::string>);
Decoded<int64_t> decode_value(const Json& v, std::type_identity<int64_t>);
Decoded<double> decode_value(const Json& v, std::type_identity<double>);
Decoded<bool> decode_value(const Json& v, std::type_identity<bool>);
Decoded<std::vector<std::string>> decode_value(const Json& v, std::type_identity<std::vector<std::string>>);
// Any JSON value other than null, kept as it is.
Decoded<Json> decode_value(const Json& v, std::type_identity<Json>);

template <class T>
Decoded<std::optional<T>> decode_value(const Json& v, std::type_identity<std::optional<T>>) {
  if (v.is_null()) return std::optional<T>();
  auto inner = decode_value(v, std::type_identity<T>{});
  if (!inner.ok()) return unexpected(std::move(inner).error());
  return std::optional<T>(std::move(inner).value());
}

// A list of records that read themselves from one JSON value each; anything
// but an array, or any element refused, refuses the list.
template <class T>
  requires requires(const Json& v) {
    { T::from_json_value(v) } -> std::same_as<Decoded<T>>;
  }
Decoded<std::vector<T>> decode_value(const Json& v, std::type_identity<std::vector<T>>) {
  if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  for (const auto& e : v) {
    auto record = T::from_json_value(e);
    if (!record.ok()) return unexpected(std::move(record).error());
    out.push_back(std::move(record).value());
  }
  return out;
}

std::string missing_field(std::string_view name);
std::string wrong_length(size_t got, const InputShape& shape, size_t most);

// Reads `R` from a JSON object by exact key (unknown keys ignored) or from an
// array of its fields in order. An optional field takes absent and null alike as
// not given; `when_absent` applies to an absent key only; any other field must be there.
template <class R, class... F>
Decoded<R> read_input(const Json& v, const InputShape& shape, const std::tuple<F...>& fields) {
  constexpr size_t most = sizeof...(F);
  if (v.is_array() && (v.size() < shape.min_elements || v.size() > most))
    return unexpected(wrong_length(v.size(), shape, most));
  if (!v.is_array() && !v.is_object()) return unexpected(invalid_type(v, shape.name));

  R out{};
  std::optional<std::string> failure;
  size_t position = 0;
  auto read_one = [&](const auto& f) {
    using T = std::remove_cvref_t<decltype(out.*f.member)>;
    const Json* given = nullptr;
    if (v.is_array()) {
      if (position < v.size()) given = &v[position];
      ++position;
    } else if (auto it = v.find(std::string(f.name)); it != v.end()) {
      given = &*it;
    }
    if (!given) {
      if constexpr (is_optional<T>::value) return true;
      if (f.when_absent) {
        out.*f.member = *f.when_absent;
        return true;
      }
      if (shape.missing_is_empty) return true;
      failure = missing_field(f.name);
      return false;
    }
    auto value = decode_value(*given, std::type_identity<T>{});
    if (!value.ok()) {
      failure = std::move(value).error();
      return false;
    }
    out.*f.member = std::move(value).value();
    return true;
  };
  std::apply([&](const auto&... f) { (read_one(f) && ...); }, fields);
  if (failure) return unexpected(std::move(*failure));
  return out;
}

// Reads a record that a language model proposed: as `read_input`, from an
// object or an array of at most all its fields, but any field may be missing
// and then keeps its empty value. Every value given must have the field's type.
template <class R, class... F>
Decoded<R> read_proposed(const Json& v, std::string_view name, const std::tuple<F...>& fields) {
  return read_input<R>(v, {name, 0, true}, fields);
}

// Parses `text` as exactly one JSON value (white space may follow), refusing an
// object at nesting `depth` (1 is the top-level value) that gives one of `names`
// twice: "duplicate field `prompt`". Keys not in `names` may repeat.
Decoded<Json> parse_without_duplicates(std::string_view text, int depth, const std::vector<std::string_view>& names);

}  // namespace vistora::records
