#include "agent/provider/request_payloads/tools_payload.h"

#include <string>

#include "agent/provider/request_payloads/tool_catalog.h"
#include "agent/provider/request_payloads/tool_descriptions.h"
#include "agent/provider/request_payloads/tool_parameter_schemas.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

constexpr std::string_view kRequestUserChoiceDescription =
    "Pause this Mirel AI Agent turn and ask one visual multiple-choice question only when Agent work cannot continue "
    "without the user's decision. Use it for material initial ambiguity, implementation tradeoffs, and recovery "
    "choices after a blocker or failed tool action instead of listing options in ordinary assistant text. Provide 2 "
    "to 4 concise options with stable ASCII ids and exactly one recommended option. For open-ended personal "
    "recommendations or preferences such as meals, travel, entertainment, clothing, colors, or visual style, normally "
    "recommend a best default directly instead of calling this tool. If a subjective preference is genuinely "
    "required before continuing, this tool may be used, but Mirel AI will wait for the user rather than choosing that "
    "preference automatically. After Mirel AI returns the authoritative selected option, continue the original task "
    "from that decision without asking the same question again.";

constexpr std::string_view kDelegateSubagentsDescription =
    "Delegate one to four independent, self-contained, read-only investigations to Mirel AI subagents. Each task "
    "runs as a separate read-only agent: no file writes, no commands and no further delegation. Give every task a "
    "self-contained prompt with the exact files, questions, constraints and expected result. The main agent remains "
    "responsible for implementation, reconciliation, verification and the final answer.";

}  // namespace

json canonical_json_copy(const json& value) {
  if (value.is_object()) {
    json copy = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) copy[it.key()] = canonical_json_copy(it.value());
    return copy;
  }
  if (value.is_array()) {
    json copy = json::array();
    for (const auto& element : value) copy.push_back(canonical_json_copy(element));
    return copy;
  }
  return value;
}

void append_tool_entry(json& body, const json& entry) {
  auto tools = body.find("tools");
  if (tools == body.end() || !tools->is_array()) {
    body["tools"] = json::array({canonical_json_copy(entry)});
    return;
  }
  tools->push_back(canonical_json_copy(entry));
}

json function_tool_entry(ApiKind api, std::string_view name, std::string_view description, const json& parameters) {
  switch (api) {
    case ApiKind::OpenAiChat:
      return {{"type", "function"},
              {"function", {{"name", name}, {"description", description}, {"parameters", parameters}}}};
    case ApiKind::OpenAiResponses:
      return {{"type", "function"}, {"name", name}, {"description", description}, {"parameters", parameters}};
    case ApiKind::AnthropicMessages:
      return {{"name", name}, {"description", description}, {"input_schema", parameters}};
  }
  return json::object();
}

json tool_choice_value(ToolChoiceMode mode, ApiKind api) {
  switch (mode) {
    case ToolChoiceMode::Auto: return "auto";
    case ToolChoiceMode::Required: return "required";
    case ToolChoiceMode::WebSearch:
      if (api == ApiKind::OpenAiChat) return {{"type", "function"}, {"function", {{"name", "web_search"}}}};
      return {{"type", "function"}, {"name", "web_search"}};
  }
  return "auto";
}

void set_tool_choice(json& body, ApiKind api, ToolChoiceMode mode, bool disable_parallel_anthropic) {
  const bool forced = mode != ToolChoiceMode::Auto;
  if (api == ApiKind::AnthropicMessages) {
    json choice = {{"type", forced ? "any" : "auto"}};
    if (disable_parallel_anthropic) choice["disable_parallel_tool_use"] = true;
    body["tool_choice"] = std::move(choice);
    if (forced) {
      body.erase("thinking");
      body.erase("output_config");
      body.erase("reasoning_effort");
    }
    return;
  }
  body["tool_choice"] = tool_choice_value(mode, api);
  body["parallel_tool_calls"] = false;
  if (forced && api == ApiKind::OpenAiChat) body.erase("reasoning_effort");
}

bool catalogue_tool_offered(std::string_view name, const ToolOfferSettings& settings) {
  auto entry = find_catalog_tool(name);
  if (!entry) return false;
  if (settings.knowledge_only) return entry->category == ToolCategory::KnowledgeBase;
  switch (entry->category) {
    case ToolCategory::Read:
    case ToolCategory::Search: return true;
    case ToolCategory::WebSearch: return settings.web_search_allowed;
    case ToolCategory::KnowledgeBase: return settings.knowledge_configured;
    case ToolCategory::FileWrite:
    case ToolCategory::Command:
    case ToolCategory::HostAction: return settings.writes_allowed;
    case ToolCategory::WindowCapture:
    case ToolCategory::ImagePresentation: return settings.supports_images;
    case ToolCategory::HtmlPreviewCapture: return settings.writes_allowed && settings.supports_images;
  }
  return false;
}

void build_tools_payload(json& body, ApiKind api, ToolChoiceMode mode, const ToolOfferSettings& settings) {
  for (const auto& entry : kToolCatalog) {
    if (!catalogue_tool_offered(entry.name, settings)) continue;
    auto schema = tool_parameter_schema(entry.name);
    if (!schema.ok()) continue;  // unreachable: every catalogue tool has a schema (a test holds it)
    append_tool_entry(body, function_tool_entry(api, entry.name, workspace_tool_description(entry), *schema));
  }
  if (settings.subagents_allowed && !settings.knowledge_only) {
    append_tool_entry(body, function_tool_entry(api, "delegate_subagents", kDelegateSubagentsDescription,
                                                delegate_subagents_schema()));
  }
  set_tool_choice(body, api, mode, false);
}

json request_user_choice_tool_entry(ApiKind api) {
  return function_tool_entry(api, "request_user_choice", kRequestUserChoiceDescription, request_user_choice_schema());
}

void image_generation_tool_entry(json& body) {
  append_tool_entry(body, {{"type", "image_generation"}, {"action", "auto"}, {"quality", "auto"}, {"size", "auto"}});
}

}  // namespace mirel::provider
