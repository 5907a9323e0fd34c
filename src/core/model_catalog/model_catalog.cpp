#include "core/model_catalog/model_catalog.h"

#include <mutex>
#include <set>
#include <utility>

#include "core/agent_home.h"
#include "core/model_service/cache_file.h"
#include "core/model_service/catalog_download.h"
#include "core/model_service/catalog_text.h"
#include "core/model_service/service_settings.h"
#include "core/model_service/service_url.h"

namespace mirel::model_catalog {
namespace {

constexpr std::uint64_t kFreshForMs = 86'400'000;
constexpr std::uint64_t kMaxLimit = 1'000'000'000;
constexpr const char* kUserAgent = "Mirel-AI-Model-Catalog/1";
using model_service::is_valid_catalog_text;

std::mutex& model_catalog_sync_lock() {
  static std::mutex lock;
  return lock;
}

bool is_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool valid_list(const std::vector<std::string>& items) {
  if (items.size() > 32) return false;
  for (const std::string& item : items) {
    if (!is_valid_catalog_text(item, false)) return false;
  }
  return true;
}

bool valid_entry(const ModelCatalogEntry& entry) {
  return is_valid_catalog_text(entry.provider_id, false) && is_valid_catalog_text(entry.provider_name, false) &&
         is_valid_catalog_text(entry.id, false) && is_valid_catalog_text(entry.name, false) &&
         is_valid_catalog_text(entry.family, true) && entry.context.value_or(0) <= kMaxLimit &&
         entry.output.value_or(0) <= kMaxLimit && valid_list(entry.reasoning_efforts) &&
         valid_list(entry.input_modalities);
}

Result<CachedModelCatalog> download_from(const http::Client& client, const std::string& address,
                                         const std::optional<CachedModelCatalog>& cache) {
  const CachedModelCatalog* matching = cache && cache->source_url == address ? &*cache : nullptr;
  std::optional<std::string> if_none_match;
  if (matching && !matching->etag.empty()) if_none_match = matching->etag;
  model_service::CatalogDownloadTexts texts{"Invalid model catalog response", "Invalid model catalog response ETag",
                                            "Model catalog exceeds the size limit"};
  auto answer = model_service::download_catalog_document(client, address, kUserAgent, if_none_match, texts);
  MIREL_TRY(answer);
  if (answer->status == 304) {
    if (!matching) return fail("Model catalog returned 304 without a cache");
    return CachedModelCatalog{matching->checked_at_ms, matching->etag, address, matching->snapshot};
  }
  if (answer->status != 200) {
    return fail("Model catalog returned HTTP " + std::to_string(answer->status) + " " +
                model_service::http_reason_phrase(answer->status));
  }
  auto snapshot = parse_downloaded_model_catalog(answer->body);
  MIREL_TRY(snapshot);
  return CachedModelCatalog{0, answer->etag, address, std::move(snapshot).value()};
}

}  // namespace

Result<std::filesystem::path> model_catalog_cache_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "cache" / "model-catalog" / "production" / "catalog-v1.json";
}

Result<std::vector<std::string>> model_catalog_urls() {
  std::vector<std::string> urls;
  std::string address = model_service::update_service_address();
  // Unset: no catalog origin (nothing is contacted).
  if (address.empty()) return urls;
  auto url = model_service::parse_service_url(address);
  MIREL_TRY(url);
  bool secure = url->scheme == "https" || (url->scheme == "http" && model_service::is_loopback_host(url->host));
  if (!secure || url->host.empty() || url->has_user || url->has_password) {
    return fail("Invalid built-in model catalog origin");
  }
  url->path = "/updates/models/catalog-v1.json";
  url->query.clear();
  url->fragment.clear();
  urls.push_back(url->serialize());
  return urls;
}

