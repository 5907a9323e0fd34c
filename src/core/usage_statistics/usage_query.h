#pragma once
// The period query: sums the stored usage records of one account into totals
// per period (bucket) and over the whole range, optionally for one provider
// endpoint and/or model.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"
#include "core/usage_statistics/usage_store.h"

namespace mirel::usage {

struct TimeBucket {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::string label;
  friend bool operator==(const TimeBucket&, const TimeBucket&) = default;
};

MIREL_RECORD(TimeBucket, "TimeBucket", deny_unknown_fields,
             field(&TimeBucket::start_ms, "startMs", required),
             field(&TimeBucket::end_ms, "endMs", required),
             field(&TimeBucket::label, "label", required));

struct UsageQuery {
  std::string account_key;
  std::vector<TimeBucket> buckets;
  std::optional<std::string> provider_key;
  std::optional<std::string> model;
};

MIREL_RECORD(UsageQuery, "UsageQuery", deny_unknown_fields,
             field(&UsageQuery::account_key, "accountKey", required),
             field(&UsageQuery::buckets, "buckets", required),
             field(&UsageQuery::provider_key, "providerKey", optional),
             field(&UsageQuery::model, "model", optional));

// Every counter stays at most 2^53 - 1 so the web UI reads it exactly; the cost
// is a decimal text of an unsigned 128-bit sum, empty until a cost is counted.
struct UsageTotals {
  std::uint64_t requests = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t failed = 0;
  std::uint64_t cancelled = 0;
  std::uint64_t pending = 0;
  std::uint64_t retries = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;
  std::uint64_t uncached_input_tokens = 0;
  std::uint64_t input_known_requests = 0;
  std::uint64_t output_known_requests = 0;
  std::uint64_t cache_known_requests = 0;
  std::uint64_t cache_write_known_requests = 0;
  std::uint64_t cache_eligible_input_tokens = 0;
  std::uint64_t priced_requests = 0;
  std::uint64_t approximate_requests = 0;
  std::string cost_nanos;
  friend bool operator==(const UsageTotals&, const UsageTotals&) = default;
};

MIREL_RECORD(UsageTotals, "UsageTotals",
             field(&UsageTotals::requests, "requests", required),
             field(&UsageTotals::succeeded, "succeeded", required),
             field(&UsageTotals::failed, "failed", required),
             field(&UsageTotals::cancelled, "cancelled", required),
             field(&UsageTotals::pending, "pending", required),
             field(&UsageTotals::retries, "retries", required),
             field(&UsageTotals::input_tokens, "inputTokens", required),
             field(&UsageTotals::output_tokens, "outputTokens", required),
             field(&UsageTotals::cache_read_tokens, "cacheReadTokens", required),
             field(&UsageTotals::cache_write_tokens, "cacheWriteTokens", required),
             field(&UsageTotals::uncached_input_tokens, "uncachedInputTokens", required),
             field(&UsageTotals::input_known_requests, "inputKnownRequests", required),
             field(&UsageTotals::output_known_requests, "outputKnownRequests", required),
             field(&UsageTotals::cache_known_requests, "cacheKnownRequests", required),
             field(&UsageTotals::cache_write_known_requests, "cacheWriteKnownRequests", required),
             field(&UsageTotals::cache_eligible_input_tokens, "cacheEligibleInputTokens", required),
             field(&UsageTotals::priced_requests, "pricedRequests", required),
             field(&UsageTotals::approximate_requests, "approximateRequests", required),
             field(&UsageTotals::cost_nanos, "costNanos", required));

struct UsageBucketTotals {
  TimeBucket period;
  UsageTotals totals;
  friend bool operator==(const UsageBucketTotals&, const UsageBucketTotals&) = default;
};

MIREL_RECORD(UsageBucketTotals, "UsageBucketTotals",
             field(&UsageBucketTotals::period, "period", required),
             field(&UsageBucketTotals::totals, "totals", required));

struct UsageQueryResult {
  UsageTotals totals;
  std::vector<UsageBucketTotals> buckets;
  std::uint64_t write_failures = 0;
};

MIREL_RECORD(UsageQueryResult, "UsageQueryResult",
             field(&UsageQueryResult::totals, "totals", required),
             field(&UsageQueryResult::buckets, "buckets", required),
             field(&UsageQueryResult::write_failures, "writeFailures", required));

Result<UsageQueryResult> query_usage_statistics(const UsageConnection& connection, const std::string& account_key,
                                                const UsageQuery& query);

// Queries keep a summary of every row they read (rows change only while pending), so a
// later query reads only what changed since. Drops those summaries (tests, benchmarks).
void forget_usage_query_cache();

Status add_usage_record_to_totals(UsageTotals& totals, const UsageRecord& record);

}  // namespace mirel::usage
