#pragma once
// How a command argument is read from its JSON value. `decode` gets nullptr for
// an absent key; the error text is the reason shown in the rejection.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vistora {

template <class T>
using Decoded = Expected<T, std::string>;

// A TCP port argument: a JSON integer from 0 to 65535.
struct Port {
  uint16_t value = 0;
};

// "invalid type: string \"5\", expected i64" and the like.
std::string invalid_type(const Json& v, std::string_view expected);

template <class T>
struct ArgDecoder {
  // Records decode with their own reader.
  static Decoded<T> decode(const Json* v) {
    if (!v) return unexpected(std::string("missing"));
    return T::from_json(*v);
  }
};

template <>
struct ArgDecoder<std::string> {
  static Decoded<std::string> decode(const Json* v);
};
template <>
struct ArgDecoder<int64_t> {
  static Decoded<int64_t> decode(const Json* v);
};
template <>
struct ArgDecoder<int32_t> {
  static Decoded<int32_t> decode(const Json* v);
};
template <>
struct ArgDecoder<Port> {
  static Decoded<Port> decode(const Json* v);
};
template <>
struct ArgDecoder<double> {
  static Decoded<double> decode(const Json* v);
};
template <>
struct ArgDecoder<bool> {
  static Decoded<bool> decode(const Json* v);
};

template <class T>
struct ArgDecoder<std::vector<T>> {
  static Decoded<std::vector<T>> decode(const Json* v) {
    if (!v || !v->is_array()) return unexpected(invalid_type(v ? *v : Json(), "a sequence"));
    std::vector<T> out;
    for (const auto& e : *v) {
      auto d = ArgDecoder<T>::decode(&e);
      if (!d.ok()) return unexpected(std::move(d).error());
      out.push_back(std::move(d).value());
    }
    return out;
  }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
  static Decoded<std::optional<T>> decode(const Json* v) {
    if (!v || v->is_null()) return std::optional<T>();
    auto d = ArgDecoder<T>::decode(v);
    if (!d.ok()) return unexpected(std::move(d).error());
    return std::optional<T>(std::move(d).value());
  }
};

}  // namespace vistora
