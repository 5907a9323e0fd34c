#include "agent/tools/pdf.h"

#include <fcntl.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>

#include "agent/tools/file_prefix.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "agent/tools/tool_text.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxFileBytes = 52428800;
constexpr std::size_t kHeaderSniffBytes = 1024;
constexpr std::uint64_t kMaxRangePages = 20;
constexpr std::uint64_t kMaxQueryPages = 500;
constexpr std::uint64_t kDefaultMaxChars = 12000;
constexpr std::uint64_t kMaxChars = 50000;
constexpr std::size_t kSummaryQueryChars = 80;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

bool has_pdf_extension(const fs::path& path) {
  std::string extension = path.extension().native();
  if (!is_valid_utf8(extension) || extension.size() != 4) return false;
  return ascii_lowercase(extension) == ".pdf";
}

bool page_matches_query(std::string_view page_text, std::string_view lowered_query) {
  return unicode_lowercase(page_text).find(lowered_query) != std::string::npos;
}

std::string page_range_label(const std::vector<std::uint64_t>& pages) {
  if (pages.empty()) return "none";
  if (pages.front() == pages.back()) return std::to_string(pages.front());
  return std::to_string(pages.front()) + "-" + std::to_string(pages.back());
}

Result<std::optional<std::uint64_t>> optional_positive_integer_argument(const json::Value& arguments,
                                                                         std::string_view key) {
  auto value = optional_unsigned_argument(arguments, key);
  MIREL_TRY(value);
  if (*value && **value == 0) return fail(argument_must_be(key, "at least 1"));
  return *value;
}

Status check_pdf_header(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Unable to read PDF file: " + platform::last_system_error_text());
  auto head = read_file_prefix(fd, kHeaderSniffBytes);
  ::close(fd);
  if (!head.ok()) return fail("Unable to read PDF header: " + head.error().message);
  if (head->find("%PDF-") == std::string::npos) return fail("read_pdf target does not contain a valid PDF header");
  return {};
}

Result<std::vector<std::uint64_t>> plan_pdf_page_range(std::uint64_t page_count, std::optional<std::uint64_t> start,
                                                       std::optional<std::uint64_t> end, bool query_present) {
  std::vector<std::uint64_t> pages;
  if (!start && !end && query_present) {
    if (page_count > kMaxQueryPages) {
      return fail("PDF has " + std::to_string(page_count) + " pages; query search supports at most " +
                  std::to_string(kMaxQueryPages) + " pages. Provide pageStart and pageEnd to narrow the search");
    }
    for (std::uint64_t page = 1; page <= page_count; ++page) pages.push_back(page);
    return pages;
  }
  std::uint64_t first = start.value_or(1);
  std::uint64_t last = end.value_or(first);
  if (last < first) return fail("read_pdf pageEnd must be greater than or equal to pageStart");
  if (last > page_count) {
    return fail("read_pdf page range " + std::to_string(first) + "-" + std::to_string(last) +
                " exceeds the PDF page count " + std::to_string(page_count));
  }
  if (last - first >= kMaxRangePages) {
    return fail("read_pdf supports at most " + std::to_string(kMaxRangePages) + " pages per request");
  }
  for (std::uint64_t page = first; page <= last; ++page) pages.push_back(page);
  return pages;
}

Result<std::string> extract_pdf_page_text(const documents::PdfDocument& document, std::uint64_t page) {
  std::string prefix = "Unable to extract PDF page " + std::to_string(page) + ": ";
  try {
    std::unique_ptr<poppler::page> loaded(document.document->create_page(static_cast<int>(page - 1)));
    if (!loaded) return fail(prefix + "the page could not be loaded");
    poppler::byte_array utf8 = loaded->text().to_utf8();
    std::string text(utf8.begin(), utf8.end());
    return std::string(trim_unicode_whitespace(utf8_lossy(text)));
  } catch (...) {
    return fail(prefix + "parser panicked");
  }
}

