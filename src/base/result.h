#pragma once
// Errors are values: an operation returns its value or an `Error`.
// No exception crosses a module boundary; a throwing library is wrapped where it is called.

#include <cstdio>
#include <cstdlib>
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

namespace detail {

// Reading the wrong side of a Result is a programming error: it stops the program with a message
// in every build type instead of throwing from deep inside a variant.
[[noreturn]] inline void result_misuse(const char* what, const Error* error) {
  std::fprintf(stderr, "mirel: %s%s%s\n", what, error ? ": " : "", error ? error->message.c_str() : "");
  std::fflush(stderr);
  std::abort();
}

}  // namespace detail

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

  T& value() & { check_value(); return *std::get_if<0>(&state_); }
  const T& value() const& { check_value(); return *std::get_if<0>(&state_); }
  T&& value() && { check_value(); return std::move(*std::get_if<0>(&state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { check_error(); return *std::get_if<1>(&state_); }
  Error&& error() && { check_error(); return std::move(*std::get_if<1>(&state_)); }
  Failure failure() const { return Failure{error()}; }

  template <typename U>
  T value_or(U&& fallback) const& { return ok() ? value() : T(std::forward<U>(fallback)); }

 private:
  void check_value() const {
    if (!ok()) detail::result_misuse("Result value read from an error", std::get_if<1>(&state_));
  }
  void check_error() const {
    if (ok()) detail::result_misuse("Result error read from a value", nullptr);
  }

  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Failure failure) : error_(std::move(failure.error)), ok_(false) {}  // NOLINT
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const& { check_error(); return error_; }
  Error&& error() && { check_error(); return std::move(error_); }
  Failure failure() const { return Failure{error()}; }

 private:
  void check_error() const {
    if (ok_) detail::result_misuse("Result error read from a value", nullptr);
  }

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

// Propagate or continue with the value, in one line instead of two per call:
//   MIREL_TRY_ASSIGN(std::string text, read_text(path));
// returns the error of a failed `expr` from the enclosing function, and otherwise declares (or
// assigns) `target` from its value (moved out of a temporary, copied from a named Result).
#define MIREL_TRY_ASSIGN(target, expr) \
  MIREL_TRY_ASSIGN_IMPL_(MIREL_TRY_CONCAT_(mirel_try_assign_, __COUNTER__), target, expr)
#define MIREL_TRY_CONCAT_(a, b) MIREL_TRY_CONCAT_IMPL_(a, b)
#define MIREL_TRY_CONCAT_IMPL_(a, b) a##b
#define MIREL_TRY_ASSIGN_IMPL_(result, target, expr)          \
  auto&& result = (expr);                                      \
  if (!result.ok()) return result.failure();                   \
  target = static_cast<decltype(result)&&>(result).value()
