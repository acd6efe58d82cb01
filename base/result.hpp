/*
 * Carries either a success value or an error in one [[nodiscard]] object, so failures are returned
 * rather than thrown. A caller wraps an error with err(); the resulting Err<U> converts into any
 * Result whose error type can be built from U, and a plain T converts into the success side. ok()
 * or the bool conversion tells which of value() and error() may be called, and each asserts its
 * own side. The void specialization stores only an optional error, with empty meaning success.
 * ZV_TRY and ZV_CHECK return early from a function whose own Result can take the propagated error.
 */
#pragma once
// Errors travel as values: Result<T, E> holds either the value or the error.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorvane::base {

// Tag that marks its payload as the failure side, so a Result whose T and E are the same type
// still knows which one it was given.
template <class E>
struct Err {
  E error;
};

// Decays the argument type, so err("text") yields Err<const char*>, which a Result with a
// std::string error accepts.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  requires std::is_constructible_v<E, U&&> Result(Err<U> e)
      : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  // Index 0 is the value and index 1 the error, and every accessor relies on this order.
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class U>
  requires std::is_constructible_v<E, U&&> Result(Err<U> e)
      : err_(std::in_place, std::move(e.error)) {}

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & {
    assert(!ok());
    return *err_;
  }
  const E& error() const& {
    assert(!ok());
    return *err_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(*err_);
  }

 private:
  std::optional<E> err_;
};

}  // namespace zorvane::base

// Propagates the error of a Result-valued expression; otherwise yields its value.
#define ZV_TRY(expr)                                                           \
  ({                                                                           \
    auto zv_try_r_ = (expr);                                                   \
    if (!zv_try_r_) return ::zorvane::base::err(std::move(zv_try_r_).error()); \
    std::move(*zv_try_r_);                                                     \
  })
// The same for Result<void, E>.
#define ZV_CHECK(expr)                                                             \
  do {                                                                             \
    auto zv_check_r_ = (expr);                                                     \
    if (!zv_check_r_) return ::zorvane::base::err(std::move(zv_check_r_).error()); \
  } while (0)
