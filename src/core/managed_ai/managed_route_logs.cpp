#include "core/managed_ai/managed_route_logs.h"

#include <array>
#include <set>

#include "base/ascii.h"
#include "base/build_info.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/reader.h"
#include "core/managed_ai/managed_provider_names.h"
#include "core/managed_ai/managed_route_labels.h"
#include "core/managed_ai/managed_service_hosts.h"

namespace mirel::managed_ai {
namespace {

constexpr std::string_view kAccountMode = "account";

void write_lines(const std::vector<ManagedRouteLogLine>& lines) {
  for (const auto& line : lines) write_diagnostic_log(line.level, line.text);
}

std::string flag(bool value) { return value ? "true" : "false"; }

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::string preflight_line(const ManagedPreflightRequest& request, std::string_view role,
                           const ManagedPreflightConfig& config, const ManagedAiCredentialSnapshot& snapshot) {
  const auto& provider = config.provider;
  std::optional<std::string_view> provider_id;
  std::optional<std::string_view> base_url;
  bool managed = false;
  bool account_auth = false;
  if (provider) {
    provider_id = view_of(provider->id);
    base_url = view_of(provider->base_url);
    managed = provider->managed;
    account_auth = provider->auth_mode == kAccountAuthMode;
  }
  return "AI managed preflight session=" + identifier_log_label(view_of(request.session_id)) +
         " message=" + identifier_log_label(view_of(request.message_id)) + " role=" + std::string(role) +
         " clientVersion=" + std::string(app_version()) + " networkProfile=production provider=" +
         identifier_log_label(provider_id) + " providerGateway=" + endpoint_log_label(base_url) +
         " managed=" + flag(managed) + " accountAuth=" + flag(account_auth) +
         " stateReadable=" + flag(snapshot.state_readable) +
         " credentialAvailable=" + flag(snapshot.credential_available) +
         " credentialGateway=" + snapshot.gateway_label +
         " expiresAt=" + std::to_string(snapshot.expires_at.value_or(0)) +
         " credentialVersion=" + std::to_string(snapshot.credential_version.value_or(0)) + " " +
         snapshot.connection.value_or("connection=none");
}

bool in_account_mode(const std::optional<ManagedPreflightConfig>& config) {
  return config && config->mode == kAccountMode;
}

std::optional<std::string_view> failure_reason(std::string_view error) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kReasons = {{
      {"managed_ai_unavailable", "credential_unavailable"},
      {"managed_ai_session_expired", "credential_expired"},
      {"Managed AI Provider is required", "invalid_managed_provider"},
      {"Selected Provider is not configured for Mirel AI account authentication", "invalid_managed_provider"},
      {"Managed AI Provider Base URL is required", "missing_gateway"},
      {"Managed AI gateway URL is invalid", "invalid_gateway"},
      {"Managed AI gateway URL must be an HTTPS origin and path", "invalid_gateway"},
      {"Managed AI provider gateway does not match the authenticated account", "gateway_mismatch"},
  }};
  for (const auto& [text, reason] : kReasons) {
    if (text == error) return reason;
  }
  return std::nullopt;
}

std::string_view strip_suffix_repeatedly(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

// The first value of a header; a value with a byte outside tab and printable ASCII counts as absent.
std::optional<std::string_view> header_value(const ResponseHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (!equals_ignore_ascii_case(key, name)) continue;
    for (char c : value) {
      if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    }
    return std::string_view(value);
  }
  return std::nullopt;
}

// ---- Provider migration.

using ModelPair = std::pair<std::string, std::string>;

struct OfficialProvider {
  std::optional<std::string> base_url;
  std::set<ModelPair> models;
};

const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const json::Value* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<OfficialProvider> official_provider(const json::Value& document) {
  const json::Value* providers = member(document, "providers");
  if (providers == nullptr || !providers->is_array()) return std::nullopt;
  for (const json::Value& provider : *providers) {
    if (!provider.is_object() || text_member(provider, "id") != kOfficialProviderId) continue;
    OfficialProvider official{text_member(provider, "baseUrl"), {}};
    const json::Value* models = member(provider, "models");
    if (models != nullptr && models->is_array()) {
      for (const json::Value& model : *models) {
        auto id = text_member(model, "id");
        auto api_model = text_member(model, "apiModel");
        if (id && api_model) official.models.emplace(*id, *api_model);
      }
    }
    return official;
  }
  return std::nullopt;
}

std::string preset_version(const json::Value& document) {
  const json::Value* version = member(document, "$bundledPresetVersion");
  if (version == nullptr || !version->is_number_integer()) return "none";
  if (version->is_number_unsigned()) return std::to_string(version->get<std::uint64_t>());
  std::int64_t value = version->get<std::int64_t>();
  return value < 0 ? "none" : std::to_string(value);
}

std::string pair_list(const std::vector<ModelPair>& pairs) {
  if (pairs.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < pairs.size() && i < 6; ++i) {
    if (i > 0) out += ",";
    out += identifier_log_label(pairs[i].first) + "/" + api_model_log_label(pairs[i].second);
  }
  if (pairs.size() > 6) out += ",+" + std::to_string(pairs.size() - 6);
  return out;
}

std::vector<ModelPair> only_in(const std::set<ModelPair>& a, const std::set<ModelPair>& b) {
  std::vector<ModelPair> out;
  for (const auto& pair : a) {
    if (!b.contains(pair)) out.push_back(pair);
  }
  return out;
}

}  // namespace

