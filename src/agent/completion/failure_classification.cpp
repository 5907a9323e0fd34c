#include "agent/completion/failure_classification.h"

#include <initializer_list>
#include <string>

#include "base/ascii.h"

namespace mirel::agent {
namespace {

using Words = std::initializer_list<std::string_view>;

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool has_any(std::string_view text, Words words) {
  for (std::string_view word : words)
    if (has(text, word)) return true;
  return false;
}

constexpr std::string_view kQuotedTools = "\"tools\"";

}  // namespace

bool is_context_overflow(std::string_view raw) {
  const std::string text = ascii_lowercase(raw);
  if (has_any(text, {"rate limit", "too many requests"})) return false;
  if (text.starts_with("throttling error:") || text.starts_with("service unavailable:")) return false;
  if (has_any(text, {"image", "attachment", "file upload"}) && has_any(text, {"too large", "http 413"})) return false;
  if (has_any(text, {"context_length_exceeded", "context_window_exceeded", "model_context_window_exceeded",
                     "prompt_too_long", "prompt is too long", "input_too_long", "maximum context length",
                     "maximum prompt length is", "exceeds the model context window",
                     "exceeded the model context window", "exceeds the context window"}))
    return true;
  if (has(text, "input token count") && has(text, "exceeds the maximum")) return true;
  if (has_any(text, {"reduce the length of the messages", "exceeds the available context size",
                     "greater than the context length", "context window exceeds limit", "exceeded model token limit",
                     "range of input length should be", "too many tokens", "token limit exceeded"}))
    return true;
  return has(text, "request is too large") && has_any(text, {"context", "token"});
}

bool is_image_input_unsupported(std::string_view raw) {
  const std::string text = ascii_lowercase(raw);
  return has_any(text, {"image_url", "image input", "image content", "image message"}) &&
         has_any(text, {"unknown variant", "expected `text`", "expected text", "unsupported", "not supported",
                        "does not support", "only supports text", "text only", "text-only"});
}

bool is_native_tools_unsupported(std::string_view raw) {
  const std::string text = ascii_lowercase(raw);
  if (has_any(text, {"max_tokens", "web_search", "web search", "web-search"})) return false;
  return has_any(text, {"tool_choice", kQuotedTools, "tools[", "function", "strict", "schema", "input_schema",
                        "parameters"}) &&
         has_any(text, {"unsupported", "not support", "not supported", "unknown", "unrecognized", "invalid",
                        "not enabled", "not valid", "valid dictionary", "none", "null"});
}

bool is_provider_overloaded(std::string_view raw) {
  const std::string text = ascii_lowercase(raw);
  if (has_any(text, {"server_is_overloaded", "overloaded_error", "service_unavailable", "temporarily_unavailable",
                     "servers are currently overloaded", "provider returned http 502", "provider returned http 503",
                     "provider returned http 504"}))
    return true;
  if (has(text, "provider stream error") && has_any(text, {"server_error", "upstream_failure", "retry later"}))
    return true;
  return has_any(text, {"web_search", "web search", "web-search"}) &&
         has_any(text, {"timeout", "timed out", "connection reset", "connection closed"});
}

bool needs_web_search_fallback(bool broad, std::string_view raw) {
  if (raw == "Provider response did not include assistant text" ||
      raw == "Provider stream completed with only non-text events and no assistant text. The selected endpoint or "
             "model may not be compatible with Mirel AI's streaming parser." ||
      raw == "Provider returned a tool call but no assistant text. This endpoint expects the client to run the "
             "provider tool call and send the tool result back; Mirel AI does not support that provider tool-call "
             "loop yet. Use a Responses endpoint/model with server-side web search, or choose a model that answers "
             "without provider tool calls.")
    return true;
  if (!broad) return false;
  const std::string text = ascii_lowercase(raw);
  const bool no_max_tokens = !has(text, "max_tokens");
  const bool search = has_any(text, {"web_search", "web search", "web-search", "web_search_options"});
  const bool unsupported = has_any(text, {"unsupported", "not support", "not supported", "unavailable", "not enabled",
                                          "unrecognized", "unknown", "invalid"});
  const bool bad_parameter = (has_any(text, {"invalidparameter", "invalid parameter"}) ||
                              (has(text, "parameter") && has(text, "not valid"))) &&
                             no_max_tokens;
  const bool bad_params = has(text, "invalid params") && has(text, "provider") && no_max_tokens;
  const bool tool_schema = has_any(text, {"tools[", kQuotedTools, "tool schema"}) &&
                           has_any(text, {"parameters", "input_schema", "valid dictionary", "schema"}) &&
                           has_any(text, {"invalid", "none", "null", "valid dictionary"}) && no_max_tokens;
  if (search && (unsupported || bad_parameter || bad_params)) return true;
  if (!search && (bad_parameter || bad_params)) return true;
  if (tool_schema) return true;
  return is_provider_overloaded(raw);
}

}  // namespace mirel::agent
