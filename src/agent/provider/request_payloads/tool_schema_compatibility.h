#pragma once
// Tool schema compatibility mode for providers that build a sampling grammar
// from tool schemas and fail on long nested string limits: the mode
// "remove_nested_string_max_length_gte_2000" drops those limits from the
// function tools of a request body. Endpoints that needed it once are
// remembered for the rest of the process.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"

namespace mirel::provider {

struct ToolSchemaCompatibilityChange {
  std::size_t affected_tools = 0;
  std::size_t removed_keywords = 0;
};

// Applies the mode to every function tool's parameters of the body.
ToolSchemaCompatibilityChange apply_tool_schema_compatibility(mirel::json::Value& body);

// The text of the log line (also what log_tool_schema_compatibility writes).
std::string tool_schema_compatibility_message(std::string_view session, std::string_view message, ApiKind api,
                                              std::string_view model, std::string_view url, std::string_view source,
                                              std::size_t affected_tools, std::size_t removed_keywords,
                                              std::size_t body_bytes);

// One diagnostic log line per use of the mode.
void log_tool_schema_compatibility(std::string_view level, std::string_view session, std::string_view message,
                                   ApiKind api, std::string_view model, std::string_view url,
                                   std::string_view source, std::size_t affected_tools,
                                   std::size_t removed_keywords, std::size_t body_bytes);

// Identifies one request for the mode's memory and log lines.
struct ToolSchemaRequest {
  ApiKind api;
  std::string_view session;
  std::string_view message;
  std::string_view model;
  std::string_view endpoint_url;
};

// Before sending (the loop's `retry_without_prompt_cache_key` step): when the
// endpoint and model are remembered, applies the mode to an `openai_responses`
// body; true when the pair is remembered (the fallback then counts as used).
bool apply_remembered_tool_schema_compatibility(const ToolSchemaRequest& request, mirel::json::Value& body);

// After a failed stream: true (retry at once) only for `openai_responses`
// when nothing was answered yet, the fallback was not used, the failure names
// both "failed to initialize samplers" and "failed to parse grammar" (any
// case) and the mode changed the body; the pair is then remembered.
bool retry_after_grammar_error(const ToolSchemaRequest& request, std::string_view failure_text,
                               bool no_answer_piece, bool fallback_used, mirel::json::Value& body);

// Forgets every remembered endpoint (tests).
void reset_tool_schema_compatibility_memory();

}  // namespace mirel::provider