ManagedRouteLogLine managed_route_phase_line(ManagedAiRoutePhase phase, const ManagedAiRouteContext& context) {
  static constexpr std::array<std::string_view, 4> kNames = {"connecting", "connected", "sync_failed", "cleared"};
  return ManagedRouteLogLine{phase == ManagedAiRoutePhase::sync_failed ? "WARN" : "INFO",
                             "AI managed route phase=" + std::string(kNames[static_cast<std::size_t>(phase)]) +
                                 " clientVersion=" + std::string(app_version()) + " networkProfile=production " +
                                 managed_ai_route_record(context)};
}

void record_managed_ai_route_diagnostic(ManagedAiRoutePhase phase, const ManagedAiRouteContext& context) {
  write_lines({managed_route_phase_line(phase, context)});
}

std::vector<ManagedRouteLogLine> managed_preflight_context_lines(const ManagedPreflightRequest& request,
                                                                 const ManagedAiCredentialSnapshot& snapshot) {
  std::vector<ManagedRouteLogLine> lines;
  if (in_account_mode(request.main)) lines.push_back({"INFO", preflight_line(request, "main", *request.main, snapshot)});
  if (in_account_mode(request.subagent)) {
    lines.push_back({"INFO", preflight_line(request, "subagent", *request.subagent, snapshot)});
  }
  return lines;
}

void log_managed_preflight_context(const ManagedPreflightRequest& request, ManagedAiCredentialState& state) {
  if (!in_account_mode(request.main) && !in_account_mode(request.subagent)) return;
  write_lines(managed_preflight_context_lines(request, managed_ai_credential_snapshot(state)));
}

std::vector<ManagedRouteLogLine> managed_preflight_failure_lines(const ManagedPreflightRequest& request,
                                                                 const ManagedAiCredentialSnapshot& snapshot,
                                                                 std::string_view error) {
  auto reason = failure_reason(error);
  if (!reason) return {};
  auto lines = managed_preflight_context_lines(request, snapshot);
  lines.push_back({"WARN", "AI managed preflight failed session=" + identifier_log_label(view_of(request.session_id)) +
                               " message=" + identifier_log_label(view_of(request.message_id)) +
                               " reason=" + std::string(*reason)});
  return lines;
}

void log_managed_preflight_failure(const ManagedPreflightRequest& request, ManagedAiCredentialState& state,
                                   std::string_view error) {
  if (!failure_reason(error)) return;
  write_lines(managed_preflight_failure_lines(request, managed_ai_credential_snapshot(state), error));
}

