/*
 * Converts single SQLite columns and JSON values into member types and words the reasons for
 * refusing them. The templates `read_row` and `read_input` walk a field table and choose an
 * overload here by the member's type, passed as an empty `std::type_identity` tag. Failures are
 * returned as values, an `AppError` for rows and a text for JSON, and the walk stops at the first
 * one. `parse_without_duplicates` does its check earlier, while the text is still being parsed.
 */
#include "records/fields.hpp"

#include <algorithm>
#include <limits>

namespace vistora::records {

namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// The one way a present value fails: stored under another storage class.
AppError wrong_storage_class(const Stmt& row, int i) {
  return app_err_db("Invalid column type " + std::string(storage_class_name(row.column_type(i))) +
                    " at index: " + std::to_string(i) + ", name: " + std::string(row.column_name(i)));
}

}  // namespace

AppError missing_column(std::string_view name) {
  return app_err_db("Invalid column name: " + std::string(name));
}

// An optional field does not reach the null case: its template overload tests for null first and
// returns an absent value.
Result<std::string> read_column(const Stmt& row, int i, std::type_identity<std::string>) {
  switch (row.column_type(i)) {
    case SQLITE_NULL: return std::string();
    case SQLITE_TEXT: return row.text(i);
    default: return wrong_storage_class(row, i);
  }
}

Result<int64_t> read_column(const Stmt& row, int i, std::type_identity<int64_t>) {
  switch (row.column_type(i)) {
    case SQLITE_NULL: return int64_t{0};
    // No conversion takes place: a REAL 3.0 or a TEXT "3" is refused rather than turned into 3.
    case SQLITE_INTEGER: return row.int64(i);
    default: return wrong_storage_class(row, i);
  }
}

Result<double> read_column(const Stmt& row, int i, std::type_identity<double>) {
  switch (row.column_type(i)) {
    case SQLITE_NULL: return 0.0;
    // An INTEGER value is refused, not widened. A column declared REAL still works for whole
    // numbers, because SQLite hands those back as floats.
    case SQLITE_FLOAT: return row.real(i);
    default: return wrong_storage_class(row, i);
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  std::string what;
  switch (v.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
    // Dumping the value adds quotes and escapes, so the text 2 shows as string "2" and cannot be
    // mistaken for the integer `2`.
    case Json::value_t::string: what = "string " + json_dump(v); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: what = "integer `" + json_dump(v) + "`"; break;
    case Json::value_t::number_float: what = "floating point `" + json_dump(v) + "`"; break;
    case Json::value_t::array: what = "sequence"; break;
    default: what = "map"; break;
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

Decoded<std::string> decode_value(const Json& v, std::type_identity<std::string>) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Decoded<int64_t> decode_value(const Json& v, std::type_identity<int64_t>) {
  // The parser keeps non-negative integers unsigned; above the signed range they are refused.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return unexpected("invalid value: integer `" + json_dump(v) + "`, expected i64");
  // Also true for unsigned numbers, so the range test above must come first, or the conversion
  // below could change the value. 9223372036854775807 passes, 9223372036854775808 is refused
  // above, and 5.0 is refused here as a floating point.
  if (!v.is_number_integer()) return unexpected(invalid_type(v, "i64"));
  return v.get<int64_t>();
}

Decoded<double> decode_value(const Json& v, std::type_identity<double>) {
  // Unlike the column reader, this takes integers too: 5 becomes 5.0, and integers beyond 2^53 may
  // be rounded.
  if (!v.is_number()) return unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

Decoded<bool> decode_value(const Json& v, std::type_identity<bool>) {
  if (!v.is_boolean()) return unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Decoded<std::vector<std::string>> decode_value(const Json& v, std::type_identity<std::vector<std::string>>) {
  if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto text = decode_value(e, std::type_identity<std::string>{});
    if (!text.ok()) return unexpected(std::move(text).error());
    out.push_back(std::move(text).value());
  }
  return out;
}

Decoded<Json> decode_value(const Json& v, std::type_identity<Json>) {
  // For an optional JSON field null means absent and is handled before this call; here it would be
  // a given value, and is refused.
  if (v.is_null()) return unexpected(invalid_type(v, "any value"));
  return v;
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string wrong_length(size_t got, const InputShape& shape, size_t most) {
  // For `AssetCreate`, 11 elements give this message and 3 give "invalid length 3, expected struct
  // AssetCreate with 10 elements". The second form names the full count even where fewer would do,
  // as for an empty `RefEntry` array.
  if (got > most) return "invalid length " + std::to_string(got) + ", expected fewer elements in array";
  return "invalid length " + std::to_string(got) + ", expected " + std::string(shape.name) + " with " +
         std::to_string(most) + " elements";
}

Decoded<Json> parse_without_duplicates(std::string_view text, int depth, const std::vector<std::string_view>& names) {
  std::vector<std::vector<std::string>> open_objects;  // the named keys seen in each open object
  std::optional<std::string> duplicate;
  auto watch = [&](int at, Json::parse_event_t event, Json& parsed) {
    // Objects at every depth are pushed and popped, which keeps the last list that of the
    // innermost open object. The same key in two sibling entries is therefore no duplicate.
    if (event == Json::parse_event_t::object_start) open_objects.emplace_back();
    if (event == Json::parse_event_t::object_end) open_objects.pop_back();
    // Once a duplicate is found further keys are not examined, so the message names the first one
    // in the text.
    if (event == Json::parse_event_t::key && at == depth && !duplicate) {
      auto key = parsed.get<std::string>();
      if (std::find(names.begin(), names.end(), key) != names.end()) {
        auto& seen = open_objects.back();
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate = key;
        seen.push_back(std::move(key));
      }
    }
    // Returning false would make the parser drop the value, not stop. The duplicate is therefore
    // only noted here and reported after the parse.
    return true;
  };
  auto parsed = json_read(text, watch);
  // Checked before the duplicate, so a text with both faults reports the syntax error.
  if (!parsed.ok()) return unexpected(std::move(parsed).error());
  if (duplicate) return unexpected("duplicate field `" + *duplicate + "`");
  return std::move(parsed).value();
}

}  // namespace vistora::records
