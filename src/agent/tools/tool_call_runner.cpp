#include "agent/tools/tool_call_runner.h"

namespace mirel::agent::tools {

Result<std::string> tool_calls_to_json_text(const std::vector<WorkspaceToolCall>& calls) {
  json::Value list = json::Value::array();
  for (const auto& call : calls) list.push_back(json::Value{{"arguments", call.arguments}, {"name", call.name}});
  std::string text;
  std::string error;
  if (!json::dump_text(list, json::DumpStyle{}, text, error)) {
    return fail("Unable to serialize workspace tool calls: " + error);
  }
  return text;
}

}  // namespace mirel::agent::tools
