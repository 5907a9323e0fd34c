#include "commands/usage_statistics/usage_statistics_commands.h"

#include <optional>

#include "commands/dispatch/glue.h"
#include "core/model_catalog/model_catalog.h"
#include "core/usage_statistics/pricing_source.h"
#include "core/usage_statistics/usage_account.h"

namespace mirel::commands {
namespace {

// Checked after the arguments were read, so a malformed argument is reported first.
Status require_main_window(const CallingWindow& window) {
  if (window.label != "main") return fail(std::string(kUsageMainWindowOnly));
  return {};
}

Status set_account(const CallingWindow& window, const std::string& server_url,
                   const std::optional<std::string>& username) {
  MIREL_TRY(require_main_window(window));
  return usage::set_usage_account(server_url, username);
}

Result<usage::UsageOverview> overview(const CallingWindow& window) {
  MIREL_TRY(require_main_window(window));
  return usage::read_usage_overview();
}

Result<usage::UsageQueryResult> query(const CallingWindow& window, const usage::UsageQuery& request) {
  MIREL_TRY(require_main_window(window));
  return usage::query_usage(request);
}

Status save_price(const CallingWindow& window, const std::string& account_key, const std::string& provider_key,
                  const std::string& model, const usage::ModelPrice& price,
                  const std::optional<std::string>& revision) {
  MIREL_TRY(require_main_window(window));
  return usage::save_usage_price(account_key, provider_key, model, price, revision);
}

Result<usage::CachedPricing> pricing_sync(const CallingWindow& window, bool force) {
  MIREL_TRY(require_main_window(window));
  return usage::sync_model_pricing_task(force);
}

Result<std::optional<usage::CachedPricing>> pricing_cached(const CallingWindow& window) {
  MIREL_TRY(require_main_window(window));
  return usage::load_model_pricing_catalog();
}

Result<model_catalog::CachedModelCatalog> catalog_sync(bool force) { return model_catalog::fetch_model_catalog(force); }

Result<std::optional<model_catalog::CachedModelCatalog>> catalog_cached() {
  return model_catalog::load_cached_model_catalog();
}

}  // namespace

Status register_usage_statistics_commands(CommandRegistry& registry) {
  // Every body opens the usage database, waits for the usage writer or goes to the network.
  constexpr Placement kPool = Placement::blocking_pool;
  MIREL_TRY(registry.add_async("usage_statistics_set_account",
                               make_glue(&set_account, window(), text("serverUrl"), optional_text("username")), kPool));
  MIREL_TRY(registry.add_async("usage_statistics_overview", make_glue(&overview, window()), kPool));
  MIREL_TRY(registry.add_async("usage_statistics_query",
                               make_glue(&query, window(), record<usage::UsageQuery>("query")), kPool));
  MIREL_TRY(registry.add_async("usage_statistics_save_price",
                               make_glue(&save_price, window(), text("accountKey"), text("providerKey"), text("model"),
                                         record<usage::ModelPrice>("price"), optional_text("revision")),
                               kPool));
  MIREL_TRY(registry.add_async("model_pricing_sync", make_glue(&pricing_sync, window(), boolean("force")), kPool));
  MIREL_TRY(registry.add_async("model_pricing_cached", make_glue(&pricing_cached, window()), kPool));
  MIREL_TRY(registry.add_async("model_catalog_sync", make_glue(&catalog_sync, boolean("force")), kPool));
  MIREL_TRY(registry.add_async("model_catalog_cached", make_glue(&catalog_cached), kPool));
  return {};
}

}  // namespace mirel::commands
