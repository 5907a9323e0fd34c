#include "core/usage_statistics/usage_account.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "core/model_service/service_settings.h"
#include "core/model_service/service_url.h"
#include "core/usage_statistics/pricing_source.h"

namespace mirel::usage {
namespace {

bool valid_username(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_hex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

Result<UsageConnection> open_store() {
  auto path = usage_statistics_path();
  MIREL_TRY(path);
  return open_usage_statistics_store(*path);
}

}  // namespace

Result<std::string> usage_account_key(const std::string& server_url, const std::string& username) {
  if (!valid_username(username)) return fail("Invalid authenticated usage identity");
  auto url = model_service::parse_service_url(server_url);
  if (!url || url->host.empty() ||
      !(url->scheme == "ws" || url->scheme == "wss" || url->scheme == "http" || url->scheme == "https")) {
    return fail("Invalid account service origin");
  }
  url->query.clear();
  url->fragment.clear();
  std::string origin = url->serialize();
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return usage_key_digest(origin + "\n" + ascii_lowercase(username));
}

Status set_usage_account(const std::string& server_url, const std::optional<std::string>& username) {
  std::uint64_t change = begin_usage_account_change();
  replace_usage_identity({});
  if (!username) return {};
  auto account_key = usage_account_key(server_url, *username);
  MIREL_TRY(account_key);
  auto connection = open_store();
  MIREL_TRY(connection);
  auto mappings = load_usage_price_mappings(*connection, *account_key);
  MIREL_TRY(mappings);
  UsageIdentity identity;
  identity.account_key = *account_key;
  for (UsagePriceMapping& mapping : *mappings) {
    identity.price_mappings[{mapping.provider_key, mapping.model}] = std::move(mapping.selection);
  }
  install_usage_identity(std::move(identity), change);
  auto cached = load_model_pricing_catalog();
  install_usage_pricing(cached.ok() ? std::move(cached).value() : std::nullopt);
  return {};
}

Result<UsageIdentity> snapshot_usage_identity() {
  UsageIdentity identity = copy_usage_identity();
  if (!identity.account_key) return fail("usage_account_unavailable");
  return identity;
}

void install_usage_pricing(std::optional<CachedPricing> pricing) {
  replace_usage_pricing(pricing ? std::make_shared<const CachedPricing>(std::move(*pricing)) : nullptr);
}

Status save_usage_price(const std::string& account_key, const std::string& provider_key, const std::string& model,
                        const ModelPrice& price, const std::optional<std::string>& revision) {
  if (!is_hex64(provider_key) || model.empty() || model.size() > 512) return fail("Invalid model price mapping");
  MIREL_TRY(check_model_prices(price));
  PriceSelection selection;
  if (revision) {
    auto pricing = current_usage_pricing();
    if (!pricing) return fail("Pricing cache is unavailable");
    bool listed = false;
    for (const ModelPrice& entry : pricing->snapshot.entries) listed = listed || entry == price;
    if (pricing->snapshot.revision != *revision || !listed) return fail("Pricing selection is stale");
    selection = {*revision, model_service::kCatalogPriceSource, price};
  } else {
    selection = {"manual-" + std::to_string(system_clock().wall_ms()), "manual", price};
  }
  auto identity = snapshot_usage_identity();
  MIREL_TRY(identity);
  if (*identity->account_key != account_key) return fail("usage_account_changed");
  auto connection = open_store();
  MIREL_TRY(connection);
  MIREL_TRY(save_usage_price_mapping(*connection, account_key, provider_key, model, selection));
  update_usage_price_mapping(account_key, {provider_key, model}, std::move(selection));
  return {};
}

Result<UsageQueryResult> query_usage(const UsageQuery& query) {
  auto identity = snapshot_usage_identity();
  MIREL_TRY(identity);
  MIREL_TRY(flush_usage_writer());
  if (query.account_key != *identity->account_key) return fail("usage_account_changed");
  auto connection = open_store();
  MIREL_TRY(connection);
  auto result = query_usage_statistics(*connection, query.account_key, query);
  MIREL_TRY(result);
  result->write_failures = usage_write_failures();
  return result;
}

Result<UsageOverview> read_usage_overview() {
  auto identity = snapshot_usage_identity();
  MIREL_TRY(identity);
  MIREL_TRY(flush_usage_writer());
  auto connection = open_store();
  MIREL_TRY(connection);
  const std::string& account_key = *identity->account_key;
  auto first = usage_first_record_at(*connection, account_key);
  MIREL_TRY(first);
  auto models = usage_model_entries(*connection, account_key);
  MIREL_TRY(models);
  return UsageOverview{account_key, *first, std::move(models).value(), true, usage_write_failures()};
}

}  // namespace mirel::usage
