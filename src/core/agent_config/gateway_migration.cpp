#include "core/agent_config/gateway_migration.h"

#include "core/agent_config/config_io.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "core/managed_ai/managed_provider_names.h"
#include "core/managed_ai/managed_service_hosts.h"
#include "core/web_url/web_url.h"

namespace mirel::agent_config {
namespace {

using managed_ai::is_managed_credential_tag;
using managed_ai::kAccountAuthMode;
using managed_ai::kOfficialProviderId;
using managed_ai::legacy_managed_gateway_base_url;
using managed_ai::managed_gateway_base_url;


bool has_account_evidence(const mirel::json::Value& provider, const std::optional<std::string>& selected_provider_id,
                          bool tag_key_removed) {
  auto managed = provider.find("managed");
  const std::string* auth_mode = string_member(provider, "authMode");
  if (managed != provider.end() && managed->is_boolean() && managed->get<bool>() && auth_mode != nullptr &&
      *auth_mode == kAccountAuthMode) {
    return true;
  }
  if (const std::string* auth = string_member(provider, "auth"); auth && is_managed_credential_tag(*auth)) {
    return true;
  }
  return selected_provider_id == kOfficialProviderId && !provider.contains("auth") && tag_key_removed;
}

bool is_account_mode(const mirel::json::Value& provider) {
  auto managed = provider.find("managed");
  const std::string* auth_mode = string_member(provider, "authMode");
  return managed != provider.end() && managed->is_boolean() && managed->get<bool>() && auth_mode != nullptr &&
         *auth_mode == kAccountAuthMode;
}

}  // namespace

bool base_url_matches(std::string_view candidate, std::string_view gateway_url) {
  auto text = plain_web_url_text(candidate);
  return text && *text == gateway_url;
}

bool is_official_managed_provider(const mirel::json::Value& provider, std::string_view base_url,
                                  const std::optional<std::string>& selected_provider_id, bool tag_key_removed) {
  const std::string legacy = legacy_managed_gateway_base_url();
  const std::string current = managed_gateway_base_url();
  if (base_url == legacy || base_url == current) return true;
  if (!has_account_evidence(provider, selected_provider_id, tag_key_removed)) return false;
  return base_url_matches(base_url, legacy) || base_url_matches(base_url, current);
}

mirel::json::Value managed_gateway_migration_record(std::string_view previous_base_url) {
  return mirel::json::Value{{"version", 1},
                        {"providerId", kOfficialProviderId},
                        {"previousBaseUrl", previous_base_url},
                        {"targetBaseUrl", managed_gateway_base_url()}};
}

ProviderMigrationOutcome migrate_official_provider(mirel::json::Value& provider,
                                                   const std::optional<std::string>& selected_provider_id,
                                                   bool tag_key_removed) {
  ProviderMigrationOutcome outcome;
  const std::string* auth = string_member(provider, "auth");
  const bool tag_authentication = auth != nullptr && is_managed_credential_tag(*auth);
  const bool key_only_evidence =
      selected_provider_id == kOfficialProviderId && !provider.contains("auth") && tag_key_removed;
  std::optional<std::string> previous_base_url;
  if (const std::string* base_url = string_member(provider, "baseUrl")) previous_base_url = *base_url;

  if (tag_authentication) provider.erase("auth");
  if (tag_authentication || key_only_evidence) {
    provider["managed"] = true;
    provider["authMode"] = kAccountAuthMode;
    provider["baseUrl"] = managed_gateway_base_url();
    outcome.changed = true;
    outcome.converted = true;
  }
  outcome.account = is_account_mode(provider);

  const std::string legacy = legacy_managed_gateway_base_url();
  if ((outcome.converted || outcome.account) && previous_base_url && base_url_matches(*previous_base_url, legacy)) {
    outcome.record = managed_gateway_migration_record(*previous_base_url);
  }
  if (outcome.account) {
    const std::string* current = string_member(provider, "baseUrl");
    if (current != nullptr && base_url_matches(*current, legacy)) {
      provider["baseUrl"] = managed_gateway_base_url();
      outcome.changed = true;
    }
  }
  return outcome;
}

bool align_top_level_with_account(mirel::json::Value& document) {
  bool changed = false;
  const std::string* mode = string_member(document, "mode");
  if (mode == nullptr || *mode != "account") {
    document["mode"] = "account";
    changed = true;
  }
  const std::string gateway = managed_gateway_base_url();
  const std::string* base_url = string_member(document, "baseUrl");
  if (base_url == nullptr || *base_url != gateway) {
    document["baseUrl"] = gateway;
    changed = true;
  }
  return changed;
}

Result<std::optional<std::string>> finish_bundled_provider_merge(mirel::json::Value& document, bool changed,
                                                                 std::optional<mirel::json::Value> record) {
  if (!changed) return std::optional<std::string>();
  if (record) document["$managedGatewayMigrationV1"] = std::move(*record);
  auto text = pretty_json_document(document);
  if (!text.ok()) return fail("Unable to migrate bundled provider: " + text.error().message);
  return std::optional<std::string>(std::move(*text));
}

}  // namespace mirel::agent_config
