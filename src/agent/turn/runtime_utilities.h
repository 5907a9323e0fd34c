#pragma once
// Small services of the turn runtime that the driver, the loop guard, the safety review and the
// subagent code share: quoting an assistant excerpt into a diagnostic, safe labels, text members
// of JSON payloads, runtime plugin tool names, the JSON form of a subagent task, the light model
// configuration and the reporting of a failed turn.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/agent_stream_events.h"
#include "agent/provider/request_payloads/native_envelopes.h"
#include "agent/provider/turn_provider/resolved_provider.h"
#include "agent/records/runtime_history.h"
#include "core/json/value.h"

namespace mirel::agent {

// The text as a JSON string literal, cut to 4000 characters with "...[truncated]" appended when
// cut; the literal of "[unserializable]" when the text cannot be quoted (not UTF-8).
std::string truncate_to_4000_chars(std::string_view text);

// ASCII letters, digits, "-", "." and "_" only, at most 48 of them; "unknown" when none is left.
std::string safe_label(std::string_view text);

// The member's trimmed text; none for a non-object, a missing or non-string member, or blanks.
std::optional<std::string> json_text_member(const json::Value& value, std::string_view member);

// The 16 lower-case hex digits that end a runtime plugin tool name "plugin_{name}_{digest}".
std::optional<std::string> plugin_tool_digest(std::string_view tool_name);

// Whether a call's name finds a plugin tool definition of the turn (by exact name, or by a unique
// digest suffix); the turn's tool definitions are behind it.
using PluginToolLookup = std::function<bool(std::string_view call_name)>;

// `names` plus the name of every call that refers to a plugin tool definition.
std::set<std::string> tool_names_in_set(const std::vector<WorkspaceToolCall>& calls,
                                        const PluginToolLookup& refers_to_plugin_tool, std::set<std::string> names);

// {"id", "name", "role" (null when absent), "prompt"}.
json::Value subagent_task_json(const provider::SubagentTask& task);

using ModelConfigCopy = std::function<provider::ResolvedProviderConfig(const provider::ResolvedProviderConfig&)>;

inline constexpr std::uint32_t kLightModelMaxOutputTokens = 8192;

// The copy with thinking off, thinking level "low" and the output cap at most 8192.
provider::ResolvedProviderConfig light_model_config(const provider::ResolvedProviderConfig& config,
                                                    const ModelConfigCopy& copy_model_config);

// Builds the failure event of the turn from its failure text (the caller binds the details).
using TurnFailureClassifier = std::function<AiAgentStreamEvent(std::string_view failure_text)>;

// Logs a stagnation stop at ERROR, then pushes the classified failure event.
void push_turn_failure(AiTurnEventSink& sink, std::string_view session_id, std::string_view message_id,
                       std::string_view failure_text, const TurnFailureClassifier& classify_turn_failure);

}  // namespace mirel::agent
