#include "agent/turn/loop_guard.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/ascii.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kWindowSize = 6;
constexpr std::size_t kEvidenceLimit = 128;
constexpr std::size_t kPlanStepLimit = 128;
constexpr std::uint64_t kFeedbackLimit = 16;
constexpr std::uint64_t kNoProgressLimit = 12;

constexpr std::array kInspectionTools = {
    "git_log"sv,     "read_pdf"sv,     "git_diff"sv,       "read_file"sv,      "read_xlsx"sv,
    "read_line"sv,   "read_many"sv,    "find_files"sv,     "git_status"sv,     "web_search"sv,
    "ui_snapshot"sv, "search_text"sv,  "list_symbols"sv,   "list_windows"sv,   "capture_window"sv,
    "list_workspace"sv, "get_diagnostics"sv, "find_references"sv, "go_to_definition"sv};

std::string stop_text(std::string_view kind, std::string_view detail) {
  return "Agent loop stagnation detected: kind=" + std::string(kind) + "; " + std::string(detail);
}

const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

bool is_true(const json::Value* value) { return value && value->is_boolean() && value->get<bool>(); }

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

Result<PendingLoopAction> action_of(std::string_view kind, json::Value actions, std::vector<std::string> labels) {
  json::Value description = json::Value::object();
  description["kind"] = std::string(kind);
  description["actions"] = std::move(actions);
  MIREL_TRY_ASSIGN(auto fingerprint, loop_fingerprint(description));
  return PendingLoopAction{std::move(fingerprint), std::move(labels)};
}

Result<PendingLoopAction> synthetic_action(std::string_view kind, std::vector<std::string> labels) {
  json::Value actions = json::Value::array();
  for (const std::string& label : labels) actions.push_back(label);
  return action_of(kind, std::move(actions), std::move(labels));
}

// Applies a substantive update_plan result; true when the plan advanced.
bool plan_advanced(TurnRuntimeState& state, const json::Value& details) {
  const json::Value* items = member(details, "items");
  if (!items || !items->is_array()) return false;
  std::vector<std::pair<std::string, std::uint8_t>> pairs;
  for (const json::Value& item : *items) {
    const json::Value* step = member(item, "step");
    const json::Value* status = member(item, "status");
    if (!step || !step->is_string() || !status || !status->is_string()) continue;
    std::string text(trim_unicode_whitespace(step->get<std::string>()));
    if (text.empty()) continue;
    std::string rank = ascii_lowercase(trim_unicode_whitespace(status->get<std::string>()));
    if (rank == "pending") pairs.emplace_back(std::move(text), 0);
    else if (rank == "in_progress") pairs.emplace_back(std::move(text), 1);
    else if (rank == "completed") pairs.emplace_back(std::move(text), 2);
  }
  if (pairs.empty()) return false;
  if (!state.plan_baseline_seen) {
    state.plan_baseline_seen = true;
    std::size_t inserted = 0;
    for (auto& [step, rank] : pairs) {
      if (inserted++ == kPlanStepLimit) break;
      state.plan_steps[step] = rank;
    }
    return true;
  }
  bool advanced = false;
  for (auto& [step, rank] : pairs) {
    auto known = state.plan_steps.find(step);
    if (known != state.plan_steps.end()) {
      if (rank > known->second) {
        known->second = rank;
        advanced = true;
      }
    } else if (state.plan_steps.size() < kPlanStepLimit) {
      state.plan_steps.emplace(step, rank);
    }
  }
  return advanced;
}

bool completed_flag(bool had_pending_action, bool any_failed) { return had_pending_action || any_failed; }

}  // namespace

Result<std::string> loop_fingerprint(const json::Value& value) {
  // Objects keep their members sorted by key, so the compact text is canonical.
  try {
    return sha256_hex(json::write_compact(value));
  } catch (const std::exception& error) {
    return fail("Unable to serialize Agent loop fingerprint: " + std::string(error.what()));
  }
}

std::string tool_label(std::string_view name) {
  std::string label;
  for (char c : name) {
    if (label.size() == 48) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') label.push_back(c);
  }
  return label.empty() ? "unknown" : label;
}

json::Value workspace_result_record(const tools::WorkspaceToolOutcome& result) {
  json::Value record = json::Value::object();
  record["name"] = result.name;
  record["ok"] = result.ok;
  record["payload"] = result.result;
  return record;
}

json::Value subagent_result_record(const SubagentTaskResult& result) {
  json::Value record = json::Value::object();
  record["name"] = result.name;
  record["role"] = optional_text(result.role);
  record["ok"] = result.ok;
  record["result"] = result.ok ? result.output.value_or("") : "";
  record["error"] = result.ok ? json::Value(nullptr) : optional_text(result.output);
  return record;
}

Result<PendingLoopAction> workspace_tools_action(const std::vector<WorkspaceToolCall>& calls) {
  json::Value actions = json::Value::array();
  std::vector<std::string> labels;
  for (const WorkspaceToolCall& call : calls) {
    json::Value action = json::Value::object();
    action["name"] = call.name;
    action["arguments"] = call.arguments;
    actions.push_back(std::move(action));
    labels.push_back(tool_label(call.name));
  }
  return action_of("workspace_tools", std::move(actions), std::move(labels));
}

