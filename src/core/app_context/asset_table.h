#pragma once
// The web UI's files, compiled into the program as one table of zstd-compressed
// entries, and the rules by which the app's own scheme serves them.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::app_context {

struct EmbeddedAsset {
  std::string_view path;  // absolute, e.g. "/index.html", "/assets/index-3f2a.js"
  const unsigned char* compressed = nullptr;
  std::size_t compressed_size = 0;
  std::size_t size = 0;  // uncompressed
};

// Entries sorted by path (the generator writes them so); lookups are binary searches.
using AssetTable = std::span<const EmbeddedAsset>;

struct ServedAsset {
  std::string path;       // the entry that answered
  std::string mime_type;  // e.g. "text/javascript", "application/wasm"
  std::string bytes;      // uncompressed
  bool is_html = false;
};

// Looks the URL path up (query and fragment ignored) as it stands, then with
// ".html", then with "/index.html", finally "/index.html": every unknown path
// yields the single-page application. Fails only when the table holds neither
// the path nor an index page, or an entry does not decompress.
Result<ServedAsset> serve_asset(AssetTable table, std::string_view url_path);

// The content type a served file gets, by its extension (case-insensitive).
std::string_view mime_type_for_path(std::string_view path);

// Finds one exact entry, or nullptr.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path);

}  // namespace mirel::app_context
