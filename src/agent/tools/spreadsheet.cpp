#include "agent/tools/spreadsheet.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "agent/tools/tool_text.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/xlsx/a1_reference.h"
#include "core/xlsx/xlsx_cell_values.h"
#include "core/xlsx/xlsx_workbook.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

using xlsx::CellRange;
using xlsx::XlsxCell;
using xlsx::XlsxRow;
using xlsx::XlsxWorkbook;
using xlsx::XlsxWorksheet;

constexpr std::uint64_t kMaxFileBytes = 52428800;
constexpr std::size_t kMaxRangeCells = 2000;
constexpr std::size_t kMaxOutputChars = 50000;
constexpr std::size_t kMaxScannedCells = 500000;
constexpr std::size_t kMaxQueryChars = 1000;
constexpr char kCancelled[] = "AI generation cancelled";

struct ReadXlsxRequest {
  std::string path;
  std::optional<std::string> sheet_name;
  std::optional<std::uint64_t> sheet_index;
  std::optional<CellRange> range;
  std::optional<std::string> query;
  bool include_formulas = false;
  std::uint64_t max_rows = 50;
  std::uint64_t max_columns = 20;
  std::uint64_t max_matches = 50;
};

Result<ReadXlsxRequest> parse_request(const json::Value& arguments) {
  MIREL_TRY(require_argument_object(arguments));
  ReadXlsxRequest request;
  auto path = required_path_argument(arguments, "read_xlsx");
  MIREL_TRY(path);
  request.path = std::move(*path);
  auto sheet_name = optional_string_argument(arguments, "sheetName");
  MIREL_TRY(sheet_name);
  if (*sheet_name) {
    std::string trimmed(trim_unicode_whitespace(**sheet_name));
    if (!trimmed.empty()) request.sheet_name = std::move(trimmed);
  }
  auto sheet_index = optional_unsigned_argument(arguments, "sheetIndex");
  MIREL_TRY(sheet_index);
  request.sheet_index = *sheet_index;
  if (request.sheet_name && request.sheet_index) return fail("read_xlsx accepts either sheetName or sheetIndex, not both");
  if (request.sheet_index && *request.sheet_index == 0) return fail("read_xlsx sheetIndex must be at least 1");
  auto range = optional_string_argument(arguments, "range");
  MIREL_TRY(range);
  if (*range) {
    auto parsed = xlsx::parse_a1_range(**range, "read_xlsx range");
    MIREL_TRY(parsed);
    request.range = *parsed;
  }
  auto query = optional_string_argument(arguments, "query");
  MIREL_TRY(query);
  if (*query) {
    std::string trimmed(trim_unicode_whitespace(**query));
    if (count_scalars(trimmed) > kMaxQueryChars)
      return fail("read_xlsx query exceeds " + std::to_string(kMaxQueryChars) + " characters");
    if (!trimmed.empty()) request.query = std::move(trimmed);
  }
  auto include_formulas = bool_argument(arguments, "includeFormulas");
  MIREL_TRY(include_formulas);
  request.include_formulas = *include_formulas;
  auto max_rows = positive_integer_argument(arguments, "maxRows", 50, 200);
  MIREL_TRY(max_rows);
  auto max_columns = positive_integer_argument(arguments, "maxColumns", 20, 50);
  MIREL_TRY(max_columns);
  auto max_matches = positive_integer_argument(arguments, "maxMatches", 50, 200);
  MIREL_TRY(max_matches);
  request.max_rows = *max_rows;
  request.max_columns = *max_columns;
  request.max_matches = *max_matches;
  return request;
}

// Unicode white space removed, full lower-case mapping; matching is substring containment of
// the normalised query in the normalised text.
std::string normalize_search_text(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  std::string out;
  if (ascii) {
    out.reserve(text.size());
    for (char c : text) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
      out.push_back(ascii_lower(c));
    }
    return out;
  }
  std::string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    const std::string_view scalar = text.substr(start, i - start);
    if (trim_unicode_whitespace(scalar).empty()) continue;
    kept.append(scalar);
  }
  return unicode_lowercase(kept);
}

// Position of the worksheet to read, or none for a search over every worksheet.
Result<std::optional<std::size_t>> select_xlsx_sheet(const XlsxWorkbook& workbook, const ReadXlsxRequest& request) {
  if (request.sheet_name) {
    for (std::size_t i = 0; i < workbook.worksheets.size(); ++i)
      if (equals_ignore_ascii_case(workbook.worksheets[i].name, *request.sheet_name))
        return std::optional<std::size_t>(i);
    return fail("XLSX worksheet was not found: " + *request.sheet_name);
  }
  if (request.sheet_index) {
    if (*request.sheet_index > workbook.worksheets.size())
      return fail("read_xlsx sheetIndex " + std::to_string(*request.sheet_index) + " exceeds the worksheet count " +
                  std::to_string(workbook.worksheets.size()));
    return std::optional<std::size_t>(*request.sheet_index - 1);
  }
  if (!request.query || request.range) return std::optional<std::size_t>(0);
  return std::optional<std::size_t>();
}

