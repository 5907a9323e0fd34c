#pragma once
// The state one agent turn keeps while it runs: its trajectory and what the loop
// guard remembers of the latest batches. It belongs to the turn's own thread.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/turn/trajectory.h"
#include "core/json/value.h"

namespace mirel::agent {

// One batch in the loop guard's window.
struct LoopWindowEntry {
  std::string pair_fingerprint;
  std::vector<std::string> action_labels;
  bool completed = false;
};

// A plugin target whose business failure the turn has seen, keyed by
// "<tool name>:business:<compact scope JSON>".
struct BusinessFailureEntry {
  std::string key;
  std::string tool_name;
  json::Value business_scope;          // the failure's "__mirel_aiBusinessScope", or null
  json::Value stored_failure_result;   // what a suppressed call answers in its place
  std::uint64_t rounds = 0;            // model rounds in which the key failed
};

// The model's request that the next batch answers.
struct PendingLoopAction {
  std::string action_fingerprint;
  std::vector<std::string> action_labels;
};

struct TurnRuntimeState {
  std::vector<RuntimeTrajectoryItem> trajectory;
  std::string recovery_prompt;

  std::deque<LoopWindowEntry> action_window;  // the newest six batches, oldest first
  std::optional<PendingLoopAction> pending_action;
  std::uint64_t no_progress_count = 0;
  std::set<std::string> evidence_fingerprints;
  std::deque<std::string> evidence_order;  // the same fingerprints, oldest first
  std::map<std::string, std::uint8_t> plan_steps;  // step text → 0 pending, 1 in progress, 2 completed
  bool plan_baseline_seen = false;
  std::uint64_t loop_feedback_count = 0;
  bool retryable_failure = false;

  // Failure budget: bounded at 128 paths and 128 business keys.
  std::map<std::string, std::uint64_t> truncated_read_counts;
  std::set<std::string> truncated_read_warned;
  std::map<std::string, BusinessFailureEntry> business_failure_budget;
  std::map<std::string, std::uint64_t> correctable_failure_counts;  // failure signature → count
  std::set<std::string> correctable_failure_warned;
  bool tool_call_repair_active = false;
  bool tool_call_repair_pending = false;
  bool prior_subagent_result = false;
};

}  // namespace mirel::agent