Result<PendingLoopAction> subagent_tasks_action(const json::Value& tasks) {
  json::Value actions = json::Value::array();
  std::vector<std::string> labels;
  if (tasks.is_array()) {
    for (const json::Value& task : tasks) {
      json::Value action = json::Value::object();
      const json::Value* name = member(task, "name");
      const json::Value* role = member(task, "role");
      const json::Value* prompt = member(task, "prompt");
      action["name"] = name ? *name : json::Value("");
      action["role"] = role ? *role : json::Value(nullptr);
      action["prompt"] = prompt ? *prompt : json::Value("");
      labels.push_back(tool_label(name && name->is_string() ? name->get<std::string>() : ""));
      actions.push_back(std::move(action));
    }
  }
  return action_of("subagents", std::move(actions), std::move(labels));
}

std::string last_action_labels(const TurnRuntimeState& state) {
  std::string joined;
  if (!state.action_window.empty()) {
    for (const std::string& label : state.action_window.back().action_labels) {
      if (!joined.empty()) joined += ",";
      joined += label;
    }
  }
  return joined.empty() ? "runtime_outcome" : joined;
}

std::optional<std::string> check_action_window(TurnRuntimeState& state, const PendingLoopAction& action,
                                               const std::string& result_fingerprint, BatchProgress progress,
                                               bool completed) {
  json::Value pair = json::Value::object();
  pair["action"] = action.action_fingerprint;
  pair["result"] = result_fingerprint;
  auto fingerprint = loop_fingerprint(pair);
  if (!fingerprint) return fingerprint.error().message;
  state.action_window.push_back({*fingerprint, action.action_labels, completed});
  while (state.action_window.size() > kWindowSize) state.action_window.pop_front();

  const auto& window = state.action_window;
  std::size_t size = window.size();
  if (completed && size >= 3) {
    const auto& newest = window[size - 1];
    if (window[size - 2].completed && window[size - 3].completed &&
        window[size - 2].pair_fingerprint == newest.pair_fingerprint &&
        window[size - 3].pair_fingerprint == newest.pair_fingerprint) {
      return stop_text("repeated_action_result",
                       "the same completed action/result pair repeated 3 consecutive batches; actions=" +
                           last_action_labels(state));
    }
    if (size == kWindowSize) {
      bool all_completed = std::all_of(window.begin(), window.end(), [](const auto& e) { return e.completed; });
      auto fp = [&](std::size_t i) -> const std::string& { return window[i].pair_fingerprint; };
      if (all_completed && fp(0) != fp(1) && fp(0) == fp(2) && fp(2) == fp(4) && fp(1) == fp(3) && fp(3) == fp(5)) {
        return stop_text("alternating_action_result",
                         "two completed action/result pairs alternated without change for 3 cycles (6 batches); "
                         "actions=" +
                             last_action_labels(state));
      }
    }
  }
  switch (progress) {
    case BatchProgress::progress:
      state.no_progress_count = 0;
      break;
    case BatchProgress::no_progress:
      if (state.no_progress_count < std::numeric_limits<std::uint64_t>::max()) ++state.no_progress_count;
      if (state.no_progress_count >= kNoProgressLimit) {
        return stop_text("consecutive_no_progress",
                         "12 consecutive completed action batches produced no new file state, successful "
                         "validation, plan advancement, or inspection/subagent evidence; last_actions=" +
                             last_action_labels(state));
      }
      break;
    case BatchProgress::neutral:
      break;
  }
  return std::nullopt;
}

bool note_new_evidence(TurnRuntimeState& state, const std::string& fingerprint) {
  if (state.evidence_fingerprints.contains(fingerprint)) return false;
  if (state.evidence_order.size() >= kEvidenceLimit) {
    state.evidence_fingerprints.erase(state.evidence_order.front());
    state.evidence_order.pop_front();
  }
  state.evidence_fingerprints.insert(fingerprint);
  state.evidence_order.push_back(fingerprint);
  return true;
}

bool is_substantive_success(const tools::WorkspaceToolOutcome& result) {
  if (!result.ok) return false;
  const json::Value& details = result.result;
  if (is_true(member(details, "skippedDuplicate"))) return false;
  if (result.name == "read_many") {
    const json::Value* files = member(details, "files");
    if (!files || !files->is_array()) return false;
    return std::any_of(files->begin(), files->end(), [](const json::Value& file) { return is_true(member(file, "ok")); });
  }
  if (result.name == "run_command") {
    if (!is_true(member(details, "success"))) return false;
    const json::Value* timed_out = member(details, "timedOut");
    return !(timed_out && timed_out->is_boolean()) || !timed_out->get<bool>();
  }
  if (result.name == "get_diagnostics") {
    const json::Value* available = member(details, "available");
    return available && available->is_boolean() && available->get<bool>();
  }
  return true;
}

