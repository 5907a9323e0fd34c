#include "agent/completion/request_identity.h"

#include <array>
#include <cstdlib>

#include "agent/completion/model_input.h"
#include "base/ascii.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/writer.h"
#include "core/web_url/web_url.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using provider::ApiKind;

constexpr std::array<std::string_view, 7> kContentMembers = {"messages", "input", "instructions", "system",
                                                             "tools", "max_tokens", "max_output_tokens"};

json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

void apply_prompt_cache_key(json& body, const provider::ResolvedProviderConfig& provider, std::string_view scope) {
  if (provider.api_kind != ApiKind::OpenAiResponses) return;
  const std::string_view model = trim_unicode_whitespace(provider.model);
  const std::string lowered = ascii_lowercase(model);
  if (lowered != "gpt-5.6" && !lowered.starts_with("gpt-5.6-")) return;
  const std::string_view trimmed_scope = trim_unicode_whitespace(scope);
  if (trimmed_scope.empty()) return;
  const std::string material = std::string(without_trailing_slashes(provider.base_url)) + "\n" + std::string(model) +
                               "\n" + std::string(trimmed_scope);
  const Sha256Digest digest = sha256(material);
  body["prompt_cache_key"] =
      "mirel_ai_agent_v1-" + hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
}

std::optional<std::string> normalized_endpoint_url(std::string_view base_url) { return plain_web_url_text(base_url); }

std::string sent_summary_prefix_record(const provider::ResolvedProviderConfig& provider, std::string_view session_id,
                                       const json& body) {
  json controls = json::object();
  if (body.is_object()) {
    for (auto it = body.begin(); it != body.end(); ++it) {
      bool content = false;
      for (std::string_view key : kContentMembers) content = content || it.key() == key;
      if (!content) controls[it.key()] = *it;
    }
  }
  const json prefix = {
      {"endpoint", optional_text(normalized_endpoint_url(provider.base_url))},
      {"api", provider::api_kind_pascal_name(provider.api_kind)},
      {"model", provider.model},
      {"providerId", optional_text(provider.provider_id)},
      {"modelId", optional_text(provider.model_id)},
      {"identity", provider.api_key ? json(sha256_hex(*provider.api_key)) : json(nullptr)},
      {"session", session_id},
      {"thinking", provider.thinking},
      {"effort", provider.reasoning_effort},
      {"controls", std::move(controls)},
  };
  return json_values_fingerprint({&prefix});
}

std::optional<std::string> configured_prefix_reuse_base_url() {
  const char* value = std::getenv("MIREL_AI_PREFIX_REUSE_BASE_URL");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return normalized_endpoint_url(value);
}

std::optional<PrefixReuseTarget> prefix_reuse_target(const provider::ResolvedProviderConfig& provider,
                                                     const std::optional<std::string>& reuse_base_url) {
  if (!reuse_base_url) return std::nullopt;
  auto endpoint = normalized_endpoint_url(provider.base_url);
  if (!endpoint || *endpoint != *reuse_base_url) return std::nullopt;
  if (provider.api_kind != ApiKind::OpenAiChat || provider.model != "deepseek-flash" || !provider.thinking) {
    return std::nullopt;
  }
  const std::string& effort = provider.reasoning_effort;
  if (effort != "high" && effort != "low" && effort != "max") return std::nullopt;
  return PrefixReuseTarget{*endpoint, provider.model};
}

ProviderUsageAnchor build_provider_usage_anchor(const provider::ResolvedProviderConfig& provider,
                                                std::string_view session_id, const json& body,
                                                const std::vector<const json*>& input_items,
                                                std::uint64_t input_tokens) {
  ProviderUsageAnchor anchor;
  anchor.prefix_text = sent_summary_prefix_record(provider, session_id, body);
  anchor.segment_fingerprints.reserve(input_items.size());
  for (const json* item : input_items) anchor.segment_fingerprints.push_back(json_values_fingerprint({item}));
  anchor.input_tokens = input_tokens;
  return anchor;
}

AiAgentStreamEvent provider_input_prepared_event(std::string_view session_id, std::string_view message_id,
                                                 ApiKind api, const json& body, std::string_view request_round_id,
                                                 const std::optional<std::string>& user_message_id,
                                                 std::string_view provider_visible_content,
                                                 const std::optional<json>& context_injection) {
  const json system = request_system_value(api, body);
  const json* tools = body.is_object() && body.contains("tools") ? &body["tools"] : nullptr;
  const json contract = {
      {"promptLayoutVersion", 2},
      {"systemSha256", sha256_hex(::mirel::json::write_compact(system))},
      {"toolsSha256", sha256_hex(tools ? ::mirel::json::write_compact(*tools) : std::string("null"))},
  };
  const json record = {
      {"schema", "mirel_ai_provider_input_prepared_v1"},
      {"userMessageId", optional_text(user_message_id)},
      {"requestAttemptId", request_round_id},
      {"providerVisibleContent", provider_visible_content},
      {"contextInjection", context_injection ? *context_injection : json(nullptr)},
      {"promptContract", contract},
  };
  AiAgentStreamEvent event = turn_event("provider_input_prepared", session_id, message_id, std::nullopt);
  event.status = "streaming";
  event.tool_result = json{{"name", "provider_input_prepared"}, {"ok", true}, {"createdFile", nullptr},
                           {"externalFileRequest", nullptr}, {"modelResult", record}};
  return event;
}

}  // namespace mirel::agent
