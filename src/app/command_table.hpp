#pragma once
// The table of named commands. Each command is registered with the JSON keys of
// its arguments and a typed handler; the table decodes the arguments in order,
// rejecting a missing or ill-typed one with a text that names the key and the
// command, and turns the handler's result into the reply.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/app.hpp"
#include "app/arg_decode.hpp"
#include "core/error.hpp"

namespace vistora {

// What a call answers: a value, an AppError, or a plain rejection text.
struct Reply {
  enum class Kind { Value, Error, Rejected } kind = Kind::Value;
  Json value;  // the value, the AppError object, or the rejection text

  static Reply of(Json v) { return {Kind::Value, std::move(v)}; }
  static Reply failed(const AppError& e) { return {Kind::Error, e.to_json()}; }
  static Reply rejected(std::string text) { return {Kind::Rejected, Json(std::move(text))}; }
};

class CommandTable {
 public:
  using Handler = std::function<Reply(App&, const Json& args)>;

  // Registers `name` with the keys of its arguments in handler order; `f` takes
  // `App&` and then one parameter per key, of a type `ArgDecoder` knows, and
  // returns Result<Json> (or Result<T> for a T with `to_json`).
  template <size_t N, class F>
  void add(std::string name, const char* const (&keys)[N], F f) {
    add_decoded<N>(std::move(name), std::to_array(keys), std::move(f));
  }
  template <class F>
  void add(std::string name, F f) {
    add_decoded<0>(std::move(name), std::array<const char*, 0>{}, std::move(f));
  }

  const Handler* find(std::string_view name) const;
  size_t size() const { return handlers_.size(); }

 private:
  template <class F>
  struct Params : Params<decltype(&F::operator())> {};
  template <class R, class... A>
  struct Params<R (*)(App&, A...)> {
    using Tuple = std::tuple<std::decay_t<A>...>;
    static constexpr size_t count = sizeof...(A);
  };
  template <class C, class R, class... A>
  struct Params<R (C::*)(App&, A...) const> : Params<R (*)(App&, A...)> {};

  template <size_t N, class F>
  void add_decoded(std::string name, std::array<const char*, N> keys, F f) {
    using P = Params<F>;
    static_assert(P::count == N, "one key per handler parameter");
    handlers_[name] = [name, keys, f = std::move(f)](App& app, const Json& args) -> Reply {
      return invoke<typename P::Tuple>(name, keys, f, app, args, std::make_index_sequence<N>{});
    };
  }

  template <class Tuple, size_t N, class F, size_t... I>
  static Reply invoke(const std::string& name, const std::array<const char*, N>& keys, const F& f,
                      App& app, const Json& args, std::index_sequence<I...>) {
    std::tuple<std::optional<std::tuple_element_t<I, Tuple>>...> values;
    std::string why;
    bool ok = (decode_arg(name, keys[I], args, std::get<I>(values), why) && ...);
    if (!ok) return Reply::rejected(std::move(why));
    return to_reply(f(app, std::move(*std::get<I>(values))...));
  }

  template <class T>
  static bool decode_arg(const std::string& command, const char* key, const Json& args,
                         std::optional<T>& out, std::string& why) {
    const Json* v = args.is_object() && args.contains(key) ? &args.at(key) : nullptr;
    auto decoded = ArgDecoder<T>::decode(v);
    if (!decoded.ok()) {
      why = v ? "invalid args `" + std::string(key) + "` for command `" + command + "`: " + decoded.error()
              : "command " + command + " missing required key " + key;
      return false;
    }
    out.emplace(std::move(decoded.value()));
    return true;
  }

  template <class T>
  static Reply to_reply(Result<T> r) {
    if (!r.ok()) return Reply::failed(r.error());
    if constexpr (std::is_same_v<T, Json>) return Reply::of(std::move(r.value()));
    else return Reply::of(r.value().to_json());
  }

  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace vistora
