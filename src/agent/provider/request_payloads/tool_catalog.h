#pragma once
// The fixed catalogue of built-in workspace tools: what the model may be
// offered, and the category whose rule decides when each tool is available.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mirel::provider {

enum class ToolCategory : std::uint8_t {
  Read = 0,
  Search = 1,
  WebSearch = 2,
  KnowledgeBase = 3,
  FileWrite = 4,
  Command = 5,
  HostAction = 6,
  WindowCapture = 7,
  HtmlPreviewCapture = 8,
  ImagePresentation = 9,
};

struct ToolCatalogEntry {
  std::string_view name;
  ToolCategory category;
};

// The 42 catalogue tools in catalogue order (the order they are offered in).
extern const std::array<ToolCatalogEntry, 42> kToolCatalog;

// Exact, case-sensitive lookup.
std::optional<ToolCatalogEntry> find_catalog_tool(std::string_view name);

}  // namespace mirel::provider
