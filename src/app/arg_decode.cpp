/*
 * Decodes integer arguments that are narrower than 64 bits. Both decoders hand their limits and
 * type name to one helper, which decodes to 64 bits first and checks the range afterwards. The
 * narrowing casts therefore receive values that fit.
 */
#include "app/arg_decode.hpp"

#include <limits>

namespace vistora {

namespace {

// A 64-bit integer argument that must also lie within [lo, hi].
Decoded<int64_t> integer_in(const Json* v, int64_t lo, int64_t hi, std::string_view name) {
  if (!v) return unexpected(std::string("missing"));
  auto n = ArgDecoder<int64_t>::decode(v);
  if (!n.ok()) {
    // A value that is no integer is reported as a wrong type; an integer that failed the 64-bit
    // decoding is reported as a wrong value.
    if (!v->is_number_integer() && !v->is_number_unsigned())
      return unexpected(records::invalid_type(*v, name));
    return unexpected("invalid value: integer `" + json_dump(*v) + "`, expected " + std::string(name));
  }
  // Both limits are inclusive: port 65535 passes, while 65536 gives "invalid value: integer
  // `65536`, expected u16".
  if (n.value() < lo || n.value() > hi)
    return unexpected("invalid value: integer `" + json_dump(*v) + "`, expected " + std::string(name));
  return n;
}

}  // namespace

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

}  // namespace vistora
