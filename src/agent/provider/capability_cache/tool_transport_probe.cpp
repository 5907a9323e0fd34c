#include "agent/provider/capability_cache/tool_transport_probe.h"

#include <set>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "agent/provider/request_payloads/request_body.h"
#include "agent/provider/stream_parsing/native_tool_calls.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/reader.h"

namespace mirel::provider {
namespace {

constexpr const char* kProbeSystem =
    "You are checking whether this endpoint supports native tool calls. Answer only with a tool call.";
constexpr const char* kProbeUser = "Call the read_file tool with the path README.md.";

struct ProbeAnswer {
  std::uint16_t status = 0;
  std::string body;
};

std::string log_fields(const ResolvedProviderConfig& provider, const std::string& error) {
  return "providerKind=" + std::string(api_kind_name(provider.api_kind)) + " model=" + provider.model +
         " error=" + error;
}

std::set<std::string> offered_tool_names(const mirel::json::Value& body) {
  std::set<std::string> names;
  auto tools = body.find("tools");
  if (tools == body.end() || !tools->is_array()) return names;
  for (const auto& entry : *tools) {
    if (!entry.is_object()) continue;
    if (auto name = entry.find("name"); name != entry.end() && name->is_string()) names.insert(name->get<std::string>());
    if (auto function = entry.find("function"); function != entry.end() && function->is_object()) {
      auto name = function->find("name");
      if (name != function->end() && name->is_string()) names.insert(name->get<std::string>());
    }
  }
  return names;
}

Result<ProbeAnswer> send_probe(const ToolTransportProbeRequest& request, const ProviderEndpoints& endpoints,
                               bool forced, std::set<std::string>& tool_names) {
  const ResolvedProviderConfig& provider = request.provider;
  RequestProvider body_provider{provider.api_kind, provider.model, request.reasoning_effort,
                                request.max_output_tokens, request.thinking, false};
  RequestConversation conversation;
  conversation.user_text = kProbeUser;
  conversation.system_prompt = kProbeSystem;
  conversation.english = true;
  RequestTools tools;
  tools.mode = forced ? ToolChoiceMode::Required : ToolChoiceMode::Auto;
  tools.scope = WorkspaceToolScope::Workspace;
  mirel::json::Value body = build_provider_request_body(body_provider, conversation, tools);
  tool_names = offered_tool_names(body);

  const std::string& url = endpoints.for_api(provider.api_kind);
  auto credential = resolve_request_credential(request.api_key, url);
  MIREL_TRY(credential);
  auto http_request = streamed_provider_request(provider.api_kind, url, *credential, json::write_compact(body));
  MIREL_TRY(http_request);
  auto client = shared_provider_http_client();
  MIREL_TRY(client);
  ProbeAnswer answer;
  http::ExchangeHandlers handlers;
  handlers.on_chunk = [&](std::string_view chunk) {
    answer.body.append(chunk);
    return http::BodyAction::proceed;
  };
  http::ExchangeOutcome outcome = (*client)->exchange(*http_request, handlers);
  if (!outcome.head || outcome.end == http::ExchangeEnd::failed) {
    return fail(redact_provider_secrets(outcome.error ? outcome.error->text() : std::string("no response"),
                                        request.api_key));
  }
  answer.status = outcome.head->status;
  return answer;
}

bool asks_for_auto_tool_choice(const ProbeAnswer& answer) {
  if (answer.status != 400 && answer.status != 422) return false;
  std::string body = ascii_lowercase(answer.body);
  auto has = [&](const char* text) { return body.find(text) != std::string::npos; };
  return has("thinking mode") && has("tool_choice") && (has("does not support") || has("not supported"));
}

bool refuses_tools(const ProbeAnswer& answer) {
  if (answer.status != 400 && answer.status != 422 && answer.status != 501) return false;
  auto document = json::parse(answer.body);
  if (!document || !document->is_object()) return false;
  auto error = document->find("error");
  if (error == document->end() || !error->is_object()) return false;
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return false;
  std::string text = ascii_lowercase(message->get<std::string>());
  if (text.find("tool_choice") != std::string::npos || text.find("schema") != std::string::npos) return false;
  for (const char* phrase : {"does not support tool calling", "does not support function calling",
                             "tool calling is not supported", "function calling is not supported",
                             "tools are not supported", "tools is not supported", "does not support tools",
                             "unsupported parameter: tools", "unknown parameter: tools"}) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

// Well-formed native calls: every name offered, every id present, every argument an object.
bool calls_are_intact(ApiKind api, const std::string& body, const std::set<std::string>& names) {
  auto calls = read_native_tool_calls(api, body);
  if (!calls || calls->empty()) return false;
  for (const NativeToolCall& call : *calls) {
    if (!names.contains(call.name) || !call.id || call.id->empty()) return false;
    auto arguments = json::parse(call.arguments_text);
    if (!arguments || !arguments->is_object()) return false;
  }
  return true;
}

Result<ToolTransportCapability> run_probe(const ToolTransportProbeRequest& request) {
  const ResolvedProviderConfig& provider = request.provider;
  auto endpoints = provider_endpoint_urls(provider.base_url);
  MIREL_TRY(endpoints);
  bool auto_only = requires_auto_tool_choice(provider);
  std::set<std::string> names;
  auto answer = send_probe(request, *endpoints, !auto_only, names);
  MIREL_TRY(answer);
  if (!auto_only && provider.api_kind == ApiKind::OpenAiChat && asks_for_auto_tool_choice(*answer)) {
    write_diagnostic_log("WARN", "Workspace tool transport probe retries with tool choice auto " +
                                     log_fields(provider, "forced tool choice refused"));
    auto_only = true;
    answer = send_probe(request, *endpoints, false, names);
    MIREL_TRY(answer);
  }
  if (answer->status >= 200 && answer->status <= 299) {
    bool intact = calls_are_intact(provider.api_kind, answer->body, names);
    if (intact) {
      return auto_only ? ToolTransportCapability::native_certified_requires_auto_tool_choice
                       : ToolTransportCapability::native_certified;
    }
    return auto_only ? ToolTransportCapability::unknown_requires_auto_tool_choice : ToolTransportCapability::unknown;
  }
  if (refuses_tools(*answer)) return ToolTransportCapability::unsupported;
  return fail(redact_provider_secrets("Provider returned HTTP " + std::to_string(answer->status) + ": " +
                                          std::string(trim_unicode_whitespace(answer->body)),
                                      request.api_key));
}

}  // namespace

Result<ToolTransportCapability> probe_tool_transport(const ToolTransportProbeRequest& request) {
  const ResolvedProviderConfig& provider = request.provider;
  if (auto cached = lookup_cached_tool_transport(provider); cached.ok() && *cached) {
    return with_auto_tool_choice(**cached, requires_auto_tool_choice(provider));
  }
  auto capability = run_probe(request);
  if (!capability) {
    write_diagnostic_log("ERROR", "Workspace tool transport probe failed " +
                                      log_fields(provider, capability.error().message));
    return capability;
  }
  if (is_certified(*capability)) {
    if (auto stored = store_tool_transport_capability(provider, *capability); !stored) {
      write_diagnostic_log("WARN", "Unable to cache workspace tool transport capability " +
                                       log_fields(provider, stored.error().message));
    }
  }
  return capability;
}

}  // namespace mirel::provider
