#pragma once
// How a command argument is read from its JSON value. `decode` gets nullptr for
// an absent key; the error text is the reason shown in the rejection. Values
// follow the same rules as record fields.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json.hpp"
#include "records/fields.hpp"

namespace vistora {

template <class T>
using Decoded = records::Decoded<T>;

// A TCP port argument: a JSON integer from 0 to 65535.
struct Port {
  uint16_t value = 0;
};

template <class T>
concept InputRecord = requires(const Json& v) { T::from_json(v); };

template <class T>
struct ArgDecoder {
  static Decoded<T> decode(const Json* v) {
    if (!v) return unexpected(std::string("missing"));
    if constexpr (InputRecord<T>) return T::from_json(*v);
    else return records::decode_value(*v, std::type_identity<T>{});
  }
};

template <>
struct ArgDecoder<int32_t> {
  static Decoded<int32_t> decode(const Json* v);
};
template <>
struct ArgDecoder<Port> {
  static Decoded<Port> decode(const Json* v);
};

template <class T>
struct ArgDecoder<std::vector<T>> {
  static Decoded<std::vector<T>> decode(const Json* v) {
    if (!v || !v->is_array()) return unexpected(records::invalid_type(v ? *v : Json(), "a sequence"));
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
