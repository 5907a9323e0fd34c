#pragma once
// The new SpreadsheetML of a worksheet edit: a cell element for a planned value, the cells of a
// row, whole new rows, the merged-range list and the grown dimension tag. All of it is appended
// to the rewrite's output buffer. Elements made here carry `prefix` ("x:" or empty), the prefix
// the worksheet gives its own SpreadsheetML elements: in a sheet that binds the namespace only
// to a prefix, an unprefixed element would belong to no namespace and be ignored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/xlsx/spreadsheet_edit_operations.h"

namespace mirel::xlsx {

// The planned cells of one row by column, and the rows by number; entries leave as they are written.
using PendingRow = std::map<std::uint32_t, PlannedCell>;
using PendingRows = std::map<std::uint32_t, PendingRow>;

PendingRows pending_rows_of(const PlannedCells& cells);

// One complete cell element. With an existing start tag its qualified name and every attribute
// but `t` are kept (values as written); `t` follows from the value. Error: "Unable to read XLSX
// cell attribute: {}".
Status write_edited_cell(std::string& out, std::string_view prefix, std::optional<std::string_view> existing_tag,
                         const PlannedCell& cell);

// Every cell of the row in column order, as new cells; the row is emptied.
Status write_row_cells(std::string& out, std::string_view prefix, PendingRow& row);

// The row's cells whose column is below `column_limit`, in column order, taken out of the row.
Status write_pending_cells_before_column(std::string& out, std::string_view prefix, PendingRow* row,
                                         std::uint32_t column_limit);

// Every pending row numbered below `bound` (all without a bound) as a new `row` element.
Status write_pending_rows(std::string& out, std::string_view prefix, PendingRows& rows,
                          std::optional<std::uint32_t> bound);

// The whole mergeCells element; nothing for an empty list.
void write_merge_cells(std::string& out, std::string_view prefix, const std::vector<CellRange>& ranges);

// The dimension tag grown over the planned cells and merged ranges (it never shrinks); the tag
// unchanged when there is nothing to cover. `self_closing` chooses the form of a rebuilt tag.
Result<std::string> update_worksheet_dimension(std::string_view tag, bool self_closing, const PlannedCells& cells,
                                               const std::optional<std::vector<CellRange>>& merges);

}  // namespace mirel::xlsx
