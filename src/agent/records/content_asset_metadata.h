#pragma once
// What the model and the web UI see of one stored report content asset. Every key is
// required and unknown keys are refused.

#include <cstdint>
#include <string>
#include <vector>
#include "core/json/record.h"


namespace mirel::agent {

struct ContentBlockMetadata {
  std::string id;
  std::string kind;  // "paragraph", "bullets" or "table"
  std::string heading;
  friend bool operator==(const ContentBlockMetadata&, const ContentBlockMetadata&) = default;
};

struct ContentAssetMetadata {
  std::string content_id;
  std::string format;
  std::uint32_t version = 0;
  std::string sha256;
  std::string title;
  std::vector<ContentBlockMetadata> blocks;
  friend bool operator==(const ContentAssetMetadata&, const ContentAssetMetadata&) = default;
};

MIREL_RECORD(ContentBlockMetadata, "ContentBlockMetadata", deny_unknown_fields,
             field(&ContentBlockMetadata::id, "id", required),
             field(&ContentBlockMetadata::kind, "kind", required),
             field(&ContentBlockMetadata::heading, "heading", required));

MIREL_RECORD(ContentAssetMetadata, "ContentAssetMetadata", deny_unknown_fields,
             field(&ContentAssetMetadata::content_id, "contentId", required),
             field(&ContentAssetMetadata::format, "format", required),
             field(&ContentAssetMetadata::version, "version", required),
             field(&ContentAssetMetadata::sha256, "sha256", required),
             field(&ContentAssetMetadata::title, "title", required),
             field(&ContentAssetMetadata::blocks, "blocks", required));

}  // namespace mirel::agent
