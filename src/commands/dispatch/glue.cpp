#include "commands/dispatch/glue.h"

#include <charconv>

namespace mirel::commands {
namespace detail {
namespace {

// The JSON reader's description of a value that came where another was expected.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + write_json(value) + "`";
    case nlohmann::json::value_t::string: return "string " + write_json(value);
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

Failure invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fail("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(inner);
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) + "`";
}

Result<const nlohmann::json*> command_arg_value(const Invocation& call, std::string_view key,
                                                bool optional) {
  const std::string& name = call.command;
  if (key.empty() && !optional) {
    return fail(invalid_args(key, name, "command " + name + " has an argument with no name with a non-optional value"));
  }
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (json == nullptr) {
    return fail(invalid_args(key, name, "command " + name + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  if (json->is_object()) {
    auto it = json->find(key);
    if (it != json->end()) return &*it;
  }
  if (optional) return static_cast<const nlohmann::json*>(nullptr);
  return fail(invalid_args(key, name, "command " + name + " missing required key " + std::string(key)));
}

Result<std::string> decode_string(const nlohmann::json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> decode_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::uint64_t> decode_u64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Values built in code (not parsed) hold non-negative numbers as signed integers.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (value.is_number_integer()) {
    return fail("invalid value: " + describe(value) + ", expected u64");
  }
  return invalid_type(value, "u64");
}

Result<std::vector<std::string>> decode_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto text = decode_string(element);
    if (!text.ok()) return text.failure();
    list.push_back(std::move(text).value());
  }
  return list;
}

Result<nlohmann::json> decode_object(const nlohmann::json& value) {
  if (!value.is_object()) return invalid_type(value, "a map");
  return value;
}

std::string write_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace detail

Status Channel::send(const nlohmann::json& message) const {
  return sink_->send_channel_message(id_, detail::write_json(message));
}

Result<std::string> TextArg::read(const Invocation& call) const {
  return RecordArg<std::string>{key}.read(call);
}

Result<std::optional<std::string>> OptionalTextArg::read(const Invocation& call) const {
  return OptionalRecordArg<std::string>{key}.read(call);
}

Result<bool> BoolArg::read(const Invocation& call) const { return RecordArg<bool>{key}.read(call); }

Result<std::uint64_t> U64Arg::read(const Invocation& call) const {
  return RecordArg<std::uint64_t>{key}.read(call);
}

Result<std::vector<std::string>> TextListArg::read(const Invocation& call) const {
  return RecordArg<std::vector<std::string>>{key}.read(call);
}

Result<nlohmann::json> JsonObjectArg::read(const Invocation& call) const {
  return RecordArg<nlohmann::json>{key}.read(call);
}

Result<Channel> ChannelArg::read(const Invocation& call) const {
  auto reference = TextArg{key}.read(call);
  if (!reference.ok()) return reference.failure();
  std::string_view text = *reference;
  auto invalid = [&] { return fail("invalid channel value `" + std::string(text) + "`"); };
  if (!text.starts_with(kChannelReferencePrefix)) return invalid();
  std::string_view digits = text.substr(kChannelReferencePrefix.size());
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return invalid();
  return Channel(call.context.sink, id);
}

Result<CallingWindow> WindowArg::read(const Invocation& call) const {
  if (!call.context.webview_is_window) return fail(not_a_window_message());
  return CallingWindow{call.context.window_label};
}

}  // namespace mirel::commands
