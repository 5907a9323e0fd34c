#pragma once
// Errors are values: an operation returns its value or an `Error`.
// No exception crosses a module boundary; a throwing library is wrapped where it is called.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mirel {

// An error text as the caller must show it, with an optional stable code
// (snake_case, or a dotted message key) for callers that react to the case.
struct Error {
  std::string message;
  std::string code;

  Error() = default;
  explicit Error(std::string message_text) : message(std::move(message_text)) {}
  Error(std::string code_text, std::string message_text)
      : message(std::move(message_text)), code(std::move(code_text)) {}

  friend bool operator==(const Error&, const Error&) = default;
};

// Wraps an Error so that `return fail("...")` converts into any Result<T>.
struct Failure {
  Error error;
};

inline Failure fail(std::string message) { return Failure{Error(std::move(message))}; }
inline Failure fail(Error error) { return Failure{std::move(error)}; }
inline Failure fail_with_code(std::string code, std::string message) {
  return Failure{Error(std::move(code), std::move(message))};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, Result> &&
                                                    !std::is_same_v<std::decay_t<U>, Failure> &&
                                                    !std::is_same_v<std::decay_t<U>, Error>>>
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { assert(!ok()); return std::get<1>(state_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }
  Failure failure() const { return Failure{error()}; }

  template <typename U>
  T value_or(U&& fallback) const& { return ok() ? value() : T(std::forward<U>(fallback)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.error)), ok_(false) {}  // NOLINT
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const& { assert(!ok_); return error_; }
  Error&& error() && { assert(!ok_); return std::move(error_); }
  Failure failure() const { return Failure{error_}; }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace mirel

// Returns the error of `expr` from the enclosing function when it failed.
#define MIREL_TRY(expr)                                  \
  do {                                                   \
    auto&& mirel_try_result_ = (expr);                   \
    if (!mirel_try_result_.ok()) return mirel_try_result_.failure(); \
  } while (0)
