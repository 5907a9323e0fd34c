#pragma once
// The pricing catalog's records (token prices per provider and model, US dollars
// per million tokens), the check of a served snapshot with its content checksum,
// and the reading of price texts into integers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::usage {

struct ModelPrice {
  std::string provider_id;
  std::string model_id;
  std::string name;
  std::optional<std::string> input_price;
  std::optional<std::string> output_price;
  std::optional<std::string> cache_read_price;
  std::optional<std::string> cache_write_price;
  bool tiered = false;
  bool extended_pricing = false;
  friend bool operator==(const ModelPrice&, const ModelPrice&) = default;
};

MIREL_RECORD(ModelPrice, "ModelPrice", deny_unknown_fields,
             field(&ModelPrice::provider_id, "providerId", required),
             field(&ModelPrice::model_id, "modelId", required),
             field(&ModelPrice::name, "name", required),
             field(&ModelPrice::input_price, "inputPrice", optional),
             field(&ModelPrice::output_price, "outputPrice", optional),
             field(&ModelPrice::cache_read_price, "cacheReadPrice", optional),
             field(&ModelPrice::cache_write_price, "cacheWritePrice", optional),
             field(&ModelPrice::tiered, "tiered", required),
             field(&ModelPrice::extended_pricing, "extendedPricing", required));

struct PricingSnapshot {
  std::uint32_t schema_version = 0;
  std::string revision;
  std::string generated_at;
  std::string source;
  std::string currency;
  std::string unit;
  std::uint64_t model_count = 0;
  std::vector<ModelPrice> entries;
  friend bool operator==(const PricingSnapshot&, const PricingSnapshot&) = default;
};

MIREL_RECORD(PricingSnapshot, "PricingSnapshot", deny_unknown_fields,
             field(&PricingSnapshot::schema_version, "schemaVersion", required),
             field(&PricingSnapshot::revision, "revision", required),
             field(&PricingSnapshot::generated_at, "generatedAt", required),
             field(&PricingSnapshot::source, "source", required),
             field(&PricingSnapshot::currency, "currency", required),
             field(&PricingSnapshot::unit, "unit", required),
             field(&PricingSnapshot::model_count, "modelCount", required),
             field(&PricingSnapshot::entries, "entries", required));

struct CachedPricing {
  std::uint64_t checked_at_ms = 0;
  std::string source_url;
  std::string etag;
  PricingSnapshot snapshot;
  friend bool operator==(const CachedPricing&, const CachedPricing&) = default;
};

MIREL_RECORD(CachedPricing, "CachedPricing", deny_unknown_fields,
             field(&CachedPricing::checked_at_ms, "checkedAtMs", required),
             field(&CachedPricing::source_url, "sourceUrl", required),
             field(&CachedPricing::etag, "etag", required),
             field(&CachedPricing::snapshot, "snapshot", required));

// The first rule a snapshot breaks, as its message; the revision must be the
// SHA-256 of the canonical entries text.
Status validate_pricing_snapshot(const PricingSnapshot& snapshot);

// 64 lower-case hexadecimal digits of the SHA-256 of the canonical entries text.
std::string pricing_entries_revision(const std::vector<ModelPrice>& entries);

// A decimal price text in nano-units (billionths of a dollar per million tokens).
Result<std::uint64_t> parse_decimal_price(std::string_view text);

// Each present price of `price` in the order input, output, cache read, cache write.
Status check_model_prices(const ModelPrice& price);

}  // namespace mirel::usage
