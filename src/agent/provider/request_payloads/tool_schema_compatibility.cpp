#include "agent/provider/request_payloads/tool_schema_compatibility.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "agent/provider/request_payloads/tool_descriptions.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

class RememberedEndpoints {
 public:
  bool contains(std::string_view url, std::string_view model) {
    std::lock_guard lock(mutex_);
    return pairs_.contains(key(url, model));
  }
  void remember(std::string_view url, std::string_view model) {
    std::lock_guard lock(mutex_);
    pairs_.insert(key(url, model));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    pairs_.clear();
  }

 private:
  static std::pair<std::string, std::string> key(std::string_view url, std::string_view model) {
    return {std::string(url), std::string(model)};
  }
  std::mutex mutex_;
  std::set<std::pair<std::string, std::string>> pairs_;
};

RememberedEndpoints& remembered() {
  static RememberedEndpoints endpoints;
  return endpoints;
}

// The parameters of a function tool in any of the three layouts.
json* tool_parameters(json& tool) {
  if (!tool.is_object()) return nullptr;
  if (auto function = tool.find("function"); function != tool.end() && function->is_object()) {
    if (auto parameters = function->find("parameters"); parameters != function->end()) return &*parameters;
  }
  if (auto parameters = tool.find("parameters"); parameters != tool.end()) return &*parameters;
  if (auto schema = tool.find("input_schema"); schema != tool.end()) return &*schema;
  return nullptr;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void log_change(const ToolSchemaRequest& request, std::string_view level, std::string_view source,
                const ToolSchemaCompatibilityChange& change, const json& body) {
  log_tool_schema_compatibility(level, request.session, request.message, request.api, request.model,
                                request.endpoint_url, source, change.affected_tools, change.removed_keywords,
                                body.dump().size());
}

}  // namespace

ToolSchemaCompatibilityChange apply_tool_schema_compatibility(json& body) {
  ToolSchemaCompatibilityChange change;
  auto tools = body.find("tools");
  if (tools == body.end() || !tools->is_array()) return change;
  for (auto& tool : *tools) {
    json* parameters = tool_parameters(tool);
    if (parameters == nullptr) continue;
    std::size_t removed = relax_schema_max_length(*parameters, 0);
    if (removed == 0) continue;
    ++change.affected_tools;
    change.removed_keywords += removed;
  }
  return change;
}

std::string tool_schema_compatibility_message(std::string_view session, std::string_view message, ApiKind api,
                                              std::string_view model, std::string_view url, std::string_view source,
                                              std::size_t affected_tools, std::size_t removed_keywords,
                                              std::size_t body_bytes) {
  std::string line = "AI provider tool schema compatibility session=";
  line.append(session).append(" message=").append(message);
  line.append(" api=").append(api_kind_name(api));
  line.append(" model=").append(model).append(" url=").append(url).append(" source=").append(source);
  line.append(" mode=remove_nested_string_max_length_gte_2000 affectedTools=").append(std::to_string(affected_tools));
  line.append(" removedKeywords=").append(std::to_string(removed_keywords));
  line.append(" bodyBytes=").append(std::to_string(body_bytes));
  return line;
}

void log_tool_schema_compatibility(std::string_view level, std::string_view session, std::string_view message,
                                   ApiKind api, std::string_view model, std::string_view url,
                                   std::string_view source, std::size_t affected_tools,
                                   std::size_t removed_keywords, std::size_t body_bytes) {
  write_diagnostic_log(level, tool_schema_compatibility_message(session, message, api, model, url, source,
                                                                affected_tools, removed_keywords, body_bytes));
}

bool apply_remembered_tool_schema_compatibility(const ToolSchemaRequest& request, json& body) {
  if (request.api != ApiKind::OpenAiResponses) return false;
  if (!remembered().contains(request.endpoint_url, request.model)) return false;
  auto change = apply_tool_schema_compatibility(body);
  if (change.removed_keywords > 0) log_change(request, "DEBUG", "remembered", change, body);
  return true;
}

bool retry_after_grammar_error(const ToolSchemaRequest& request, std::string_view failure_text,
                               bool no_answer_piece, bool fallback_used, json& body) {
  if (request.api != ApiKind::OpenAiResponses || !no_answer_piece || fallback_used) return false;
  std::string lowered = lower_ascii(failure_text);
  if (lowered.find("failed to initialize samplers") == std::string::npos ||
      lowered.find("failed to parse grammar") == std::string::npos) {
    return false;
  }
  auto change = apply_tool_schema_compatibility(body);
  if (change.removed_keywords == 0) return false;
  remembered().remember(request.endpoint_url, request.model);
  log_change(request, "WARN", "stream_error_retry", change, body);
  return true;
}

void reset_tool_schema_compatibility_memory() { remembered().clear(); }

}  // namespace mirel::provider
