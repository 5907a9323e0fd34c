#pragma once
// Approved commands run at most once and exactly as approved.
//
// One approval reply becomes an `ApprovedCommandState`: the approved command-like calls by tool call
// id. The first binding check of a call id spends its entry, whatever it decides. A call that
// matches its approval gets a `CommandApprovalGrant`, the one record the command tool then claims
// twice: 0 -> 1 when it accepts the grant for this exact command, 1 -> 2 right before it starts the
// process. Both steps are compare-and-exchange, so of several racing executions at most one starts
// a process, and the state tells "never started" (below 2) from "may have run" (2).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/patch/turn_change_tracker.h"
#include "agent/records/runtime_history.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::command_safety {

enum class GrantState : std::uint8_t { bound = 0, claimed = 1, started = 2 };

struct CommandApprovalGrant {
  std::string session_id;
  std::string message_id;
  std::string tool_call_id;
  // The command tool's approval key of the approved command ("command:v2:…"), or the approved
  // action digest of another command-like tool.
  std::string approved_action_digest;
  std::filesystem::path workspace_root;
  std::uint8_t flags = 0;  // carried along unchanged
  std::string source_message_id;
  std::atomic<std::uint8_t> state{static_cast<std::uint8_t>(GrantState::bound)};

  GrantState current_state() const { return static_cast<GrantState>(state.load()); }
};

// What the safety review stage attaches to a call it approved.
struct CallSupplement {
  std::string approved_action_digest;
  std::optional<std::string> approved_target_state_fingerprint;
};

// The identity of one tool call and what its approvals lend it.
struct ToolCallContext {
  std::string session_id;
  std::string message_id;
  std::string tool_call_id;
  std::optional<CallSupplement> supplement;
  std::shared_ptr<CommandApprovalGrant> grant;
};

// Accepts the grant for the command about to run: same session, message and call id, same
// workspace (as paths), same key, and state 0 -> 1. Otherwise the binding-changed marker with the
// call's id.
Status claim_command_approval_grant(CommandApprovalGrant& grant, const ToolCallContext& call,
                                    const std::filesystem::path& workspace_root, std::string_view approval_key);
// Right before the process starts: state 1 -> 2; otherwise the binding-changed marker with the
// grant's call id, and nothing may start.
Status claim_command_start(CommandApprovalGrant& grant);

// Component-wise equality of two paths ("/a/b/" equals "/a/b"; letter case counts).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

struct ApprovedCall {
  WorkspaceToolCall call;
  std::string approved_action_digest;
  std::filesystem::path workspace_root;
  std::uint8_t flags = 0;
  std::string source_message_id;
};

// One approved item of an approval reply.
struct ApprovedItem {
  std::string source_message_id;
  std::string tool_call_id;
  WorkspaceToolCall call;
  std::string approved_action_digest;
};

// The approvals of one approval reply, shared by all calls of the resumed turn.
class ApprovedCommandState {
 public:
  ApprovedCommandState(std::string session_id, std::string message_id)
      : session_id_(std::move(session_id)), message_id_(std::move(message_id)) {}

  const std::string& session_id() const { return session_id_; }
  const std::string& message_id() const { return message_id_; }

  // A later item of the same call id replaces the earlier one.
  void add(std::string tool_call_id, ApprovedCall call);
  // Removes and returns the pending entry: an approval is used once.
  std::optional<ApprovedCall> take(const std::string& tool_call_id);
  std::optional<std::string> source_message_id(const std::string& tool_call_id) const;
  bool has_pending(const std::string& tool_call_id, std::string_view source_message_id) const;

 private:
  std::string session_id_;
  std::string message_id_;
  mutable std::mutex lock_;
  std::map<std::string, ApprovedCall> pending_;
};

// Keeps the command-like items (`is_command_like` of the call's name) with the workspace root and
// flag byte of this moment.
std::shared_ptr<ApprovedCommandState> create_approved_command_state(
    std::string session_id, std::string message_id, const std::filesystem::path& workspace_root, std::uint8_t flags,
    const std::vector<ApprovedItem>& items, const std::function<bool(std::string_view)>& is_command_like);

std::optional<std::string> approved_call_source_message_id(const ApprovedCommandState& state,
                                                           const std::string& tool_call_id);
bool has_pending_approved_call(const ApprovedCommandState& state, const std::string& tool_call_id,
                               std::string_view source_message_id);

// Spends the call's approval and gives its grant when the call is exactly the approved one; the
// binding-changed marker (or the no-longer-active text) otherwise.
Result<std::shared_ptr<CommandApprovalGrant>> check_command_approval_binding(ApprovedCommandState& state,
                                                                             const ToolCallContext& call,
                                                                             std::string_view tool_name,
                                                                             const json::Value& arguments);

// The execution state of one tool batch.
struct ApprovedExecutionState {
  std::string message_id;
  std::shared_ptr<ApprovedCommandState> approved_commands;
  TurnChangeTracker* change_tracker = nullptr;
  // Source message id, NUL, tool call id of every recorded approval resolution.
  std::set<std::string> resolved_execution_keys;
  bool approval_bound = false;
  bool batch_aborted = false;
};

std::string execution_key(std::string_view message_id, std::string_view tool_call_id);

}  // namespace mirel::agent::command_safety
