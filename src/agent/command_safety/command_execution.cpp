#include "agent/command_safety/command_execution.h"

#include "agent/provider/endpoints/provider_endpoints.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::agent::command_safety {
namespace {

std::string cut_scalars(std::string text, std::size_t limit) {
  std::string_view kept = take_scalars(text, limit);
  if (kept.size() == text.size()) return text;
  return std::string(kept) + "...";
}

}  // namespace

json::Value command_outcome_object(std::string_view code, std::string_view execution_status,
                                   std::string_view approval_tool_call_id) {
  json::Value outcome = json::Value::object();
  outcome["approvalToolCallId"] = std::string(approval_tool_call_id);
  outcome["code"] = std::string(code);
  outcome["executionStatus"] = std::string(execution_status);
  outcome["retryPolicy"] = "freshUserRequest";
  return outcome;
}

std::string command_marker_text(const json::Value& outcome) {
  return std::string(kCommandExecutionMarker) + json::write_compact(outcome);
}

std::string command_error_result(std::string_view code, std::string_view execution_status,
                                 std::string_view approval_tool_call_id) {
  return command_marker_text(command_outcome_object(code, execution_status, approval_tool_call_id));
}

std::optional<json::Value> parse_command_execution_marker(std::string_view text) {
  if (!text.starts_with(kCommandExecutionMarker)) return std::nullopt;
  auto parsed = json::parse(text.substr(kCommandExecutionMarker.size()));
  if (!parsed.ok()) return std::nullopt;
  const json::Value& value = *parsed;
  if (!value.is_object()) return std::nullopt;
  auto status = value.find("executionStatus");
  if (status == value.end() || !status->is_string()) return std::nullopt;
  const auto& text_status = status->get_ref<const std::string&>();
  if (text_status != kStatusUnknown && text_status != kNotStarted) return std::nullopt;
  return std::move(parsed).value();
}

Result<std::string> tool_call_digest(const WorkspaceToolCall& call) {
  json::Value id = call.id ? json::Value(*call.id) : json::Value(nullptr);
  std::string text = "{\"id\":";
  std::string error;
  const json::DumpStyle strict;
  bool written = json::dump_text(id, strict, text, error);
  text += ",\"name\":";
  written = written && json::dump_text(json::Value(call.name), strict, text, error);
  text += ",\"arguments\":";
  written = written && json::dump_text(call.arguments, strict, text, error);
  text += "}";
  if (!written) return fail(kApprovalNoLongerActive);
  return sha256_hex(text);
}

std::string bounded_command_error_text(std::string_view text) {
  return cut_scalars(provider::redact_provider_secrets(text, std::nullopt), 512);
}

std::string prestart_cause_text(std::string_view text) {
  return cut_scalars(provider::redact_provider_secrets(text, std::nullopt), 511);
}

}  // namespace mirel::agent::command_safety
