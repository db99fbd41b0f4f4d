/*
 * Carries a value or an error as an ordinary return value. `Expected` holds one of the two in a
 * variant, index 0 for the value and 1 for the error, while its void form keeps an error and a
 * flag. `unexpected` marks an object as an error by its type, and `TRY` yields the value or
 * returns the error, which converts to the caller's own result type.
 */
#pragma once
// A value or an error, returned by every fallible call. Errors are values here:
// nothing throws across a module boundary.
#include <type_traits>
#include <utility>
#include <variant>

namespace vistora {

template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class Expected {
 public:
  Expected()
    requires std::is_default_constructible_v<T>
      : v_(std::in_place_index<0>) {}
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Lets a function return anything `T` can be built from, such as a literal for a string. The
  // exclusions leave `T`, `E` and `Expected` itself to their own constructors.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, E> && !std::is_same_v<std::decay_t<U>, Expected>)
  Expected(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  // Absent when both types are the same, since a bare object could then mean either; `unexpected`
  // still makes the error.
  Expected(E error)
    requires(!std::is_same_v<T, E>)
      : v_(std::in_place_index<1>, std::move(error)) {}
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Check `ok()` first: `std::get` throws `std::bad_variant_access` when the other alternative is
  // held.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

// A variant cannot hold void, hence the separate form.
template <class E>
class Expected<void, E> {
 public:
  Expected() = default;
  Expected(E error) : err_(std::move(error)), failed_(true) {}
  template <class G>
  Expected(Unexpected<G> u) : err_(std::move(u.error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const {}
  E& error() & { return err_; }
  const E& error() const& { return err_; }
  E&& error() && { return std::move(err_); }

 private:
  // Exists on success too, so `E` must be default-constructible and `error()` then gives this
  // default instead of throwing.
  E err_{};
  bool failed_ = false;
};

}  // namespace vistora

// Evaluates a Result-like expression; on failure returns its error from the
// enclosing function, else yields the value.
#define TRY(expr)                                         \
  ({                                                      \
    auto&& try_result_ = (expr);                          \
    if (!try_result_.ok()) return std::move(try_result_).error(); \
    std::move(try_result_).value();                       \
  })