std::optional<std::string> assess_workspace_batch(TurnRuntimeState& state,
                                                  const std::vector<tools::WorkspaceToolOutcome>& results,
                                                  bool new_file_state) {
  std::optional<PendingLoopAction> pending = std::exchange(state.pending_action, std::nullopt);
  bool had_pending = pending.has_value();
  if (!pending) {
    std::vector<std::string> labels;
    for (const auto& result : results) labels.push_back(tool_label(result.name));
    auto action = synthetic_action("synthetic_workspace_outcome", std::move(labels));
    if (!action) return action.error().message;
    pending = std::move(*action);
  }

  BatchProgress progress = BatchProgress::neutral;
  bool waiting_for_approval = std::any_of(results.begin(), results.end(), [](const auto& r) {
    return r.external_file_request.has_value();
  });
  if (!waiting_for_approval) {
    bool made = new_file_state;
    for (const auto& result : results) {
      if (!is_substantive_success(result)) continue;
      if (result.name == "run_command") {
        made = true;
      } else if (result.name == "update_plan") {
        made = plan_advanced(state, result.result) || made;
      } else {
        const json::Value* plugin = member(result.result, "pluginId");
        bool inspection = std::find(kInspectionTools.begin(), kInspectionTools.end(), result.name) !=
                          kInspectionTools.end();
        if ((plugin && plugin->is_string()) || inspection) {
          auto fingerprint = loop_fingerprint(workspace_result_record(result));
          if (!fingerprint) return fingerprint.error().message;
          made = note_new_evidence(state, *fingerprint) || made;
        }
      }
    }
    progress = made ? BatchProgress::progress : BatchProgress::no_progress;
  }

  bool any_failed = std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.ok; });
  json::Value records = json::Value::array();
  for (const auto& result : results) records.push_back(workspace_result_record(result));
  json::Value description = json::Value::object();
  description["kind"] = "workspace_tools";
  description["results"] = std::move(records);
  auto result_fingerprint = loop_fingerprint(description);
  if (!result_fingerprint) return result_fingerprint.error().message;
  return check_action_window(state, *pending, *result_fingerprint, progress, completed_flag(had_pending, any_failed));
}

std::optional<std::string> check_subagent_batch(TurnRuntimeState& state, const std::vector<SubagentTaskResult>& results) {
  if (!results.empty()) state.prior_subagent_result = true;
  state.retryable_failure = false;
  if (!results.empty()) {
    auto* round = state.trajectory.empty() ? nullptr : std::get_if<SubagentExchange>(&state.trajectory.back());
    if (!round || !round->results.empty()) {
      SubagentExchange recovered;
      recovered.arguments = json::Value::object();
      recovered.arguments["type"] = "runtime-recovered-subagent-result";
      state.trajectory.emplace_back(std::move(recovered));
      round = &std::get<SubagentExchange>(state.trajectory.back());
    }
    for (const auto& result : results) round->results.push_back(subagent_result_object(result));
  }

  std::optional<PendingLoopAction> pending = std::exchange(state.pending_action, std::nullopt);
  bool had_pending = pending.has_value();
  if (!pending) {
    std::vector<std::string> labels;
    if (!results.empty()) labels.push_back("delegate_subagents");
    auto action = synthetic_action("synthetic_subagent_outcome", std::move(labels));
    if (!action) return action.error().message;
    pending = std::move(*action);
  }
  bool made = false;
  json::Value records = json::Value::array();
  for (const auto& result : results) {
    json::Value record = subagent_result_record(result);
    if (result.ok) {
      auto fingerprint = loop_fingerprint(record);
      if (!fingerprint) return fingerprint.error().message;
      made = note_new_evidence(state, *fingerprint) || made;
    }
    records.push_back(std::move(record));
  }
  bool any_failed = std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.ok; });
  json::Value description = json::Value::object();
  description["kind"] = "subagents";
  description["results"] = std::move(records);
  auto result_fingerprint = loop_fingerprint(description);
  if (!result_fingerprint) return result_fingerprint.error().message;
  return check_action_window(state, *pending, *result_fingerprint,
                             made ? BatchProgress::progress : BatchProgress::no_progress,
                             completed_flag(had_pending, any_failed));
}

Status record_loop_feedback(TurnRuntimeState& state, const json::Value& value) {
  if (state.loop_feedback_count >= kFeedbackLimit) return {};
  std::string text;
  try {
    text = json::write_pretty(value);
  } catch (const std::exception& error) {
    return fail("Unable to serialize workspace tool loop feedback: " + std::string(error.what()));
  }
  if (count_scalars(text) > 4000) text = std::string(take_scalars(text, 4000)) + "\n...(truncated)";
  auto* round = state.trajectory.empty() ? nullptr : std::get_if<WorkspaceToolExchange>(&state.trajectory.back());
  if (!round || round->results.empty()) {
    return fail("Agent runtime trajectory invariant violated: workspace loop feedback has no completed tool result");
  }
  round->loop_feedback.push_back(std::move(text));
  ++state.loop_feedback_count;
  return {};
}

}  // namespace mirel::agent
