#pragma once
// The one-pass rewrite of an edited worksheet part. Every event the edit does not change keeps
// its bytes: the output is the input with the changed spans replaced and new rows, cells and
// merges inserted, so styles, formulas, drawings and markup this program does not know survive.

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/xlsx/spreadsheet_edit_operations.h"

namespace mirel::xlsx {

// Errors: "Unable to parse XLSX worksheet XML: {}", "Unable to parse XLSX cell XML: {}", the
// attribute texts, "XLSX worksheet XML does not contain a writable sheetData element",
// "XLSX worksheet XML does not contain a merge insertion point".
Result<std::string> rewrite_worksheet_xml(std::string_view xml, const WorksheetEditPlan& plan);

}  // namespace mirel::xlsx
