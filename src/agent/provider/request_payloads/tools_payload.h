#pragma once
// The tools array of a provider request and its tool-choice fields: catalogue
// tools filtered by the turn's mode and capabilities, the provider-native
// agent actions, and the provider's own image generation tool.

#include <string_view>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"

namespace mirel::provider {

enum class ToolChoiceMode { Auto, Required, WebSearch };

// What decides which catalogue tools a request offers.
struct ToolOfferSettings {
  bool knowledge_only = false;          // workspaceToolScope is MirelKnowledgeOnly
  bool writes_allowed = false;          // Agent mode: writes, commands, host actions
  bool web_search_allowed = false;      // the broker `web_search` tool
  bool supports_images = false;         // the model takes image input
  bool subagents_allowed = false;       // `delegate_subagents`
  bool knowledge_configured = false;    // a knowledge-search endpoint is set
};

// A deep copy whose objects are rebuilt key by key (sorted).
mirel::json::Value canonical_json_copy(const mirel::json::Value& value);

// Appends a canonical copy of `entry` to body["tools"], starting a new array
// when the body has none.
void append_tool_entry(mirel::json::Value& body, const mirel::json::Value& entry);

// A function tool in the API kind's layout (Anthropic: `input_schema`).
mirel::json::Value function_tool_entry(ApiKind api, std::string_view name, std::string_view description,
                                   const mirel::json::Value& parameters);

// `tool_choice` for the two OpenAI kinds.
mirel::json::Value tool_choice_value(ToolChoiceMode mode, ApiKind api);

// Sets the tool choice of the body for its API kind (parallel calls off) and
// removes the reasoning fields that a forced choice does not allow.
// `disable_parallel_anthropic` adds Anthropic's "disable_parallel_tool_use".
void set_tool_choice(mirel::json::Value& body, ApiKind api, ToolChoiceMode mode, bool disable_parallel_anthropic);

// Appends the offered catalogue tools and `delegate_subagents`, then sets the
// tool choice. Does not fail: every catalogue tool has a schema.
void build_tools_payload(mirel::json::Value& body, ApiKind api, ToolChoiceMode mode, const ToolOfferSettings& settings);

// Whether build_tools_payload offers a catalogue tool of this name.
bool catalogue_tool_offered(std::string_view name, const ToolOfferSettings& settings);

// The ask-the-user tool entry of the API kind.
mirel::json::Value request_user_choice_tool_entry(ApiKind api);

// Appends {"type":"image_generation","action":"auto","quality":"auto","size":"auto"}.
void image_generation_tool_entry(mirel::json::Value& body);

}  // namespace mirel::provider