ToolResult run_read_pdf_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  auto path_text = required_path_argument(arguments, "read_pdf");
  MIREL_TRY(path_text);
  auto page_start = optional_positive_integer_argument(arguments, "pageStart");
  MIREL_TRY(page_start);
  auto page_end = optional_positive_integer_argument(arguments, "pageEnd");
  MIREL_TRY(page_end);
  auto query_value = optional_string_argument(arguments, "query");
  MIREL_TRY(query_value);
  std::optional<std::string> query;
  if (*query_value) {
    std::string trimmed = trimmed_copy(**query_value);
    if (exceeds_1000_chars(trimmed)) return fail("read_pdf query exceeds 1000 characters");
    if (!trimmed.empty()) query = std::move(trimmed);
  }
  auto budget = positive_integer_argument(arguments, "maxChars", kDefaultMaxChars, kMaxChars);
  MIREL_TRY(budget);

  auto target = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(target);
  struct stat info {};
  if (::stat(target->path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("read_pdf target is not a file");
  if (!has_pdf_extension(target->path)) return fail("read_pdf target is not a PDF file");
  MIREL_TRY(check_tool_path_rules(context, target->path, target->external));
  if (::stat(target->path.c_str(), &info) != 0) {
    return fail("Unable to inspect PDF file: " + platform::last_system_error_text());
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxFileBytes) return fail("PDF file exceeds the 50 MiB Agent read limit");
  MIREL_TRY(check_pdf_header(target->path));
  MIREL_TRY(check_generation_cancelled(context));
  auto document = documents::load_pdf_document(target->path);
  MIREL_TRY(document);
  int page_total = document->document->pages();
  auto page_count = static_cast<std::uint64_t>(page_total < 0 ? 0 : page_total);
  if (page_count == 0) return fail("PDF contains no pages");
  auto planned = plan_pdf_page_range(page_count, *page_start, *page_end, query.has_value());
  MIREL_TRY(planned);
  std::string lowered_query = query ? unicode_lowercase(*query) : std::string();

  std::uint64_t scanned = 0, original_chars = 0, output_chars = 0;
  bool text_available = false, budget_cut = false;
  json::Value matched = json::Value::array();
  json::Value pages = json::Value::array();
  for (std::uint64_t page : *planned) {
    MIREL_TRY(check_generation_cancelled(context));
    auto text = extract_pdf_page_text(*document, page);
    MIREL_TRY(text);
    scanned = saturating_add(scanned, 1);
    if (!text->empty()) text_available = true;
    if (query && !page_matches_query(*text, lowered_query)) continue;
    std::uint64_t length = count_scalars(*text);
    matched.push_back(page);
    original_chars = saturating_add(original_chars, length);
    if (output_chars >= *budget) {
      budget_cut = true;
      break;
    }
    auto cut = truncate_to_chars(*text, *budget - output_chars);
    output_chars = saturating_add(output_chars, count_scalars(cut.text));
    pages.push_back(json::Value{{"page", page}, {"contents", std::move(cut.text)}, {"originalChars", length},
                                {"truncated", cut.truncated}});
    if (cut.truncated) {
      budget_cut = true;
      break;
    }
  }
  bool truncated = scanned < planned->size() || budget_cut;
  std::string display = resolve_tool_path(context, target->path, target->external);
  std::size_t matched_count = matched.size();

  std::string summary = kToolResultPrefix;
  std::string tail = std::to_string(output_chars) + " chars" + (truncated ? ", truncated" : "") + ")";
  if (query) {
    summary += "searched PDF " + display + " for \"" + truncate_with_ellipsis(*query, kSummaryQueryChars) + "\" (" +
               std::to_string(matched_count) + " matching page" + (matched_count == 1 ? "" : "s") + ", " + tail;
  } else {
    summary += "read PDF " + display + " page" + (planned->size() == 1 ? "" : "s") + " " + page_range_label(*planned) +
               " (" + tail;
  }
  json::Value result{{"path", display},
                     {"external", target->external},
                     {"kind", "pdf"},
                     {"size", size},
                     {"pageCount", page_count},
                     {"requestedPageStart", planned->front()},
                     {"requestedPageEnd", planned->back()},
                     {"scannedPages", scanned},
                     {"matchedPages", std::move(matched)},
                     {"query", query ? json::Value(*query) : json::Value(nullptr)},
                     {"pages", std::move(pages)},
                     {"originalChars", original_chars},
                     {"outputChars", output_chars},
                     {"textAvailable", text_available},
                     {"truncated", truncated}};
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

}  // namespace mirel::agent::tools
