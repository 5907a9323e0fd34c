#pragma once
// The edited copy of an XLSX package: the worksheet parts an edit changes are found through the
// workbook relationships and rewritten; every other entry is copied raw (its compressed bytes,
// checksum, method, time and attributes), so it stays byte-identical. The result is proved by
// reopening it.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"
#include "core/xlsx/spreadsheet_edit_operations.h"
#include "core/xlsx/xlsx_workbook.h"

namespace mirel::xlsx {

// Normalised part name of a worksheet -> the plan of that worksheet.
using WorksheetReplacements = std::map<std::string, WorksheetEditPlan>;

// Finds each plan's worksheet part: the first sheet entry of the same name (ASCII case ignored),
// its relationship's target, else "xl/worksheets/sheet<index + 1>.xml". Errors: "Unable to open
// source XLSX archive: {}", "XLSX workbook relationships are missing: {}", "Unable to parse XLSX
// workbook relationships: {}", "Unable to resolve workbook metadata for worksheet {}", the target
// and entry path texts, "Unable to locate worksheet part for {}: {}", "Multiple worksheet edits
// resolved to the same XLSX part: {}".
Result<WorksheetReplacements> plan_worksheet_replacements(std::string_view source,
                                                          const std::vector<XlsxSheetEntry>& sheet_entries,
                                                          const std::vector<WorksheetEditPlan>& plans);

// Writes the edited package to `output` (an empty file that this call may replace). `cancelled`
// is polled before every entry ("AI generation cancelled").
Status rewrite_xlsx_package(std::string_view source, const WorksheetReplacements& replacements,
                            const std::filesystem::path& output, const std::function<bool()>& cancelled);

// Reopens the written workbook and checks worksheet names and order, every planned cell and the
// merged ranges of every plan that changed them; the verification object, or the reason.
Result<json::Value> verify_edited_workbook(const std::filesystem::path& output,
                                           const std::vector<XlsxWorksheet>& source_worksheets,
                                           const std::vector<WorksheetEditPlan>& plans);

}  // namespace mirel::xlsx