std::optional<ManagedRouteLogLine> managed_route_response_line(std::string_view request_url,
                                                               const ResponseHeaders& headers,
                                                               std::uint16_t http_status,
                                                               std::optional<std::string_view> session_id,
                                                               std::optional<std::string_view> message_id) {
  std::string_view base = strip_suffix_repeatedly(strip_suffix_repeatedly(request_url, "/chat/completions"), "/models");
  std::string gateway = endpoint_log_label(base);
  auto direct = direct_gateway_base_urls(managed_service_hosts());
  if (gateway != direct[0] && gateway != direct[1]) return std::nullopt;
  return ManagedRouteLogLine{
      "INFO", "AI model route response session=" + identifier_log_label(session_id) +
                  " message=" + identifier_log_label(message_id) + " gateway=" + gateway +
                  " serverRoute=" + credential_route_label(header_value(headers, "x-mirel-ai-network-route")) +
                  " routeProbe=" + route_probe_label(header_value(headers, "x-mirel-ai-route-probe")) +
                  " httpStatus=" + std::to_string(http_status) + " evidence=server-reported-or-absent"};
}

void log_managed_route_response(std::string_view request_url, const ResponseHeaders& headers,
                                std::uint16_t http_status, std::optional<std::string_view> session_id,
                                std::optional<std::string_view> message_id) {
  if (auto line = managed_route_response_line(request_url, headers, http_status, session_id, message_id)) {
    write_lines({*line});
  }
}

std::optional<ManagedRouteLogLine> managed_provider_migration_line(std::string_view before,
                                                                   std::optional<std::string_view> after) {
  auto before_document = json::parse(before);
  if (!before_document.ok()) return std::nullopt;
  std::optional<json::Value> after_document;
  if (after) {
    auto parsed = json::parse(*after);
    if (parsed.ok()) after_document = std::move(*parsed);
  }
  const bool config_changed = after_document.has_value();
  const json::Value& from_document = *before_document;
  const json::Value& to_document = after_document ? *after_document : from_document;

  auto from = official_provider(from_document);
  auto to = official_provider(to_document);
  std::optional<std::string> from_url = from ? from->base_url : std::nullopt;
  std::optional<std::string> to_url = to ? to->base_url : std::nullopt;
  std::set<ModelPair> no_models;
  const auto& from_models = from ? from->models : no_models;
  const auto& to_models = to ? to->models : no_models;
  auto removed = only_in(from_models, to_models);
  auto added = only_in(to_models, from_models);

  std::string reason;
  const std::optional<std::string>& effective_to_url = to_url ? to_url : from_url;
  if (!from) reason = "no_official_provider";
  else if (to_url && to_url != from_url) reason = "gateway_migrated";
  else if (!removed.empty() || !added.empty()) reason = "models_migrated";
  else if (effective_to_url && endpoint_log_label(*effective_to_url).starts_with("custom_or_invalid:"))
    reason = "url_not_whitelisted";
  else reason = "gateway_unchanged";

  auto selected_model = [](const json::Value& document) { return text_member(document, "selectedModelId"); };
  auto top_model = [](const json::Value& document) { return text_member(document, "model"); };
  return ManagedRouteLogLine{
      "INFO",
      "AI managed provider migration reason=" + reason + " presetFrom=" + preset_version(from_document) +
          " presetTo=" + preset_version(to_document) + " from=" + endpoint_log_label(view_of(from_url)) +
          " to=" + endpoint_log_label(view_of(effective_to_url)) +
          " selectedModelFrom=" + identifier_log_label(view_of(selected_model(from_document))) +
          " selectedModelTo=" + identifier_log_label(view_of(selected_model(to_document))) +
          " selectedApiFrom=" + api_model_log_label(view_of(top_model(from_document))) +
          " selectedApiTo=" + api_model_log_label(view_of(top_model(to_document))) +
          " modelsBefore=" + std::to_string(from_models.size()) + " modelsAfter=" + std::to_string(to_models.size()) +
          " modelsRemoved=" + std::to_string(removed.size()) + " modelsAdded=" + std::to_string(added.size()) +
          " removedModels=" + pair_list(removed) + " addedModels=" + pair_list(added) +
          " configChanged=" + flag(config_changed)};
}

void log_managed_provider_migration(std::string_view before, std::optional<std::string_view> after) {
  if (auto line = managed_provider_migration_line(before, after)) write_lines({*line});
}

}  // namespace mirel::managed_ai
