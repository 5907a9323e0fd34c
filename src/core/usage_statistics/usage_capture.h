#pragma once
// Usage capture: every provider request attempt leaves one usage record. The
// record is built (status "pending") when the attempt starts, completed when it
// ends, priced, and handed both times to one background writer thread that
// stores it. Recording never slows a request down or fails it: submission never
// waits, and every failure ends without a record or in a counted write failure.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "core/runtime/cancellation.h"
#include "core/usage_statistics/pricing_records.h"
#include "core/usage_statistics/usage_parser.h"
#include "core/usage_statistics/usage_store.h"

namespace mirel::usage {

using PriceMappingKey = std::pair<std::string, std::string>;  // (provider key, model)
using PriceMappings = std::map<PriceMappingKey, PriceSelection>;

// The usage account current in this process and its saved price choices.
struct UsageIdentity {
  std::optional<std::string> account_key;
  PriceMappings price_mappings;
};

// Replace or copy the process-wide state (the account operations do; each under its own lock).
void replace_usage_identity(UsageIdentity identity);
// Account changes are numbered; only the change that started last may install its account.
std::uint64_t begin_usage_account_change();
void install_usage_identity(UsageIdentity identity, std::uint64_t change);
// Puts a selection into the current map when `account_key` is still the current account.
void update_usage_price_mapping(const std::string& account_key, PriceMappingKey key, PriceSelection selection);
UsageIdentity copy_usage_identity();
void replace_usage_pricing(std::shared_ptr<const CachedPricing> pricing);
std::shared_ptr<const CachedPricing> current_usage_pricing();

// Builds and submits the pending record of an attempt; none when nothing is recorded
// (no account, a URL without host, a clock before 1970). `url` is the full request URL.
std::optional<UsageRecord> record_provider_usage(std::string_view url, std::string_view model,
                                                 std::string_view api_kind, std::string_view session_id,
                                                 std::string_view message_id, std::uint32_t attempt);

// Fills in counts, status, completion time and cost, and submits the record.
void complete_usage_record(UsageRecord record, const UsageCounts& counts, std::string_view status);

// What the request loop keeps per attempt.
struct UsageCapture {
  UsageCapture(UsageApiKind kind, std::optional<UsageRecord> pending_record,
               std::shared_ptr<const runtime::CancellationToken> turn_cancellation = nullptr)
      : meter(kind), pending(std::move(pending_record)), cancellation(std::move(turn_cancellation)) {}
  UsageMeter meter;
  std::optional<UsageRecord> pending;
  std::shared_ptr<const runtime::CancellationToken> cancellation;
};

// Completes the capture with "succeeded" or "failed"; a capture completes once.
void finish_usage_meter(UsageCapture& capture, std::string_view status);
// The capture is dropped unfinished: "cancelled" when the turn was cancelled, else "failed".
void record_unfinished_delivery(UsageCapture& capture);

// Queues a record without waiting; a full queue (1,024) drops it as a write failure.
void submit_usage_record(UsageRecord record);
// Waits (at most 5 s) until every record submitted before the call was handled.
Status flush_usage_writer();
std::uint64_t usage_write_failures();

// The profile folder's "statistics/usage-v1.sqlite".
Result<std::filesystem::path> usage_statistics_path();
// SHA-256 of the text as 64 lower-case hexadecimal digits.
std::string usage_key_digest(std::string_view text);

// The cost in nano-dollars of counts at a price; none when it cannot be computed.
std::optional<std::uint64_t> usage_cost_nanos(const std::optional<PriceSelection>& price, const UsageCounts& counts);

// Holds the writer before its next message while alive (tests of a full queue).
class UsageWriterPause {
 public:
  UsageWriterPause();
  ~UsageWriterPause();
  UsageWriterPause(const UsageWriterPause&) = delete;
  UsageWriterPause& operator=(const UsageWriterPause&) = delete;
};

}  // namespace mirel::usage
