#pragma once
// The glue between a call and a command body, written once for every command.
//
// A family declares each command as a body (an ordinary function with typed parameters) plus the
// argument kinds it reads, in the body's parameter order:
//
//   registry.add_sync("open_pdf_file", make_glue(&open_pdf_file, text("path")),
//                     Placement::blocking_pool);
//   registry.add_async("git_diff", make_glue(&git_diff, record<GitDiffRequest>("request")));
//
// The glue reads the arguments in order; the first failure is answered and the body does not run.
// A body returns `Result<T>`, `Status`, a plain `T` (cannot fail) or nothing; a value is written
// as compact JSON, nothing as `null`, an error as its text (a JSON string), unchanged.
//
// There is no application-handle kind: commands whose bodies need the running application are
// registered by the shell, which captures what they need in the body.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/value.h"

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "commands/dispatch/glue_detail.h"

namespace mirel::commands {

// A message channel that the web UI opened and passed as an argument.
class Channel {
 public:
  Channel(std::shared_ptr<CommandSink> sink, std::uint64_t id) : sink_(std::move(sink)), id_(id) {}
  std::uint64_t id() const { return id_; }
  // Sends one message; fails when the web UI's side is gone.
  Status send(const mirel::json::Value& message) const;

 private:
  std::shared_ptr<CommandSink> sink_;
  std::uint64_t id_;
};

// The window that holds the calling webview.
struct CallingWindow {
  std::string label;
};

// ---- Argument kinds. Each reads one parameter; `read` gives the value or the whole answer text.

// A value read by the record layer: a record, an enumeration, text, a number, a list of them, or a
// free-form JSON object (`mirel::json::Value`, members kept as JSON values).
template <class T>
struct RecordArg {
  std::string_view key;
  using value_type = T;
  Result<value_type> read(const Invocation& call) const {
    MIREL_TRY_ASSIGN(const mirel::json::Value* value, detail::command_arg_value(call, key, /*optional=*/false));
    auto decoded = detail::decode_value<T>(*value);
    if (!decoded.ok()) return fail(detail::invalid_args(key, call.command, decoded.error().message));
    return std::move(decoded).value();
  }
};
template <class T>
struct OptionalRecordArg {
  std::string_view key;
  using value_type = std::optional<T>;
  Result<value_type> read(const Invocation& call) const {
    MIREL_TRY_ASSIGN(const mirel::json::Value* value, detail::command_arg_value(call, key, /*optional=*/true));
    if (value == nullptr || value->is_null()) return value_type{};
    auto decoded = detail::decode_value<T>(*value);
    if (!decoded.ok()) return fail(detail::invalid_args(key, call.command, decoded.error().message));
    return value_type{std::move(decoded).value()};
  }
};
struct ChannelArg {
  std::string_view key;
  using value_type = Channel;
  Result<value_type> read(const Invocation& call) const;
};
// Supplied by the program: the calling window.
struct WindowArg {
  using value_type = CallingWindow;
  Result<value_type> read(const Invocation& call) const;
};
// Supplied by the program: the whole calling context (window label and sink), for bodies that
// emit events.
struct ContextArg {
  using value_type = CommandContext;
  Result<value_type> read(const Invocation& call) const { return call.context; }
};
// Supplied by the program: a managed state object registered with `CommandRegistry::manage`.
template <class T>
struct StateArg {
  const CommandRegistry* registry;
  using value_type = std::shared_ptr<T>;
  Result<value_type> read(const Invocation& call) const {
    auto state = registry->managed<T>();
    if (!state) return fail(detail::state_not_managed(call.command));
    return state;
  }
};

// The common value kinds are compiled once, in glue.cpp.
extern template struct RecordArg<std::string>;
extern template struct OptionalRecordArg<std::string>;
extern template struct RecordArg<bool>;
extern template struct RecordArg<std::uint64_t>;
extern template struct RecordArg<std::vector<std::string>>;
extern template struct RecordArg<mirel::json::Value>;

inline RecordArg<std::string> text(std::string_view key) { return {key}; }
inline OptionalRecordArg<std::string> optional_text(std::string_view key) { return {key}; }
inline RecordArg<bool> boolean(std::string_view key) { return {key}; }
inline RecordArg<std::uint64_t> u64(std::string_view key) { return {key}; }
inline RecordArg<std::vector<std::string>> text_list(std::string_view key) { return {key}; }
inline RecordArg<mirel::json::Value> json_object(std::string_view key) { return {key}; }
template <class T>
RecordArg<T> record(std::string_view key) { return {key}; }
template <class T>
OptionalRecordArg<T> optional_record(std::string_view key) { return {key}; }
inline ChannelArg channel(std::string_view key) { return {key}; }
inline WindowArg window() { return {}; }
inline ContextArg context() { return {}; }
template <class T>
StateArg<T> state(const CommandRegistry& registry) { return {&registry}; }

// ---- Answers.

// Turns what a body returned into the answer.
template <class R>
CommandAnswer answer_from(R&& result) {
  using V = std::decay_t<R>;
  if constexpr (std::is_same_v<V, Failure>) {
    return CommandAnswer::error(result.error.message);
  } else if constexpr (std::is_same_v<V, Status>) {
    return result.ok() ? CommandAnswer::success("null") : CommandAnswer::error(result.error().message);
  } else if constexpr (detail::is_result_v<V>) {
    if (!result.ok()) return CommandAnswer::error(result.error().message);
    return detail::write_answer(result.value());
  } else {
    return detail::write_answer(result);
  }
}

namespace detail {

// Reads the parameters from the I-th on, in order; the first failure ends the reading.
template <std::size_t I, class ArgTuple, class ValueTuple>
bool read_args(const ArgTuple& args, const Invocation& call, ValueTuple& values, std::string& failure) {
  if constexpr (I == std::tuple_size_v<ArgTuple>) {
    return true;
  } else {
    auto value = std::get<I>(args).read(call);
    if (!value.ok()) {
      failure = value.error().message;
      return false;
    }
    std::get<I>(values).emplace(std::move(value).value());
    return read_args<I + 1>(args, call, values, failure);
  }
}

template <class Body, class ValueTuple, std::size_t... I>
CommandAnswer run_body(const Body& body, ValueTuple& values, std::index_sequence<I...>) {
  using R = std::invoke_result_t<const Body&, decltype(std::move(*std::get<I>(values)))...>;
  if constexpr (std::is_void_v<R>) {
    body(std::move(*std::get<I>(values))...);
    return CommandAnswer::success("null");
  } else {
    return answer_from(body(std::move(*std::get<I>(values))...));
  }
}

}  // namespace detail

// Builds the glue of a command from its body and its argument kinds (in parameter order).
template <class Body, class... Args>
CommandGlue make_glue(Body body, Args... args) {
  return [body = std::move(body), args = std::make_tuple(std::move(args)...)](Invocation call) {
    std::tuple<std::optional<typename Args::value_type>...> values;
    std::string failure;
    if (!detail::read_args<0>(args, call, values, failure)) {
      call.respond(CommandAnswer::error(failure));
      return;
    }
    call.respond(detail::run_body(body, values, std::index_sequence_for<Args...>{}));
  };
}

}  // namespace mirel::commands
