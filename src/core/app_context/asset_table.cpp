#include "core/app_context/asset_table.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace mirel::app_context {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kMimeTypes{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".cjs", "text/javascript"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".wasm", "application/wasm"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".txt", "text/plain"},
    {".xml", "application/xml"},
    {".pdf", "application/pdf"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  if (asset.size == 0) return out;
  const std::size_t written = ZSTD_decompress(out.data(), out.size(), asset.compressed, asset.compressed_size);
  if (ZSTD_isError(written) || written != asset.size) {
    return fail("Unable to decompress the embedded asset " + std::string(asset.path));
  }
  return out;
}

}  // namespace

std::string_view mime_type_for_path(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string extension = lower(path.substr(dot));
  for (const auto& [ext, type] : kMimeTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path) {
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

Result<ServedAsset> serve_asset(AssetTable table, std::string_view url_path) {
  std::string path(url_path.substr(0, url_path.find_first_of("?#")));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string candidates[] = {path, path + ".html", (trimmed == "/" ? "" : trimmed) + "/index.html",
                                    "/index.html"};
  for (const std::string& candidate : candidates) {
    const EmbeddedAsset* asset = find_asset(table, candidate);
    if (asset == nullptr) continue;
    auto bytes = decompress(*asset);
    if (!bytes) return bytes.failure();
    ServedAsset served;
    served.path = candidate;
    served.mime_type = std::string(mime_type_for_path(candidate));
    served.bytes = std::move(*bytes);
    served.is_html = served.mime_type == "text/html";
    return served;
  }
  return fail("The web UI is not part of this build (no /index.html in the asset table)");
}

}  // namespace mirel::app_context
