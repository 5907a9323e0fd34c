#include "agent/turn/tool_failure_budget.h"

#include <algorithm>
#include <limits>
#include <set>

#include "agent/tools/plugin_result_evidence.h"
#include "agent/tools/tool_error_recovery.h"
#include "agent/turn/loop_guard.h"
#include "agent/turn/trajectory.h"
#include "base/hex.h"
#include "core/json/canonical.h"
#include "core/json/value_equality.h"

namespace mirel::agent {
namespace {

constexpr std::size_t kTruncatedPathLimit = 128;
constexpr std::size_t kBusinessKeyLimit = 128;
constexpr std::uint64_t kBusinessSuppressRounds = 3;
constexpr std::uint64_t kBusinessStopRounds = 4;
constexpr std::uint64_t kCorrectableStopCount = 3;

constexpr char kTruncatedReadInstruction[] =
    "read_file has repeatedly returned only a truncated prefix for this same file. Repeating read_file with a new id "
    "or larger maxChars is unlikely to reveal later sections. Use read_line with startLine/endLine for a known line "
    "range, use search_text with specific anchors, proceed from the available evidence, or stop and explain the "
    "concrete blocker to the user. Do not request another read_file for this path unless the beginning of the file "
    "is explicitly needed.";
constexpr char kBusinessFailureInstruction[] =
    "The same target failed across model rounds despite changing coordinates. Use the structured recovery strategy. "
    "After three failed rounds this tool/target is suppressed; use a different supported operation or report the "
    "unmet requirement. A status query alone is not recovery.";
constexpr char kCorrectableFailureInstruction[] =
    "The model has repeated the same correctable workspace tool failure after receiving correction feedback. Stop "
    "retrying this exact call. Choose a different tool/input strategy, or explain the concrete blocker to the user.";
constexpr char kCorrectableFailureStop[] =
    "The model repeatedly returned workspace tool calls that failed with the same correctable argument or schema "
    "error. Mirel AI stopped the tool loop to avoid repeating failed actions.";
constexpr char kStagnationPrefix[] = "Agent loop stagnation detected: kind=repeated_correctable_failure; ";

const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

json::Value member_or_null(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found ? *found : json::Value(nullptr);
}

// The error classification of a failed result: every failure without an approval
// request has one; its "retryable" is decided only by the recovery rules that know
// the failure's class.
std::optional<json::Value> error_classification(const RuntimeToolResult& result) {
  if (result.ok || result.external_file_request) return std::nullopt;
  auto recovery = tools::tool_error_with_recovery(result);
  return recovery ? std::move(*recovery) : json::Value::object();
}

bool counts_as_retryable(const json::Value& classification) {
  const json::Value* retryable = member(classification, "retryable");
  return !(retryable && retryable->is_boolean() && !retryable->get<bool>());
}

std::optional<std::string> business_key(const RuntimeToolResult& result, const BusinessScopeReader& read_scope) {
  if (result.ok || !read_scope) return std::nullopt;
  auto scope = read_scope(result.result);
  if (!scope) return std::nullopt;
  return result.name + ":" + *scope;
}

json::Value stored_failure_result(const json::Value& details) {
  json::Value business_failure = nullptr;
  if (const json::Value* content = member(details, "structuredContent")) {
    business_failure = member_or_null(*content, "businessFailure");
  }
  return json::Value{{"success", false},
                     {"isError", true},
                     {"structuredContent", json::Value{{"businessFailure", std::move(business_failure)}}},
                     {"__mirel_aiBusinessScope", member_or_null(details, "__mirel_aiBusinessScope")},
                     {"__mirel_aiBusinessSource", member_or_null(details, "__mirel_aiBusinessSource")}};
}

std::optional<std::string> record_feedback(TurnRuntimeState& state, const json::Value& note) {
  Status recorded = record_loop_feedback(state, note);
  if (!recorded.ok()) return recorded.error().message;
  return std::nullopt;
}

std::optional<std::string> check_truncated_reads(TurnRuntimeState& state, const std::vector<RuntimeToolResult>& results) {
  for (const auto& result : results) {
    if (result.name != "read_file" || !result.ok) continue;
    const json::Value* truncated = member(result.result, "truncated");
    const json::Value* path = member(result.result, "path");
    if (!truncated || !truncated->is_boolean() || !truncated->get<bool>() || !path || !path->is_string()) continue;
    const std::string& text = path->get_ref<const std::string&>();
    if (!state.truncated_read_counts.contains(text) && state.truncated_read_counts.size() >= kTruncatedPathLimit) {
      state.truncated_read_counts.clear();
      state.truncated_read_warned.clear();
    }
    std::uint64_t count = ++state.truncated_read_counts[text];
    if (count < 2 || !state.truncated_read_warned.insert(text).second) continue;
    json::Value note{{"kind", "repeated_truncated_read"},
                     {"path", text},
                     {"count", count},
                     {"originalChars", member_or_null(result.result, "originalChars")},
                     {"instruction", kTruncatedReadInstruction}};
    if (auto error = record_feedback(state, note)) return error;
  }
  return std::nullopt;
}

// The full-coverage image evidence of a successful result, when it has one.
std::optional<tools::ImageEvidence> full_coverage_evidence(const json::Value& details) {
  const json::Value* content = member(details, "structuredContent");
  if (!content) return std::nullopt;
  const json::Value* evidence = member(*content, "imageEvidence");
  if (!evidence && content->is_array()) {
    for (const json::Value& element : *content) {
      if ((evidence = member(element, "imageEvidence"))) break;
    }
  }
  if (!evidence) return std::nullopt;
  auto parsed = tools::parse_image_evidence(*evidence);
  if (!parsed.ok() || parsed->coverage != "full") return std::nullopt;
  return std::move(*parsed);
}

std::vector<json::Value> track_business_failures(TurnRuntimeState& state, const std::vector<RuntimeToolResult>& results,
                                                 const BusinessScopeReader& read_scope) {
  std::vector<json::Value> notes;
  std::set<std::string> seen;
  for (const auto& result : results) {
    if (result.ok) {
      const json::Value* source = member(result.result, "__mirel_aiBusinessSource");
      if (!source) continue;
      if (auto evidence = full_coverage_evidence(result.result)) {
        forget_target_failures(state.business_failure_budget, *source, evidence->window_id, evidence->data_epoch);
      }
      continue;
    }
    auto key = business_key(result, read_scope);
    if (!key || !seen.insert(*key).second) continue;
    auto found = state.business_failure_budget.find(*key);
    if (found == state.business_failure_budget.end()) {
      if (state.business_failure_budget.size() >= kBusinessKeyLimit) continue;
      BusinessFailureEntry entry{*key, result.name, member_or_null(result.result, "__mirel_aiBusinessScope"),
                                 stored_failure_result(result.result), 0};
      found = state.business_failure_budget.emplace(*key, std::move(entry)).first;
    }
    BusinessFailureEntry& entry = found->second;
    if (entry.rounds < std::numeric_limits<std::uint64_t>::max()) ++entry.rounds;
    if (entry.rounds == 2 || entry.rounds == 3) {
      notes.push_back(json::Value{{"kind", "plugin_business_failure_budget"},
                                  {"tool", entry.tool_name},
                                  {"rounds", entry.rounds},
                                  {"targetId", member_or_null(entry.business_scope, "targetId")},
                                  {"family", member_or_null(entry.business_scope, "family")},
                                  {"instruction", kBusinessFailureInstruction}});
    }
  }
  return notes;
}

struct CorrectableFailure {
  std::string signature;
  std::string name;
  std::string error;
  json::Value attempted_arguments;
};

std::optional<std::string> check_correctable_failures(TurnRuntimeState& state,
                                                      const std::vector<RuntimeToolResult>& results,
                                                      const BusinessScopeReader& read_scope) {
  std::vector<CorrectableFailure> failures;
  std::set<std::string> seen;
  for (const auto& result : results) {
    if (business_key(result, read_scope)) continue;
    auto classification = error_classification(result);
    if (!classification || !counts_as_retryable(*classification)) continue;
    const json::Value* error = member(result.result, "error");
    CorrectableFailure failure{{}, result.name, error && error->is_string() ? error->get<std::string>() : result.content,
                               member_or_null(result.result, "attemptedArguments")};
    json::Value signature{{"name", failure.name},
                          {"error", failure.error},
                          {"attemptedArguments", failure.attempted_arguments}};
    Status written = json::canonical_json_bytes(signature, failure.signature);
    if (!written.ok()) return "Unable to serialize workspace tool failure signature: " + written.error().message;
    if (seen.insert(failure.signature).second) failures.push_back(std::move(failure));
  }
  for (const auto& failure : failures) {
    std::uint64_t count = ++state.correctable_failure_counts[failure.signature];
    if (count < kCorrectableStopCount) continue;
    if (state.correctable_failure_warned.insert(failure.signature).second) {
      json::Value note{{"kind", "repeated_correctable_workspace_tool_failure"},
                       {"count", count},
                       {"name", failure.name},
                       {"error", failure.error},
                       {"attemptedArguments", failure.attempted_arguments},
                       {"instruction", kCorrectableFailureInstruction}};
      if (auto error = record_feedback(state, note)) return error;
    }
    return std::string(kStagnationPrefix) + kCorrectableFailureStop + " Tool `" + tool_label(failure.name) +
           "` failed " + std::to_string(count) + " times with the same arguments.";
  }
  return std::nullopt;
}

// Absent on both sides, or present on both and equal.
bool same_optional_member(const json::Value* a, const json::Value* b) {
  if (!a || !b) return !a && !b;
  return json::json_values_equal(*a, *b);
}

bool string_member_equals(const json::Value& value, std::string_view key, std::string_view expected) {
  const json::Value* found = member(value, key);
  return found && found->is_string() && found->get_ref<const std::string&>() == expected;
}

bool suppresses(const BusinessFailureEntry& entry, const std::vector<tools::CallableAgentTool>& tools,
                const WorkspaceToolCall& call, const ResourceContextReader& resource_context) {
  if (entry.rounds < kBusinessSuppressRounds || entry.tool_name != call.name) return false;
  if (!same_optional_member(member(call.arguments, "windowId"), member(entry.business_scope, "targetId"))) return false;
  if (!same_optional_member(member(call.arguments, "expectedDataEpoch"), member(entry.business_scope, "dataEpoch"))) {
    return false;
  }
  const tools::CallableAgentTool* tool = tools::find_callable_tool(tools, call.name);
  const auto* mcp = tool ? std::get_if<tools::CallableAgentTool::McpTool>(&tool->kind) : nullptr;
  if (!mcp) return false;
  json::Value source = member_or_null(entry.business_scope, "source");
  if (!string_member_equals(source, "pluginId", tool->plugin_id) ||
      !string_member_equals(source, "serverId", mcp->mcp_server_id)) {
    return false;
  }
  json::Value session = mcp->native_session_key ? json::Value(*mcp->native_session_key) : json::Value(nullptr);
  json::Value generation = mcp->native_generation ? json::Value(*mcp->native_generation) : json::Value(nullptr);
  if (!json::json_values_equal(member_or_null(source, "nativeSessionId"), session) ||
      !json::json_values_equal(member_or_null(source, "generation"), generation)) {
    return false;
  }
  if (!mcp->native_session_key) {
    return !mcp->native_generation && member_or_null(source, "resource").is_null();
  }
  if (!mcp->native_generation || !resource_context) return false;
  auto context = resource_context(*mcp->native_session_key);
  return context && business_resource_matches(source, context);
}

RuntimeToolResult suppressed_result(const BusinessFailureEntry& entry, const WorkspaceToolCall& call) {
  json::Value details = entry.stored_failure_result;
  if (!details.is_object()) details = json::Value::object();
  details["success"] = false;
  details["suppressed"] = true;
  details["error"] = kPluginFailureBudgetExhausted;
  details["input"] = call.arguments;
  RuntimeToolResult result;
  result.tool_call_id = call.id.value_or("");
  result.name = call.name;
  result.content = kPluginFailureBudgetExhausted;
  result.result = std::move(details);
  result.ok = false;
  return result;
}

}  // namespace

void forget_target_failures(BusinessFailureBudget& budget, const json::Value& business_source,
                            std::string_view target_id, std::string_view data_epoch) {
  std::erase_if(budget, [&](const auto& item) {
    const json::Value& scope = item.second.business_scope;
    return json::json_values_equal(member_or_null(scope, "source"), business_source) &&
           string_member_equals(scope, "targetId", target_id) && string_member_equals(scope, "dataEpoch", data_epoch);
  });
}

bool business_resource_matches(const json::Value& source, const std::optional<NativeResourceContext>& context) {
  json::Value expected = nullptr;
  if (context) {
    std::string_view digest(reinterpret_cast<const char*>(context->digest.data()), context->digest.size());
    expected = json::Value::array({json::Value(context->number), json::Value(hex_encode(digest))});
  }
  return json::json_values_equal(member_or_null(source, "resource"), expected);
}

std::optional<std::string> check_loop_guard_and_failure_budget(TurnRuntimeState& state,
                                                               const std::vector<RuntimeToolResult>& results,
                                                               bool new_file_state,
                                                               const BusinessScopeReader& read_business_scope) {
  bool any_failed = std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.ok; });
  if (state.tool_call_repair_active && any_failed) state.tool_call_repair_pending = true;
  state.retryable_failure = std::any_of(results.begin(), results.end(), [](const RuntimeToolResult& result) {
    auto classification = error_classification(result);
    return classification && counts_as_retryable(*classification);
  });
  record_tool_results(state.trajectory, results);
  if (auto error = check_truncated_reads(state, results)) return error;

  for (const json::Value& note : track_business_failures(state, results, read_business_scope)) {
    if (auto error = record_feedback(state, note)) return error;
  }
  for (const auto& [key, entry] : state.business_failure_budget) {
    if (entry.rounds < kBusinessStopRounds) continue;
    return std::string(kStagnationPrefix) + "PLUGIN_FAILURE_BUDGET_EXHAUSTED: tool `" + tool_label(entry.tool_name) +
           "` repeated the same target business failure across " + std::to_string(entry.rounds) +
           " model rounds; report the unmet requirement.";
  }

  if (std::any_of(results.begin(), results.end(), is_substantive_success)) {
    state.correctable_failure_counts.clear();
    state.correctable_failure_warned.clear();
  }
  if (auto stop = check_correctable_failures(state, results, read_business_scope)) return stop;
  return assess_workspace_batch(state, results, new_file_state);
}

PluginCallSuppression suppress_exhausted_plugin_calls(const BusinessFailureBudget& budget,
                                                      const std::vector<tools::CallableAgentTool>& tools,
                                                      const std::vector<WorkspaceToolCall>& calls,
                                                      const ResourceContextReader& resource_context) {
  PluginCallSuppression outcome;
  for (const auto& call : calls) {
    auto exhausted = std::find_if(budget.begin(), budget.end(), [&](const auto& item) {
      return suppresses(item.second, tools, call, resource_context);
    });
    if (exhausted == budget.end()) {
      outcome.to_run.push_back(call);
    } else {
      outcome.suppressed.push_back(suppressed_result(exhausted->second, call));
    }
  }
  return outcome;
}

}  // namespace mirel::agent
