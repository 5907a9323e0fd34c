#pragma once
// Keeps a turn from repeating work that will not succeed. Three kinds of failure are
// watched: read_file results that keep returning only a truncated prefix of the same
// file, a plugin target that reports the same business failure round after round, and
// the same correctable tool failure with the same arguments. The model first gets a
// loop feedback note; a spent budget suppresses the target's calls before they run or
// stops the turn.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/runtime_history.h"
#include "agent/tools/tool_context.h"
#include "agent/turn/native_tool_calls.h"
#include "agent/turn/turn_runtime_state.h"
#include "base/sha256.h"
#include "core/json/value.h"

namespace mirel::agent {

inline constexpr char kPluginFailureBudgetExhausted[] =
    "PLUGIN_FAILURE_BUDGET_EXHAUSTED: repeated business failure; choose the suggested alternative or report the "
    "unmet requirement";

using BusinessFailureBudget = std::map<std::string, BusinessFailureEntry>;

// The business scope key ("business:" and the scope's compact JSON) of a result's
// details when they carry a correctable plugin business failure, none otherwise.
using BusinessScopeReader = std::function<std::optional<std::string>(const json::Value& details)>;

// What a native window session currently shows: its resource number and digest.
struct NativeResourceContext {
  std::uint64_t number = 0;
  Sha256Digest digest{};
};
// The resource context of a native window session by its key; none when the session
// is missing, not ready or stale.
using ResourceContextReader = std::function<std::optional<NativeResourceContext>(std::string_view native_session_key)>;

// After every batch of workspace tool results: trajectory, failure budget, then the
// loop guard. A stop text ends the turn; none lets it go on.
std::optional<std::string> check_loop_guard_and_failure_budget(TurnRuntimeState& state,
                                                               const std::vector<RuntimeToolResult>& results,
                                                               bool new_file_state,
                                                               const BusinessScopeReader& read_business_scope);

struct PluginCallSuppression {
  std::vector<WorkspaceToolCall> to_run;
  std::vector<RuntimeToolResult> suppressed;  // in call order
};

// Before a batch runs: calls of an MCP tool whose target failed in three or more rounds
// (same tool, window, data epoch, source and resource) are answered without running.
PluginCallSuppression suppress_exhausted_plugin_calls(const BusinessFailureBudget& budget,
                                                      const std::vector<tools::CallableAgentTool>& tools,
                                                      const std::vector<WorkspaceToolCall>& calls,
                                                      const ResourceContextReader& resource_context);

// The source's "resource" (null when absent) is [number, hex digest] of the context, or
// null when there is no context.
bool business_resource_matches(const json::Value& source, const std::optional<NativeResourceContext>& context);

// Forgets the failures recorded for one target: entries whose scope has the same
// "source" (null when absent) and the string "targetId" and "dataEpoch" given.
void forget_target_failures(BusinessFailureBudget& budget, const json::Value& business_source,
                            std::string_view target_id, std::string_view data_epoch);

}  // namespace mirel::agent
