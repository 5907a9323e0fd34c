#pragma once
// The one removal the command tool lets through: the deletion of exactly one resolved ordinary file
// (or, inside the workspace, one directory without recursion) that the safety policy tagged
// `precise_delete_target`. Three predicates tell the tool under which condition such a call passes.
// None of them fails: a wrong type, a script that cannot be read or an evaluation that does not
// fit makes them false.

#include "agent/command_safety/command_approval.h"
#include "agent/command_safety/safety_policy.h"
#include "core/json/value.h"

namespace mirel::agent::command_safety {

// The shape needs an independent review: verdict review, one target, tagged precise.
bool classify_run_command_safety(const SafetyPolicyContext& context, const json::Value& arguments);

// The shape needs no review: verdict pass and one existing target inside the workspace that is a
// file or directory and no link, tagged precise.
bool is_unreviewed_precise_delete(const SafetyPolicyContext& context, const json::Value& arguments);

// The call is exactly the deletion the safety review approved for it: the strict shape
//   bash -c "rm [-f] [--] <path>"   or   pwsh -NoProfile -Command "Remove-Item -LiteralPath <path> -Force
//   [-ErrorAction Stop]",
// and a fresh evaluation with the approved action digest and target state.
bool matches_approved_precise_delete(const SafetyPolicyContext& context, const ToolCallContext& call,
                                     const json::Value& arguments);

}  // namespace mirel::agent::command_safety
