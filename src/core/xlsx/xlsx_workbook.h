#pragma once
// The in-memory model of an XLSX workbook as the spreadsheet tools read it, and its loading
// from a file: read, package guard, our SpreadsheetML reader (workbook, relationships, shared
// strings, styles, worksheets), then completion of shared formulas.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"

namespace mirel::xlsx {

enum class XlsxCellKind : std::uint8_t { empty, number, inline_string, shared_string, boolean, error, date };

struct XlsxDateTime {
  std::int32_t year = 1900;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint16_t millisecond = 0;
  friend bool operator==(const XlsxDateTime&, const XlsxDateTime&) = default;
};

struct XlsxCell {
  std::uint32_t column = 0;  // 0-based
  std::uint32_t row = 0;     // 0-based
  XlsxCellKind kind = XlsxCellKind::empty;
  bool boolean = false;
  std::uint32_t shared_index = 0;
  double number = 0;
  XlsxDateTime date;
  std::string text;  // inline string, or the error literal
  std::optional<std::string> formula;
  std::optional<std::uint32_t> style_index;
};

struct XlsxRow {
  std::uint32_t number = 1;  // the row element's 1-based `r`; 1 when missing or unreadable
  std::vector<XlsxCell> cells;
};

// A cell of a shared formula as the worksheet part wrote it; consumed by the expansion.
struct SharedFormulaCell {
  std::uint32_t index = 0;  // `si`
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  std::string text;  // trimmed; empty for a dependent cell
  // Where a dependent cell sits in the model: rows[row_slot].cells[cell_slot].
  std::uint32_t row_slot = 0;
  std::uint32_t cell_slot = 0;
};

struct XlsxWorksheet {
  std::string name;
  std::vector<XlsxRow> rows;
  std::optional<std::string> dimension;
  std::vector<std::string> merged_ranges;
  std::vector<SharedFormulaCell> shared_formula_cells;  // document order
};

struct XlsxSheetEntry {
  std::string name;
  std::string relationship_id;
  std::uint32_t sheet_id = 0;
  std::string state = "visible";  // "visible", "hidden" or "veryHidden"
};

struct XlsxStyles {
  std::vector<std::uint32_t> cell_format_number_formats;  // numFmtId per cellXfs entry
  std::unordered_map<std::uint32_t, std::string> custom_number_formats;
};

struct XlsxWorkbook {
  std::vector<XlsxSheetEntry> sheet_entries;
  std::vector<XlsxWorksheet> worksheets;
  std::vector<std::string> shared_strings;
  std::optional<XlsxStyles> styles;
  bool date1904 = false;
};

// Errors: "Unable to read XLSX file: {}", the package guard's texts, the inflation limit texts,
// "Unable to parse XLSX workbook: {}".
Result<XlsxWorkbook> load_xlsx_workbook(const std::filesystem::path& path);
// Cells, rows and shared strings one load may build (about a gigabyte of model at most): the
// archive limits bound the inflated bytes, but a few bytes of XML can stand for a large record.
inline constexpr std::uint64_t kMaxWorkbookModelItems = 10'000'000;

// The same from bytes already in memory (no file step).
Result<XlsxWorkbook> load_xlsx_workbook_bytes(std::string_view bytes,
                                              std::uint64_t max_model_items = kMaxWorkbookModelItems);

// The cells a reader keeps, per worksheet position (the order of `worksheets`), keyed
// (row << 32) | column, both 0-based.
using XlsxCellSelection = std::unordered_map<std::size_t, std::unordered_set<std::uint64_t>>;

// A partial load for checking a workbook just written: every worksheet is listed by name, but only
// the selected worksheets are read, and of them only the selected cells (formulas completed),
// their rows and the merged ranges; shared strings and styles are not read. The checks and error
// texts of load_xlsx_workbook apply to every part that is read.
Result<XlsxWorkbook> load_xlsx_workbook_cells(const std::filesystem::path& path, const XlsxCellSelection& selection);

// "{tool} target is not an XLSX file" unless the extension is "xlsx" in any ASCII case.
Status require_xlsx_extension(const std::filesystem::path& path, std::string_view tool_name);

class XlsxPackage;

// The targets of the workbook's relationships ("xl/_rels/workbook.xml.rels") by relationship id.
// Errors: the package's read texts and the XML reader's, prefixed with the part name.
Result<std::unordered_map<std::string, std::string>> read_workbook_relationship_targets(XlsxPackage& package);

// The package path of a part named by a workbook relationship target: backslashes become "/",
// a leading "/" starts at the package root, else the target is relative to "xl"; "." and empty
// segments are dropped and ".." removes the previous one. Errors: "XLSX worksheet relationship
// escapes the archive root", "XLSX worksheet relationship target is empty".
Result<std::string> resolve_worksheet_target(std::string_view target);

}  // namespace mirel::xlsx
