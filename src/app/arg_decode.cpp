#include "app/arg_decode.hpp"

#include <limits>

namespace vistora {

std::string invalid_type(const Json& v, std::string_view expected) {
  std::string what;
  switch (v.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
    case Json::value_t::string: what = "string " + json_dump(v); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: what = "integer `" + json_dump(v) + "`"; break;
    case Json::value_t::number_float: what = "floating point `" + json_dump(v) + "`"; break;
    case Json::value_t::array: what = "sequence"; break;
    default: what = "map"; break;
  }
  return "invalid type: " + what + ", expected " + std::string(expected);
}

namespace {

// A JSON integer within [lo, hi]; `name` is the expected type's name.
Decoded<int64_t> integer_in(const Json* v, int64_t lo, int64_t hi, std::string_view name) {
  if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return unexpected(invalid_type(v ? *v : Json(), name));
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(hi))
    return unexpected("invalid value: integer `" + json_dump(*v) + "`, expected " + std::string(name));
  int64_t n = v->get<int64_t>();
  if (n < lo || n > hi)
    return unexpected("invalid value: integer `" + json_dump(*v) + "`, expected " + std::string(name));
  return n;
}

}  // namespace

Decoded<std::string> ArgDecoder<std::string>::decode(const Json* v) {
  if (!v || !v->is_string()) return unexpected(invalid_type(v ? *v : Json(), "a string"));
  return v->get<std::string>();
}

Decoded<int64_t> ArgDecoder<int64_t>::decode(const Json* v) {
  return integer_in(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "i64");
}

Decoded<int32_t> ArgDecoder<int32_t>::decode(const Json* v) {
  auto n = integer_in(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), "i32");
  if (!n.ok()) return unexpected(std::move(n).error());
  return static_cast<int32_t>(n.value());
}

Decoded<Port> ArgDecoder<Port>::decode(const Json* v) {
  auto n = integer_in(v, 0, 65535, "u16");
  if (!n.ok()) return unexpected(std::move(n).error());
  return Port{static_cast<uint16_t>(n.value())};
}

Decoded<double> ArgDecoder<double>::decode(const Json* v) {
  if (!v || !v->is_number()) return unexpected(invalid_type(v ? *v : Json(), "f64"));
  return v->get<double>();
}

Decoded<bool> ArgDecoder<bool>::decode(const Json* v) {
  if (!v || !v->is_boolean()) return unexpected(invalid_type(v ? *v : Json(), "a boolean"));
  return v->get<bool>();
}

}  // namespace vistora
