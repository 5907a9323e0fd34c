#pragma once
// The turn's own record of what the model asked and what the runtime answered,
// and the provider messages it renders to before every model round. A result the
// model saw once is always shown through its frozen projection, so every later
// round shows it the same way.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/history_message.h"
#include "agent/records/html_preview_observation.h"
#include "agent/records/runtime_history.h"
#include "agent/records/user_choice.h"
#include "agent/tools/tool_outcome.h"
#include "core/json/value.h"

namespace mirel::agent {

// One model request for workspace tools and what became of it. The four
// per-result lists run by index with the calls; a shorter list means absent.
struct WorkspaceToolExchange {
  json::Value request;  // the recorded request payload (`calls`, `toolCalls` or `toolName`)
  std::optional<std::string> request_source;
  std::optional<std::string> assistant_content;
  std::optional<std::string> reasoning_content;
  std::optional<std::string> action_key;
  std::vector<json::Value> results;
  std::vector<std::optional<json::Value>> model_projections;
  std::vector<std::optional<AiHtmlPreviewObservation>> preview_observations;
  std::vector<std::vector<AiToolImageObservation>> image_observations;
  std::vector<std::string> loop_feedback;
};

// One delegation and what the subagents returned.
struct SubagentExchange {
  std::vector<json::Value> results;  // `subagent_result_object`s
  std::optional<std::string> action_key;
  std::optional<std::string> assistant_content;
  std::optional<std::string> reasoning_content;
  json::Value arguments;  // its `tasks` member lists the delegated tasks
};

struct UserChoiceExchange {
  UserChoiceRequest request;
  std::optional<std::string> assistant_content;
  std::optional<std::string> reasoning_content;
  std::optional<UserChoiceResult> result;
};

// Guidance the user sent into the running turn.
struct GuidanceItem {
  std::string guidance_id;
  std::string content;
  std::optional<std::string> prior_instruction;
  std::optional<std::string> checkpoint_content;
  std::optional<std::string> checkpoint_reasoning;
};

// Checkpoints, instructions and entries that show nothing.
struct RuntimeEntryRun {
  std::vector<AiRuntimeHistoryEntry> entries;
};

using RuntimeTrajectoryItem =
    std::variant<WorkspaceToolExchange, SubagentExchange, UserChoiceExchange, GuidanceItem, RuntimeEntryRun>;

// The user text (when not blank, trailing white space cut), then each item's messages.
std::vector<AiConversationHistoryMessage> build_runtime_trajectory_messages(
    std::string_view user_text, const std::vector<RuntimeTrajectoryItem>& items);

std::vector<AiConversationHistoryMessage> build_tool_trajectory_messages(const WorkspaceToolExchange& exchange);
std::vector<AiConversationHistoryMessage> build_user_choice_trajectory_messages(const UserChoiceExchange& exchange);
std::vector<AiConversationHistoryMessage> build_subagent_trajectory_messages(const SubagentExchange& exchange);
// The prior instruction, the checkpoint and the guidance, those present.
std::vector<AiConversationHistoryMessage> project_runtime_instruction(const GuidanceItem& item);

// A "user" message carrying the entry (and its id) when one is given.
AiConversationHistoryMessage runtime_user_message(std::string content,
                                                  std::optional<AiRuntimeHistoryEntry> entry = std::nullopt);

// "[mirel_ai runtime tool results]\n" and the pretty JSON.
std::string render_tool_results_block(const json::Value& value);

// "Original user request:\n<trimmed request>\n\n<text>", or the text alone when
// the request is blank.
std::string prefix_user_request(std::string_view request, std::string_view text);

// (message id, tool call id) of every recorded workspace tool call in stored history.
std::vector<std::pair<std::string, std::string>> list_history_tool_call_refs(const std::vector<json::Value>& messages);

// {id, name, role (or null), ok, result | error} of one subagent's outcome.
struct SubagentOutcome {
  std::string id;
  std::string name;
  std::optional<std::string> role;
  bool ok = false;
  std::optional<std::string> output;  // the result text, or the error text
};
json::Value subagent_result_object(const SubagentOutcome& outcome);

// What one finished batch adds to a workspace tool exchange, one entry per result.
struct RecordedToolResults {
  std::vector<json::Value> model_facing;
  std::vector<std::optional<json::Value>> projections;
  std::vector<std::optional<AiHtmlPreviewObservation>> preview_observations;
  std::vector<std::vector<AiToolImageObservation>> image_observations;
};

// The value the model sees for each result.
std::vector<json::Value> model_facing_tool_results(const std::vector<tools::WorkspaceToolOutcome>& results);

// The frozen projection of each model-facing value checked against the call at
// its position: the projection, {"projectionError": text}, or none for a call
// without id. Counts that differ make every entry a count mismatch.
std::vector<std::optional<json::Value>> verified_result_projections(const std::vector<json::Value>& model_facing,
                                                                    const std::vector<WorkspaceToolCall>& calls);

// The image observations of each successful result; a result whose images cannot
// be observed gets "imageObservationError" in its model-facing value (at `first`
// plus its index) and none.
std::vector<std::vector<AiToolImageObservation>> tool_result_image_observations(
    const std::vector<tools::WorkspaceToolOutcome>& results, std::size_t first, std::vector<json::Value>& model_facing);

// Adds one batch's results: to the newest exchange while it still waits for
// results (checked against its native calls when it has none yet), else as a new
// exchange with the placeholder request.
void record_tool_results(std::vector<RuntimeTrajectoryItem>& trajectory,
                         const std::vector<tools::WorkspaceToolOutcome>& results);

}  // namespace mirel::agent
