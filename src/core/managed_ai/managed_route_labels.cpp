#include "core/managed_ai/managed_route_labels.h"

#include <algorithm>
#include <array>

#include "base/hex.h"
#include "base/sha256.h"
#include "core/managed_ai/managed_service_hosts.h"
#include "core/web_url/web_url.h"

namespace mirel::managed_ai {
namespace {

constexpr std::string_view kNotReported = "not-reported";

constexpr std::array<std::string_view, 5> kBuiltinIdentifierAliases = {
    "model-default", "model-default-flash", "model-default-flash-v4-1", "model-default-flash-vision-exp",
    "provider-default"};
constexpr std::array<std::string_view, 4> kBuiltinApiModels = {"deepseek-flash", "deepseek-v4-pro",
                                                                "deepseek-v4-flash", "deepseek-v4-flash-vision-exp"};
constexpr std::array<std::string_view, 4> kGeneratedIdentifierPrefixes = {"session-", "assistant-", "stream-",
                                                                          "managed-route-"};

// The first 6 bytes of the SHA-256 digest, as 12 lower-case hex digits.
std::string short_digest(std::string_view text) {
  Sha256Digest digest = sha256(text);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 6));
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_generated_identifier(std::string_view identifier) {
  for (std::string_view prefix : kGeneratedIdentifierPrefixes) {
    if (!identifier.starts_with(prefix)) continue;
    std::string_view rest = identifier.substr(prefix.size());
    std::string_view run = rest.substr(0, rest.find('-'));
    if (run.size() >= 6 && std::all_of(run.begin(), run.end(), is_ascii_digit)) return true;
  }
  return false;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '-' || c == '_';
}

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), text) != set.end();
}

std::string route_if_known(std::optional<std::string_view> route, const std::vector<std::string>& known) {
  if (route && std::find(known.begin(), known.end(), *route) != known.end()) return std::string(*route);
  return std::string(kNotReported);
}

std::optional<std::string_view> text_member(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

std::string server_evidence(const std::optional<json::Value>& server_route) {
  if (!server_route || !server_route->is_object()) return "serverEvidence=not-reported";
  auto version = server_route->find("schemaVersion");
  if (version == server_route->end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) {
    return "serverEvidence=not-reported";
  }
  auto model_route = text_member(*server_route, "modelRoute");
  std::string model = model_route_label(model_route);
  if (!model_route || (model == kNotReported && *model_route != kNotReported)) return "serverEvidence=not-reported";
  return "serverEvidence=reported loginRoute=" + login_route_label(text_member(*server_route, "loginRoute")) +
         " credentialRoute=" + credential_route_label(text_member(*server_route, "credentialRoute")) +
         " modelRoute=" + model + " routeProbe=" + route_probe_label(text_member(*server_route, "probeId"));
}

}  // namespace

std::string endpoint_log_label(std::optional<std::string_view> url) {
  if (!url || url->empty()) return "none";
  if (auto text = plain_web_url_text(*url)) {
    for (const std::string& builtin : builtin_endpoint_urls(managed_service_hosts())) {
      if (*text == builtin) return std::move(*text);
    }
  }
  return "custom_or_invalid:" + short_digest(*url);
}

std::string identifier_log_label(std::optional<std::string_view> identifier) {
  if (!identifier) return "none";
  std::string_view id = *identifier;
  bool plain = id.size() <= 160 && std::all_of(id.begin(), id.end(), is_identifier_char);
  if (plain && (one_of(id, kBuiltinIdentifierAliases) || is_generated_identifier(id))) return std::string(id);
  return "id:" + short_digest(id);
}

std::string api_model_log_label(std::optional<std::string_view> model) {
  if (!model || model->empty()) return "none";
  if (one_of(*model, kBuiltinApiModels)) return std::string(*model);
  return "id:" + short_digest(*model);
}

std::string credential_route_label(std::optional<std::string_view> route) {
  auto hosts = managed_service_hosts();
  const std::string& account = hosts.account_endpoint_tag;
  const std::string& direct = hosts.direct_gateway_tag;
  return route_if_known(route, {"direct-" + account + "-jwt", "bridge-" + direct + "-jwt", "account-" + account + "-jwt",
                                "torvela-" + direct, "torvela-legacy", "native-token"});
}

std::string login_route_label(std::optional<std::string_view> route) {
  auto hosts = managed_service_hosts();
  return route_if_known(route, {"direct-" + hosts.account_endpoint_tag, "bridge-" + hosts.direct_gateway_tag,
                                "account-" + hosts.account_endpoint_tag});
}

std::string model_route_label(std::optional<std::string_view> route) {
  return route_if_known(route, {"direct-" + managed_service_hosts().direct_gateway_tag});
}

std::string route_probe_label(std::optional<std::string_view> probe) {
  if (!probe || probe->size() != 36) return std::string(kNotReported);
  std::string_view id = *probe;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool ok;
    if (i == 8 || i == 13 || i == 18 || i == 23) ok = c == '-';
    else if (i == 14) ok = c == '4';
    else if (i == 19) ok = c == '8' || c == '9' || c == 'a' || c == 'b';
    else ok = is_ascii_digit(c) || (c >= 'a' && c <= 'f');
    if (!ok) return std::string(kNotReported);
  }
  return std::string(id);
}

std::string managed_ai_route_record(const ManagedAiRouteContext& context) {
  std::optional<std::string_view> migrated_from;
  if (context.migrated_from) migrated_from = *context.migrated_from;
  return "connection=" + identifier_log_label(context.connection_id) +
         " storedLogin=" + endpoint_log_label(context.stored_server_url) +
         " effectiveLogin=" + endpoint_log_label(context.effective_server_url) +
         " customServer=" + (context.use_custom_server ? "true" : "false") +
         " migratedFrom=" + endpoint_log_label(migrated_from) + " " + server_evidence(context.server_route);
}

}  // namespace mirel::managed_ai
