#pragma once
// The operations through which the web UI steers and reads the usage
// statistics: the usage account whose requests are recorded, the price of a
// provider endpoint and model, the period query and the overview.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"
#include "core/usage_statistics/usage_capture.h"
#include "core/usage_statistics/usage_query.h"

namespace mirel::usage {

struct UsageOverview {
  std::string account_key;
  std::optional<std::uint64_t> first_record_at_ms;
  std::vector<UsageModelEntry> models;
  bool collecting = true;
  std::uint64_t write_failures = 0;
};

MIREL_RECORD(UsageOverview, "UsageOverview",
             field(&UsageOverview::account_key, "accountKey", required),
             field(&UsageOverview::first_record_at_ms, "firstRecordAtMs", optional),
             field(&UsageOverview::models, "models", required),
             field(&UsageOverview::collecting, "collecting", required),
             field(&UsageOverview::write_failures, "writeFailures", required));

// Always clears the current account first; with a user name, makes its account current.
Status set_usage_account(const std::string& server_url, const std::optional<std::string>& username);
// A manual price (no revision) or one taken from the installed pricing catalog.
Status save_usage_price(const std::string& account_key, const std::string& provider_key, const std::string& model,
                        const ModelPrice& price, const std::optional<std::string>& revision);
Result<UsageQueryResult> query_usage(const UsageQuery& query);
Result<UsageOverview> read_usage_overview();
// The current account key and price mappings; "usage_account_unavailable" without an account.
Result<UsageIdentity> snapshot_usage_identity();
void install_usage_pricing(std::optional<CachedPricing> pricing);

// The account key of a service origin and user name (digest of the origin, a line
// feed and the lower-cased name), or the refusal of either.
Result<std::string> usage_account_key(const std::string& server_url, const std::string& username);

}  // namespace mirel::usage
