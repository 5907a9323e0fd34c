#pragma once
// The model catalog from the update service: the models each provider offers,
// with names, limits and capability flags. A synchronization downloads it with
// If-None-Match unless the cache is less than 24 hours old; the cache
// ("cache/model-catalog/production/catalog-v1.json" in the profile folder) is
// the only state. Reading is strict: unknown keys refuse a document.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::model_catalog {

struct ModelCatalogEntry {
  std::string provider_id;
  std::string provider_name;
  std::string id;
  std::string name;
  std::string family;
  std::optional<std::uint64_t> context;
  std::optional<std::uint64_t> output;
  bool reasoning = false;
  std::vector<std::string> reasoning_efforts;
  bool tool_call = false;
  bool attachment = false;
  std::vector<std::string> input_modalities;
  friend bool operator==(const ModelCatalogEntry&, const ModelCatalogEntry&) = default;
};

MIREL_RECORD(ModelCatalogEntry, "ModelCatalogEntry", deny_unknown_fields,
             field(&ModelCatalogEntry::provider_id, "providerId", required),
             field(&ModelCatalogEntry::provider_name, "providerName", required),
             field(&ModelCatalogEntry::id, "id", required),
             field(&ModelCatalogEntry::name, "name", required),
             field(&ModelCatalogEntry::family, "family", required),
             field(&ModelCatalogEntry::context, "context", optional),
             field(&ModelCatalogEntry::output, "output", optional),
             field(&ModelCatalogEntry::reasoning, "reasoning", required),
             field(&ModelCatalogEntry::reasoning_efforts, "reasoningEfforts", required),
             field(&ModelCatalogEntry::tool_call, "toolCall", required),
             field(&ModelCatalogEntry::attachment, "attachment", required),
             field(&ModelCatalogEntry::input_modalities, "inputModalities", required));

struct ModelCatalogSnapshot {
  std::uint32_t schema_version = 0;
  std::string revision;
  std::string generated_at;
  std::string source;
  std::uint64_t model_count = 0;
  std::vector<ModelCatalogEntry> entries;
  friend bool operator==(const ModelCatalogSnapshot&, const ModelCatalogSnapshot&) = default;
};

MIREL_RECORD(ModelCatalogSnapshot, "ModelCatalogSnapshot", deny_unknown_fields,
             field(&ModelCatalogSnapshot::schema_version, "schemaVersion", required),
             field(&ModelCatalogSnapshot::revision, "revision", required),
             field(&ModelCatalogSnapshot::generated_at, "generatedAt", required),
             field(&ModelCatalogSnapshot::source, "source", required),
             field(&ModelCatalogSnapshot::model_count, "modelCount", required),
             field(&ModelCatalogSnapshot::entries, "entries", required));

struct CachedModelCatalog {
  std::uint64_t checked_at_ms = 0;
  std::string etag;
  std::string source_url;
  ModelCatalogSnapshot snapshot;
  friend bool operator==(const CachedModelCatalog&, const CachedModelCatalog&) = default;
};

MIREL_RECORD(CachedModelCatalog, "CachedModelCatalog", deny_unknown_fields,
             field(&CachedModelCatalog::checked_at_ms, "checkedAtMs", required),
             field(&CachedModelCatalog::etag, "etag", required),
             field(&CachedModelCatalog::source_url, "sourceUrl", required),
             field(&CachedModelCatalog::snapshot, "snapshot", required));

Result<CachedModelCatalog> fetch_model_catalog(bool force, const Clock& clock = system_clock());
// Only the profile folder's resolution can fail; an unusable cache is no cache.
Result<std::optional<CachedModelCatalog>> load_cached_model_catalog();

Result<std::filesystem::path> model_catalog_cache_path();
Result<std::optional<CachedModelCatalog>> read_model_catalog_cache(const std::filesystem::path& path);
Status save_model_catalog_cache(const std::filesystem::path& path, const CachedModelCatalog& catalog);
Result<std::vector<std::string>> model_catalog_urls();
Result<ModelCatalogSnapshot> parse_downloaded_model_catalog(std::string_view body);
Status validate_model_catalog_snapshot(const ModelCatalogSnapshot& snapshot);

}  // namespace mirel::model_catalog
