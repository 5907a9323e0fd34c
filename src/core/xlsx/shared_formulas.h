#pragma once
// Shared formulas: SpreadsheetML writes a formula filled across a block once, in its master
// cell; every other cell of the block only names the block's index. The expansion gives each
// of those cells its own formula, the master's text with relative references moved.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/xlsx/xlsx_workbook.h"

namespace mirel::xlsx {

// Moves every relative A1 reference of `formula` by the offsets; "$"-anchored parts, text in
// double quotes, quoted sheet names, function names and whole-row/column references stay.
// None when a moved reference would leave the grid.
std::optional<std::string> shift_formula_references(std::string_view formula, std::int64_t row_offset,
                                                    std::int64_t column_offset);

// Gives every dependent cell of a shared formula that has no formula of its own the shifted
// text of its master (the last master of that index in the sheet). Never fails; a dependent
// whose master is missing or whose shift leaves the grid keeps no formula. Consumes the
// worksheets' shared formula records; only the recorded dependents are visited.
void expand_shared_formulas(XlsxWorkbook& workbook);

}  // namespace mirel::xlsx
