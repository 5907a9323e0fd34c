#pragma once
// The pricing catalog from the update service: a synchronization that downloads
// with If-None-Match unless the cache is less than 6 hours old, and a plain read
// of the cache ("cache/model-pricing/production/pricing-v1.json" in the profile
// folder). Synchronizations are serialized by one process-wide lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/usage_statistics/pricing_records.h"

namespace mirel::usage {

Result<CachedPricing> load_model_pricing(bool force, const Clock& clock = system_clock());
// None when there is no cache file; an error when the file fails a check.
Result<std::optional<CachedPricing>> load_model_pricing_catalog();
// `load_model_pricing`, and on success the result becomes the usage side's pricing.
Result<CachedPricing> sync_model_pricing_task(bool force, const Clock& clock = system_clock());

Result<std::filesystem::path> pricing_cache_path();
// The update service address text (";"-separated) turned into pricing addresses.
Result<std::vector<std::string>> pricing_source_urls(const std::string& address_list);

}  // namespace mirel::usage