std::optional<CellRange> used_range(const XlsxWorksheet& sheet) {
  std::optional<CellRange> range;
  for (const XlsxRow& row : sheet.rows)
    for (const XlsxCell& cell : row.cells) {
      if (!range) {
        range = CellRange{cell.row, cell.column, cell.row, cell.column};
        continue;
      }
      range->first_row = std::min(range->first_row, cell.row);
      range->last_row = std::max(range->last_row, cell.row);
      range->first_column = std::min(range->first_column, cell.column);
      range->last_column = std::max(range->last_column, cell.column);
    }
  return range;
}

Result<json::Value> read_xlsx_range(const XlsxWorkbook& workbook, std::size_t index, const ReadXlsxRequest& request,
                                    const std::function<bool()>& cancelled) {
  if (index >= workbook.worksheets.size()) return fail("XLSX worksheet is unavailable");
  const XlsxWorksheet& sheet = workbook.worksheets[index];
  json::Value output = json::Value::object();
  output["mode"] = "range";
  output["sheetIndex"] = static_cast<std::uint64_t>(index) + 1;
  output["sheetName"] = sheet.name;
  const std::optional<CellRange> requested = request.range ? request.range : used_range(sheet);
  if (!requested) {
    output["requestedRange"] = nullptr;
    output["returnedCells"] = 0;
    output["returnedRange"] = nullptr;
    output["rows"] = json::Value::array();
    output["truncated"] = false;
    return output;
  }
  CellRange window = *requested;
  window.last_row = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(window.first_row) + request.max_rows - 1, requested->last_row));
  window.last_column = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(window.first_column) + request.max_columns - 1, requested->last_column));
  const bool range_truncated = window.last_row < requested->last_row || window.last_column < requested->last_column;

  json::Value rows = json::Value::array();
  std::size_t returned = 0;
  std::size_t chars = 0;
  bool content_truncated = false;
  for (const XlsxRow& row : sheet.rows) {
    if (cancelled && cancelled()) return fail(kCancelled);
    json::Value cells = json::Value::array();
    bool stop = false;
    for (const XlsxCell& cell : row.cells) {
      if (!window.contains(cell.row, cell.column)) continue;
      if (returned >= kMaxRangeCells || chars > kMaxOutputChars - 1) {
        content_truncated = true;
        stop = true;
        break;
      }
      xlsx::CellRecord record =
          xlsx::build_xlsx_cell_record(workbook, cell, request.include_formulas, kMaxOutputChars - chars);
      chars += record.counted_chars;
      if (record.truncated) content_truncated = true;
      cells.push_back(std::move(record.record));
      ++returned;
    }
    if (!cells.empty()) {
      json::Value entry = json::Value::object();
      entry["cells"] = std::move(cells);
      entry["row"] = row.number;
      rows.push_back(std::move(entry));
    }
    if (stop) break;
  }
  output["contentTruncated"] = content_truncated;
  output["outputChars"] = chars;
  output["rangeTruncated"] = range_truncated;
  output["requestedRange"] = xlsx::format_a1_range(*requested);
  output["returnedCells"] = returned;
  output["returnedRange"] = xlsx::format_a1_range(window);
  output["rows"] = std::move(rows);
  output["truncated"] = range_truncated || content_truncated;
  return output;
}

