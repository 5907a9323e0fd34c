#pragma once
// `read_pdf`: the text of a PDF document, either a short run of pages or a case-insensitive search
// over the pages that returns only those holding the query, within a character budget. Cheap
// checks (file type, extension, size, header) run before the document is parsed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_context.h"
#include "base/result.h"
#include "core/documents/pdf_document.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

ToolResult run_read_pdf_tool(const WorkspaceToolContext& context, const json::Value& arguments);

// "%PDF-" within the first 1024 bytes.
Status check_pdf_header(const std::filesystem::path& path);
// The page numbers to read, or one of the planning texts.
Result<std::vector<std::uint64_t>> plan_pdf_page_range(std::uint64_t page_count, std::optional<std::uint64_t> start,
                                                       std::optional<std::uint64_t> end, bool query_present);
// The trimmed text of a 1-based page; library failures become error texts.
Result<std::string> extract_pdf_page_text(const documents::PdfDocument& document, std::uint64_t page);
// The extension is "pdf" in any ASCII case.
bool has_pdf_extension(const std::filesystem::path& path);
// The page text, fully lower-cased, holds the (already lower-cased) query.
bool page_matches_query(std::string_view page_text, std::string_view lowered_query);
// Absent, or an integer of at least 1 (0 gets "… must be at least 1").
Result<std::optional<std::uint64_t>> optional_positive_integer_argument(const json::Value& arguments,
                                                                         std::string_view key);
// "none", "7" or "3-5".
std::string page_range_label(const std::vector<std::uint64_t>& pages);

}  // namespace mirel::agent::tools
