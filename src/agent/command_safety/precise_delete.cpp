#include "agent/command_safety/precise_delete.h"

#include <algorithm>

#include "agent/command_safety/safety_review_contract.h"
#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::command_safety {
namespace {

DestructiveCommandResult detect(const SafetyPolicyContext& context, const json::Value& arguments) {
  return destructive_command_detector(context, "run_command", arguments);
}

bool tagged_precise(const std::vector<std::string>& tags) {
  return std::find(tags.begin(), tags.end(), "precise_delete_target") != tags.end();
}

// The path of the strict approved shape, or none.
std::optional<std::string> strict_shape_path(const json::Value& arguments) {
  auto call = all_string_command(arguments);
  if (!call) return std::nullopt;
  const std::string& program = call->program;
  const std::vector<std::string>& args = call->args;
  std::optional<std::vector<std::string>> words;
  std::string path;
  if (program == "bash") {
    if (args.size() != 2 || args[0] != "-c") return std::nullopt;
    words = split_inspectable_words(args[1], WordRules::posix);
    if (!words || words->empty() || (*words)[0] != "rm") return std::nullopt;
    std::size_t at = 1;
    if (at < words->size() && (*words)[at] == "-f") ++at;
    if (at < words->size() && (*words)[at] == "--") ++at;
    if (at + 1 != words->size()) return std::nullopt;
    path = (*words)[at];
    // Without "--" a path that looks like an option would be one.
    if (path.starts_with('-') && !(at >= 2 && (*words)[at - 1] == "--")) return std::nullopt;
  } else if (is_powershell(program)) {
    if (args.size() != 3 || !equals_ignore_ascii_case(args[0], "-noprofile") ||
        !equals_ignore_ascii_case(args[1], "-command")) {
      return std::nullopt;
    }
    words = split_inspectable_words(args[2], WordRules::powershell);
    if (!words || (words->size() != 4 && words->size() != 6)) return std::nullopt;
    const auto& w = *words;
    if (!equals_ignore_ascii_case(w[0], "remove-item") || !equals_ignore_ascii_case(w[1], "-literalpath") ||
        !equals_ignore_ascii_case(w[3], "-force")) {
      return std::nullopt;
    }
    if (w.size() == 6 && (!equals_ignore_ascii_case(w[4], "-erroraction") || !equals_ignore_ascii_case(w[5], "stop"))) {
      return std::nullopt;
    }
    path = w[2];
  } else {
    return std::nullopt;
  }
  if (trim_unicode_whitespace(path).empty()) return std::nullopt;
  return path;
}

}  // namespace

bool classify_run_command_safety(const SafetyPolicyContext& context, const json::Value& arguments) {
  DestructiveCommandResult result = detect(context, arguments);
  return result.decision == SafetyPolicyDecision::review && result.resolved_targets.size() == 1 &&
         tagged_precise(result.risk_tags);
}

bool is_unreviewed_precise_delete(const SafetyPolicyContext& context, const json::Value& arguments) {
  DestructiveCommandResult result = detect(context, arguments);
  if (result.decision != SafetyPolicyDecision::pass || result.resolved_targets.size() != 1) return false;
  const ResolvedDestructiveTarget& target = result.resolved_targets.front();
  return target.exists && !target.external && (target.target_kind == "file" || target.target_kind == "directory") &&
         !target.is_symlink && !target.is_reparse_point && tagged_precise(result.risk_tags);
}

bool matches_approved_precise_delete(const SafetyPolicyContext& context, const ToolCallContext& call,
                                     const json::Value& arguments) {
  if (!call.supplement || !arguments.is_object()) return false;
  std::optional<std::string> path = strict_shape_path(arguments);
  if (!path) return false;
  SafetyPolicyEvaluation fresh = evaluate_safety_policy(
      context, call.session_id, call.message_id, WorkspaceToolCall{call.tool_call_id, "run_command", arguments});
  if (fresh.decision != SafetyPolicyDecision::review || fresh.action_digest != call.supplement->approved_action_digest) {
    return false;
  }
  if (safety_review_targets_digest(fresh) != call.supplement->approved_target_state_fingerprint) return false;
  if (count_precise_file_targets(fresh.resolved_targets, *path) != 1) return false;
  return tagged_precise(fresh.risk_tags);
}

}  // namespace mirel::agent::command_safety