Result<json::Value> search_xlsx_cells(const XlsxWorkbook& workbook, std::optional<std::size_t> selected,
                                      const ReadXlsxRequest& request, const std::function<bool()>& cancelled) {
  const std::string needle = normalize_search_text(*request.query);
  json::Value matches = json::Value::array();
  std::size_t scanned = 0;
  std::size_t chars = 0;
  bool truncated = false;
  const std::size_t first = selected.value_or(0);
  const std::size_t last = selected ? *selected + 1 : workbook.worksheets.size();
  for (std::size_t index = first; index < last && !truncated; ++index) {
    const XlsxWorksheet& sheet = workbook.worksheets[index];
    for (const XlsxRow& row : sheet.rows) {
      if (truncated) break;
      if (cancelled && cancelled()) return fail(kCancelled);
      for (const XlsxCell& cell : row.cells) {
        if (request.range && !request.range->contains(cell.row, cell.column)) continue;
        if (scanned > kMaxScannedCells - 1) {
          truncated = true;
          break;
        }
        ++scanned;
        bool matched = normalize_search_text(xlsx::render_xlsx_cell_text(workbook, cell)).find(needle) !=
                       std::string::npos;
        if (!matched && request.include_formulas && cell.formula)
          matched = normalize_search_text(*cell.formula).find(needle) != std::string::npos;
        if (!matched) continue;
        if (matches.size() >= request.max_matches || chars > kMaxOutputChars - 1) {
          truncated = true;
          break;
        }
        xlsx::CellRecord record =
            xlsx::build_xlsx_cell_record(workbook, cell, request.include_formulas, kMaxOutputChars - chars);
        chars += record.counted_chars;
        if (record.truncated) truncated = true;
        json::Value match = json::Value::object();
        match["cell"] = std::move(record.record);
        match["sheetIndex"] = static_cast<std::uint64_t>(index) + 1;
        match["sheetName"] = sheet.name;
        matches.push_back(std::move(match));
      }
    }
  }
  json::Value output = json::Value::object();
  output["matches"] = std::move(matches);
  output["mode"] = "query";
  output["outputChars"] = chars;
  output["query"] = *request.query;
  output["range"] = request.range ? json::Value(xlsx::format_a1_range(*request.range)) : json::Value();
  output["scannedCells"] = scanned;
  output["sheetIndex"] = selected ? json::Value(static_cast<std::uint64_t>(*selected) + 1) : json::Value();
  output["sheetName"] = selected ? json::Value(workbook.worksheets[*selected].name) : json::Value();
  output["truncated"] = truncated;
  return output;
}

std::string summary_line(const std::string& display_path, const ReadXlsxRequest& request, const json::Value& output) {
  const std::string truncated = output.value("truncated", false) ? ", truncated" : "";
  if (request.query) {
    const auto found = output.find("matches");
    const std::size_t count = found != output.end() && found->is_array() ? found->size() : 0;
    return std::string(kToolResultPrefix) + "searched XLSX " + display_path + " for \"" +
           truncate_with_ellipsis(*request.query, 80) + "\" (" + std::to_string(count) + " matches" + truncated + ")";
  }
  const auto sheet = output.find("sheetName");
  const auto range = output.find("returnedRange");
  const auto cells = output.find("returnedCells");
  return std::string(kToolResultPrefix) + "read XLSX " + display_path + " sheet " +
         (sheet != output.end() && sheet->is_string() ? sheet->get<std::string>() : "") + " range " +
         (range != output.end() && range->is_string() ? range->get<std::string>() : "empty") + " (" +
         std::to_string(cells != output.end() && cells->is_number_unsigned() ? cells->get<std::uint64_t>() : 0) +
         " cells" + truncated + ")";
}

}  // namespace

ToolResult run_read_xlsx(const WorkspaceToolContext& context, const json::Value& arguments,
                         const std::function<bool()>& cancelled) {
  auto request = parse_request(arguments);
  MIREL_TRY(request);
  auto resolved = resolve_tool_read_path(context, request->path, "read");
  MIREL_TRY(resolved);
  MIREL_TRY(xlsx::require_xlsx_extension(resolved->path, "read_xlsx"));
  MIREL_TRY(check_tool_path_rules(context, resolved->path, resolved->external));
  struct stat info {};
  if (::stat(resolved->path.c_str(), &info) != 0)
    return fail("Unable to inspect XLSX file: " + platform::last_system_error_text());
  if (!S_ISREG(info.st_mode)) return fail("read_xlsx target is not a file");
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes)
    return fail("XLSX file exceeds the " + std::to_string(kMaxFileBytes >> 20) + " MiB Agent read limit");
  if (cancelled && cancelled()) return fail(kCancelled);
  auto workbook = xlsx::load_xlsx_workbook(resolved->path);
  MIREL_TRY(workbook);
  if (cancelled && cancelled()) return fail(kCancelled);
  if (workbook->worksheets.empty()) return fail("XLSX workbook contains no readable worksheets");
  auto selected = select_xlsx_sheet(*workbook, *request);
  MIREL_TRY(selected);
  json::Value sheets = xlsx::summarize_xlsx_sheets(*workbook);
  const std::string display_path = resolve_tool_path(context, resolved->path, resolved->external);
  auto output = request->query ? search_xlsx_cells(*workbook, *selected, *request, cancelled)
                               : read_xlsx_range(*workbook, selected->value_or(0), *request, cancelled);
  MIREL_TRY(output);
  json::Value result = json::Value::object();
  result["external"] = resolved->external;
  result["kind"] = "xlsx";
  result["path"] = display_path;
  result["sheetCount"] = static_cast<std::uint64_t>(workbook->worksheets.size());
  result["sheets"] = std::move(sheets);
  result["size"] = static_cast<std::uint64_t>(info.st_size);
  std::string summary = summary_line(display_path, *request, *output);
  result["output"] = std::move(*output);
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

ToolResult run_read_xlsx_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  return run_read_xlsx(context, arguments, nullptr);
}

}  // namespace mirel::agent::tools