Status validate_model_catalog_snapshot(const ModelCatalogSnapshot& snapshot) {
  if (snapshot.schema_version != 1 || snapshot.source != model_service::model_catalog_source_address() ||
      snapshot.revision.size() != 64 || !is_hex(snapshot.revision) ||
      !is_valid_catalog_text(snapshot.generated_at, false) || snapshot.generated_at.size() != 20 ||
      snapshot.model_count < 4'000 || snapshot.model_count > 50'000 ||
      snapshot.model_count != snapshot.entries.size()) {
    return fail("Invalid model catalog snapshot");
  }
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const ModelCatalogEntry& entry : snapshot.entries) {
    if (!valid_entry(entry) || !seen.emplace(entry.provider_id, entry.id).second) {
      return fail("Invalid model catalog entry");
    }
  }
  return {};
}

Result<ModelCatalogSnapshot> parse_downloaded_model_catalog(std::string_view body) {
  if (body.size() > model_service::kMaxCatalogBody) return fail("Model catalog exceeds the size limit");
  auto snapshot = json::decode_text<ModelCatalogSnapshot>(body);
  if (!snapshot) return fail("Invalid model catalog JSON");
  MIREL_TRY(validate_model_catalog_snapshot(*snapshot));
  return snapshot;
}

Result<std::optional<CachedModelCatalog>> read_model_catalog_cache(const std::filesystem::path& path) {
  using Kind = model_service::CacheFileRead::Kind;
  auto read = model_service::read_cache_file(path, model_service::kMaxCatalogCacheFile,
                                             model_service::CacheLinkCheck::entry_only);
  switch (read.kind) {
    case Kind::missing: return std::optional<CachedModelCatalog>();
    case Kind::metadata_failed:
    case Kind::read_failed: return fail("Unable to read model catalog cache: " + read.system_text);
    case Kind::invalid_file: return fail("Invalid model catalog cache file");
    case Kind::too_large: return fail("Model catalog cache exceeds the size limit");
    case Kind::ok: break;
  }
  auto record = json::decode_text<CachedModelCatalog>(read.bytes);
  if (!record) return fail("Invalid model catalog cache JSON");
  MIREL_TRY(validate_model_catalog_snapshot(record->snapshot));
  if (!is_valid_catalog_text(record->etag, true)) return fail("Invalid model catalog cache ETag");
  auto urls = model_catalog_urls();
  MIREL_TRY(urls);
  bool known = false;
  for (const std::string& url : *urls) known = known || url == record->source_url;
  if (!known) return fail("Invalid model catalog cache ETag");
  return std::optional<CachedModelCatalog>(std::move(record).value());
}

Status save_model_catalog_cache(const std::filesystem::path& path, const CachedModelCatalog& catalog) {
  model_service::CacheSaveTexts texts{"Invalid model catalog cache path", "Unable to create model catalog cache: ",
                                      "Model catalog cache must not be a symbolic link",
                                      "Unable to save model catalog cache: ", false};
  return model_service::save_cache_file(path, json::encode_compact(catalog), texts);
}

Result<std::optional<CachedModelCatalog>> load_cached_model_catalog() {
  auto path = model_catalog_cache_path();
  MIREL_TRY(path);
  auto cached = read_model_catalog_cache(*path);
  if (!cached) return std::optional<CachedModelCatalog>();
  return cached;
}

Result<CachedModelCatalog> fetch_model_catalog(bool force, const Clock& clock) {
  std::lock_guard lock(model_catalog_sync_lock());
  auto path = model_catalog_cache_path();
  MIREL_TRY(path);
  auto cached = read_model_catalog_cache(*path);
  std::optional<CachedModelCatalog> cache = cached.ok() ? std::move(cached).value() : std::nullopt;
  std::uint64_t now = clock.wall_ms();
  if (!force && cache && now >= cache->checked_at_ms && now - cache->checked_at_ms < kFreshForMs) return *cache;
  auto client = model_service::catalog_http_client();
  MIREL_TRY(client);
  auto urls = model_catalog_urls();
  MIREL_TRY(urls);
  std::string pending_error = "No model catalog origin is configured";
  for (const std::string& address : *urls) {
    auto record = download_from(**client, address, cache);
    if (!record) {
      pending_error = record.error().message;
      continue;
    }
    MIREL_TRY(validate_model_catalog_snapshot(record->snapshot));
    record->checked_at_ms = clock.wall_ms();
    MIREL_TRY(save_model_catalog_cache(*path, *record));
    return record;
  }
  return fail(pending_error);
}

}  // namespace mirel::model_catalog
