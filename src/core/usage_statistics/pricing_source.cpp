#include "core/usage_statistics/pricing_source.h"

#include <mutex>

#include "core/agent_home.h"
#include "core/model_service/cache_file.h"
#include "core/model_service/catalog_download.h"
#include "core/model_service/service_settings.h"
#include "core/model_service/service_url.h"
#include "core/usage_statistics/usage_account.h"

namespace mirel::usage {
namespace {

constexpr std::uint64_t kFreshForMs = 21'600'000;
constexpr const char* kUserAgent = "Mirel-AI-Model-Pricing/1";

std::mutex& pricing_sync_lock() {
  static std::mutex lock;
  return lock;
}

bool usable_cached_etag(const std::string& etag) {
  if (etag.size() > 512) return false;
  for (std::size_t i = 0; i < etag.size(); ++i) {
    auto byte = static_cast<unsigned char>(etag[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0xC2 && i + 1 < etag.size()) {
      auto next = static_cast<unsigned char>(etag[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

Status save_pricing_cache(const CachedPricing& record) {
  auto path = pricing_cache_path();
  MIREL_TRY(path);
  model_service::CacheSaveTexts texts{"Invalid pricing cache path", "", "Pricing cache must not be a symbolic link",
                                      "failed to persist temporary file: ", true};
  return model_service::save_cache_file(*path, json::encode_compact(record), texts);
}

Result<CachedPricing> download_from(const http::Client& client, const std::string& address,
                                    const std::optional<CachedPricing>& cache, const Clock& clock) {
  const CachedPricing* matching = cache && cache->source_url == address ? &*cache : nullptr;
  std::optional<std::string> if_none_match;
  if (matching && !matching->etag.empty()) if_none_match = matching->etag;
  model_service::CatalogDownloadTexts texts{"Invalid pricing HTTP response", "Invalid pricing ETag",
                                            "Pricing exceeds size limit"};
  auto answer = model_service::download_catalog_document(client, address, kUserAgent, if_none_match, texts);
  MIREL_TRY(answer);
  CachedPricing record;
  if (answer->status == 200) {
    auto snapshot = json::decode_text<PricingSnapshot>(answer->body);
    if (!snapshot) return fail("Invalid pricing JSON");
    MIREL_TRY(validate_pricing_snapshot(*snapshot));
    record = CachedPricing{clock.wall_ms(), address, answer->etag, std::move(snapshot).value()};
  } else if (answer->status == 304) {
    if (!matching) return fail("Pricing returned 304 without matching cache");
    record = *matching;
    record.checked_at_ms = clock.wall_ms();
  } else {
    return fail("Invalid pricing HTTP response");
  }
  MIREL_TRY(save_pricing_cache(record));
  return record;
}

}  // namespace

Result<std::filesystem::path> pricing_cache_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "cache" / "model-pricing" / "production" / "pricing-v1.json";
}

Result<std::vector<std::string>> pricing_source_urls(const std::string& address_list) {
  std::vector<std::string> urls;
  // Unset: no pricing source (nothing is contacted).
  if (address_list.empty()) return urls;
  std::size_t start = 0;
  while (true) {
    std::size_t end = address_list.find(';', start);
    std::string piece = address_list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto url = model_service::parse_service_url(piece);
    MIREL_TRY(url);
    bool secure = url->scheme == "https" || (url->scheme == "http" && model_service::is_loopback_host(url->host));
    if (!secure || url->host.empty() || url->has_user || url->has_password) return fail("Invalid pricing source");
    url->path = "/updates/models/pricing-v1.json";
    url->query.clear();
    url->fragment.clear();
    urls.push_back(url->serialize());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return urls;
}

Result<std::optional<CachedPricing>> load_model_pricing_catalog() {
  auto path = pricing_cache_path();
  MIREL_TRY(path);
  using Kind = model_service::CacheFileRead::Kind;
  auto read = model_service::read_cache_file(*path, model_service::kMaxCatalogCacheFile,
                                             model_service::CacheLinkCheck::resolve_first);
  switch (read.kind) {
    case Kind::missing: return std::optional<CachedPricing>();
    case Kind::metadata_failed:
    case Kind::read_failed: return fail(read.system_text);
    case Kind::invalid_file: return fail("Invalid pricing cache file");
    case Kind::too_large: return fail("Pricing cache exceeds size limit");
    case Kind::ok: break;
  }
  auto record = json::decode_text<CachedPricing>(read.bytes);
  if (!record) return fail("Invalid pricing cache JSON");
  MIREL_TRY(validate_pricing_snapshot(record->snapshot));
  auto urls = pricing_source_urls(model_service::update_service_address());
  MIREL_TRY(urls);
  bool known_source = false;
  for (const std::string& url : *urls) known_source = known_source || url == record->source_url;
  if (!known_source || !usable_cached_etag(record->etag)) return fail("Invalid pricing cache origin");
  return std::optional<CachedPricing>(std::move(record).value());
}

Result<CachedPricing> load_model_pricing(bool force, const Clock& clock) {
  std::lock_guard lock(pricing_sync_lock());
  auto cached = load_model_pricing_catalog();
  std::optional<CachedPricing> cache = cached.ok() ? std::move(cached).value() : std::nullopt;
  if (!force && cache) {
    std::uint64_t now = clock.wall_ms();
    if (now >= cache->checked_at_ms && now - cache->checked_at_ms < kFreshForMs) return *cache;
  }
  auto client = model_service::catalog_http_client();
  MIREL_TRY(client);
  auto urls = pricing_source_urls(model_service::update_service_address());
  MIREL_TRY(urls);
  std::string pending_error = "No pricing source is available";
  for (const std::string& address : *urls) {
    auto record = download_from(**client, address, cache, clock);
    if (record) return record;
    pending_error = record.error().message;
  }
  return fail(pending_error);
}

Result<CachedPricing> sync_model_pricing_task(bool force, const Clock& clock) {
  auto pricing = load_model_pricing(force, clock);
  MIREL_TRY(pricing);
  install_usage_pricing(*pricing);
  return pricing;
}

}  // namespace mirel::usage
