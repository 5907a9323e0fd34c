#pragma once
// One conditional GET of a catalog document from the update service: the
// client the catalogs use (5 s to connect, 20 s in all, no redirects) and the
// checks of a 200 answer's head and body size. Other statuses are handed back
// for the caller to word.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/http/http_client.h"

namespace mirel::model_service {

inline constexpr std::uint64_t kMaxCatalogBody = 16'777'216;
inline constexpr std::uint64_t kMaxCatalogCacheFile = 16'781'312;

Result<std::shared_ptr<http::Client>> catalog_http_client();

struct CatalogDownloadTexts {
  std::string invalid_response;  // wrong Content-Type, announced body too large
  std::string invalid_etag;      // ETag longer than 512 or holding a tab
  std::string too_large;         // more than 16 MiB read
};

struct CatalogAnswer {
  std::uint16_t status = 0;
  // For 200: the body and the usable ETag (empty when absent or not visible ASCII).
  std::string body;
  std::string etag;
};

// Errors: the client's text for a failed exchange, or one of `texts`.
Result<CatalogAnswer> download_catalog_document(const http::Client& client, const std::string& url,
                                                const std::string& user_agent,
                                                const std::optional<std::string>& if_none_match,
                                                const CatalogDownloadTexts& texts);

// "OK", "Not Modified", ...; "<unknown status code>" for a code without one.
std::string http_reason_phrase(std::uint16_t status);

}  // namespace mirel::model_service
