#include "agent/reports/report_events.h"

#include <array>

#include "agent/reports/model_report.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

using json::Value;

constexpr std::array<std::string_view, 12> kReadOnlyTools = {
    "read_pdf",     "read_file",    "read_xlsx",      "read_line",    "read_many",    "find_files",
    "web_search",   "search_text",  "list_plugins",   "list_symbols", "list_workspace", "list_mcp_servers"};

// The recorded outcome; without one, the success flag of the carried result.
bool event_succeeded(const AiAgentStreamEvent& event) {
  if (event.tool_ok) return *event.tool_ok;
  if (!event.tool_result || !event.tool_result->is_object()) return false;
  auto ok = event.tool_result->find("ok");
  return ok != event.tool_result->end() && ok->is_boolean() && ok->get<bool>();
}

bool is_tool_result(const AiAgentStreamEvent& event) { return event.type == "tool_result" && event.tool_name; }

// The carried result's own members, or those of its `result` object.
const Value* result_body(const Value& tool_result) {
  if (!tool_result.is_object()) return nullptr;
  auto inner = tool_result.find("result");
  return inner != tool_result.end() ? &*inner : &tool_result;
}

std::vector<ContentAssetMetadata> content_assets_of(const Value& tool_result) {
  std::vector<ContentAssetMetadata> assets;
  const Value* body = result_body(tool_result);
  if (body == nullptr || !body->is_object()) return assets;
  auto list = body->find("contentAssets");
  if (list == body->end() || !list->is_array()) return assets;
  for (const auto& element : *list) {
    if (auto asset = json::decode<ContentAssetMetadata>(element)) assets.push_back(std::move(*asset));
  }
  return assets;
}

bool subagent_finished(const AiAgentStreamEvent& event) {
  const Value& subagent = *event.subagent;
  auto status = subagent.find("status");
  auto error = subagent.find("error");
  bool done = status != subagent.end() && status->is_string() && status->get_ref<const std::string&>() == "done";
  return done && (error == subagent.end() || error->is_null());
}

bool carries_subagent(const AiAgentStreamEvent& event) {
  return event.type == "subagent_result" && event.subagent && event.subagent->is_object();
}

}  // namespace

std::optional<AiConversationReportToolResult> report_tool_result_from_event(const AiAgentStreamEvent& event,
                                                                           const ToolNameSet& excluded,
                                                                           const ImageEvidenceRules& rules) {
  AiConversationReportToolResult fact;
  if (event.type == "web_search.result" || event.type == "web_search.failed") {
    fact.name = "web_search";
    fact.tool_call_id = event.tool_call_id;
    fact.ok = event.type == "web_search.result";
    fact.detail = event.text.value_or("");
    return fact;
  }
  if (!is_tool_result(event) || excluded.contains(*event.tool_name)) return std::nullopt;
  fact.name = *event.tool_name;
  fact.plugin_name = event.plugin_name;
  fact.tool_call_id = event.tool_call_id;
  fact.ok = event_succeeded(event);
  fact.detail = tail_with_omission_marker(trim_unicode_whitespace(event.text.value_or("")), kReportDetailLimit);
  if (event.tool_result) {
    fact.image_assets = read_report_image_assets(*event.tool_result, [&](const Value& evidence) -> std::optional<Value> {
      if (evidence.is_null()) return std::nullopt;  // an image without evidence
      return validate_finite_image_evidence(evidence, rules);
    });
    fact.content_assets = content_assets_of(*event.tool_result);
  }
  return fact;
}

std::vector<AiConversationReportToolResult> report_tool_results_from_events(const std::vector<AiAgentStreamEvent>& events,
                                                                           const ToolNameSet& excluded,
                                                                           const ImageEvidenceRules& rules) {
  std::vector<AiConversationReportToolResult> facts;
  for (const auto& event : events) {
    if (auto fact = report_tool_result_from_event(event, excluded, rules)) facts.push_back(std::move(*fact));
  }
  return facts;
}

std::vector<AiConversationReportSubagent> report_subagent_facts(const std::vector<AiAgentStreamEvent>& events) {
  std::vector<AiConversationReportSubagent> facts;
  for (const auto& event : events) {
    if (!carries_subagent(event)) continue;
    const Value& subagent = *event.subagent;
    AiConversationReportSubagent fact;
    auto name = subagent.find("name");
    if (name != subagent.end() && name->is_string()) fact.name = name->get<std::string>();
    auto role = subagent.find("role");
    if (role != subagent.end() && role->is_string()) fact.role = role->get<std::string>();
    fact.ok = subagent_finished(event);
    facts.push_back(std::move(fact));
  }
  return facts;
}

ToolActivityContext new_tool_activity_context(const std::vector<AiAgentStreamEvent>& events, const ToolNameSet& excluded,
                                              const std::vector<ReportPluginTool>& plugin_tools, bool english,
                                              const ImageEvidenceRules& rules) {
  ToolActivityContext context;
  context.tool_results = report_tool_results_from_events(events, excluded, rules);
  for (const auto& tool : plugin_tools) context.registered_tools[tool.name] = {tool.title, tool.description};
  context.english = english;
  return context;
}

ToolNameSet successful_tool_names(const std::vector<AiAgentStreamEvent>& events) {
  ToolNameSet names;
  for (const auto& event : events) {
    if (is_tool_result(event) && event_succeeded(event)) names.insert(*event.tool_name);
  }
  return names;
}

std::optional<Value> find_report_tool_result(const AgentReportDefinition& definition,
                                             const std::vector<AiAgentStreamEvent>& events) {
  std::string name = agent_report_tool_name(definition);
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    if (!is_tool_result(*event) || *event->tool_name != name || !event_succeeded(*event) || !event->tool_result) {
      continue;
    }
    const Value& value = *event->tool_result;
    if (value.is_object()) {
      auto inner = value.find("result");
      if (inner != value.end()) return *inner;
    }
    return value;
  }
  return std::nullopt;
}

bool has_substantive_event(const std::vector<AiAgentStreamEvent>& events, const ToolNameSet& report_tools) {
  for (const auto& event : events) {
    if (carries_subagent(event) && subagent_finished(event)) return true;
    if (!is_tool_result(event) || !event_succeeded(event) || report_tools.contains(*event.tool_name)) continue;
    bool read_only = std::find(kReadOnlyTools.begin(), kReadOnlyTools.end(), *event.tool_name) != kReadOnlyTools.end();
    if (event.plugin_name || !read_only) return true;
  }
  return false;
}

}  // namespace mirel::agent
