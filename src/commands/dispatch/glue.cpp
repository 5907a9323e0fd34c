#include "commands/dispatch/glue.h"

#include <charconv>
#include <map>

#include "core/json/writer.h"

namespace mirel::commands {
namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(inner);
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) + "`";
}

Result<const mirel::json::Value*> command_arg_value(const Invocation& call, std::string_view key,
                                                bool optional) {
  const std::string& name = call.command;
  if (key.empty() && !optional) {
    return fail(invalid_args(key, name, "command " + name + " has an argument with no name with a non-optional value"));
  }
  const auto* json = std::get_if<mirel::json::Value>(&call.payload);
  if (json == nullptr) {
    return fail(invalid_args(key, name, "command " + name + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  if (json->is_object()) {
    auto it = json->find(key);
    if (it != json->end()) return &*it;
  }
  if (optional) return static_cast<const mirel::json::Value*>(nullptr);
  return fail(invalid_args(key, name, "command " + name + " missing required key " + std::string(key)));
}

Result<mirel::json::Value> decode_object(const mirel::json::Value& value) {
  if (value.is_object()) return value;
  auto refused = json::decode<std::map<std::string, json::Value>>(value);
  return refused.failure();
}

}  // namespace detail

Status Channel::send(const mirel::json::Value& message) const {
  return sink_->send_channel_message(id_, json::write_compact(message));
}

template struct RecordArg<std::string>;
template struct OptionalRecordArg<std::string>;
template struct RecordArg<bool>;
template struct RecordArg<std::uint64_t>;
template struct RecordArg<std::vector<std::string>>;
template struct RecordArg<mirel::json::Value>;

Result<Channel> ChannelArg::read(const Invocation& call) const {
  MIREL_TRY_ASSIGN(const std::string reference, text(key).read(call));
  std::string_view text = reference;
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
