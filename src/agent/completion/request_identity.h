#pragma once
// The identities a provider request carries besides its content: the
// prompt cache key of a Responses provider, the fingerprint of the fixed
// part of a request (endpoint, model, credential, session, controls), the
// provider for which a main round keeps a prefix-reuse record, and the
// once-per-turn record of what was prepared for the user's message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/completion/agent_stream_events.h"
#include "agent/provider/turn_provider/resolved_provider.h"

namespace mirel::agent {

// Sets the body's `prompt_cache_key` for the models that take one (Responses
// API, the gpt-5.6 family) from the base URL, the model and `scope` (the
// session id, or another stable scope); leaves the body alone otherwise.
void apply_prompt_cache_key(::mirel::json::Value& body, const provider::ResolvedProviderConfig& provider,
                            std::string_view scope);

// The base URL parsed and written back without trailing "/"; nothing for a URL
// that does not parse or carries a user, password, query or fragment.
std::optional<std::string> normalized_endpoint_url(std::string_view base_url);

// The fingerprint (64 lower-case hex digits) of the fixed part of a request.
// The credential enters only as its own SHA-256: the fingerprint and the
// anchor that keeps it never hold the secret.
std::string sent_summary_prefix_record(const provider::ResolvedProviderConfig& provider, std::string_view session_id,
                                       const ::mirel::json::Value& body);

struct PrefixReuseTarget {
  std::string endpoint;
  std::string model;
};
// The prefix-reuse base URL is a setting (`MIREL_AI_PREFIX_REUSE_BASE_URL`);
// without it no provider keeps prefix-reuse records.
std::optional<std::string> configured_prefix_reuse_base_url();
std::optional<PrefixReuseTarget> prefix_reuse_target(const provider::ResolvedProviderConfig& provider,
                                                     const std::optional<std::string>& reuse_base_url);

// The anchor a successful call leaves for the next one.
ProviderUsageAnchor build_provider_usage_anchor(const provider::ResolvedProviderConfig& provider,
                                                std::string_view session_id, const ::mirel::json::Value& body,
                                                const std::vector<const ::mirel::json::Value*>& input_items,
                                                std::uint64_t input_tokens);

// The "provider_input_prepared" event: the prepared-input record with the
// prompt contract (SHA-256 of the system value and of the tools).
AiAgentStreamEvent provider_input_prepared_event(std::string_view session_id, std::string_view message_id,
                                                 provider::ApiKind api, const ::mirel::json::Value& body,
                                                 std::string_view request_round_id,
                                                 const std::optional<std::string>& user_message_id,
                                                 std::string_view provider_visible_content,
                                                 const std::optional<::mirel::json::Value>& context_injection);

}  // namespace mirel::agent
