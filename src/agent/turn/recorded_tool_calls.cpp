#include "agent/turn/recorded_tool_calls.h"

#include "base/sha256.h"
#include "core/json/canonical.h"
#include "core/json/record.h"

namespace mirel::agent {
namespace {

std::vector<WorkspaceToolCall> readable_calls(const json::Value& array) {
  std::vector<WorkspaceToolCall> calls;
  for (const json::Value& element : array) {
    auto call = json::decode<WorkspaceToolCall>(element);
    if (call) calls.push_back(std::move(*call));
  }
  return calls;
}

}  // namespace

Result<std::string> canonical_json_fingerprint(const json::Value& value) {
  std::string text;
  if (auto written = json::canonical_json_bytes(value, text); !written) {
    return fail("Unable to serialize Agent loop fingerprint: " + written.error().message);
  }
  return sha256_hex(text);
}

std::vector<WorkspaceToolCall> recorded_tool_calls(const json::Value& payload) {
  if (!payload.is_object()) return {};
  for (const char* member : {"calls", "toolCalls"}) {
    auto found = payload.find(member);
    if (found != payload.end() && found->is_array()) return readable_calls(*found);
  }
  auto name = payload.find("toolName");
  if (name == payload.end() || !name->is_string()) return {};
  WorkspaceToolCall call;
  call.name = name->get<std::string>();
  if (auto id = payload.find("id"); id != payload.end() && id->is_string()) call.id = id->get<std::string>();
  auto arguments = payload.find("arguments");
  call.arguments = arguments != payload.end() ? *arguments : json::Value::object();
  return {call};
}

}  // namespace mirel::agent
