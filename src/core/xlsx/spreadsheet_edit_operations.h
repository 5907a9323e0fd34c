#pragma once
// The sheet operations of edit_xlsx: the `sheets` groups of one call (cells, appended rows and
// columns, merges and unmerges) checked in a fixed order with the tool's texts and turned into
// one edit plan per touched worksheet. Nothing is written here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"
#include "core/xlsx/a1_reference.h"
#include "core/xlsx/xlsx_workbook.h"

namespace mirel::xlsx {

inline constexpr std::size_t kMaxEditCells = 20000;
inline constexpr std::size_t kMaxEditMerges = 200;

// The value one cell receives.
struct XlsxEditValue {
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Formula {
    std::string text;  // without a leading "="
    friend bool operator==(const Formula&, const Formula&) = default;
  };
  std::variant<Empty, Text, double, bool, Formula> value;
  friend bool operator==(const XlsxEditValue&, const XlsxEditValue&) = default;

  bool is_formula() const { return std::holds_alternative<Formula>(value); }
};

struct PlannedCell {
  XlsxEditValue value;
  CellPosition position;
};

// (row, column), row first, so that the map walks the sheet in document order.
using PlannedCells = std::map<std::pair<std::uint32_t, std::uint32_t>, PlannedCell>;

struct WorksheetEditPlan {
  std::string sheet_name;
  // None: the merged ranges stay as they are; else the complete new list, sorted.
  std::optional<std::vector<CellRange>> merges;
  std::uint32_t sheet_index = 0;  // position among the workbook's worksheets
  PlannedCells cells;
  std::uint64_t appended_row_count = 0;
  std::uint64_t appended_column_count = 0;
  std::uint64_t merges_added = 0;
  std::uint64_t merges_removed = 0;
};

struct UsedRange {
  bool present = false;
  std::uint32_t first_row = 0;
  std::uint32_t first_column = 0;
  std::uint32_t last_row = 0;
  std::uint32_t last_column = 0;
};

// One cell object (`formula`, `value`, `valueType`); `cell` is the A1 text used in messages.
Result<XlsxEditValue> parse_edit_cell_value(const json::Value& cell, std::string_view cell_text);

// One element of an appendRows row or appendColumns column: an object without `address` is a
// cell object, any other value stands for `value` with automatic typing.
Result<XlsxEditValue> parse_compact_appended_cell(const json::Value& element, std::string_view cell_text);

// 1 to 200 distinct A1 range strings, each spanning more than one cell.
Result<std::vector<CellRange>> parse_edit_merge_ranges(const json::Value& value, std::string_view sheet_name,
                                                       std::string_view key);

// The bounding box of the worksheet's cells and the cells already planned for it.
UsedRange edited_used_range(const std::vector<XlsxWorksheet>& worksheets, const WorksheetEditPlan& plan);

// Applies the `sheets` groups (1 to 20, checked by the caller) to the worksheets of the opened
// workbook; the plans in ascending worksheet order. `cancelled` is polled before every group,
// cell object and appended row or column ("AI generation cancelled").
Result<std::vector<WorksheetEditPlan>> edit_xlsx_sheets(const std::vector<XlsxWorksheet>& worksheets,
                                                        const json::Value& sheets,
                                                        const std::function<bool()>& cancelled);

std::uint64_t count_formula_cell_edits(const std::vector<WorksheetEditPlan>& plans);

}  // namespace mirel::xlsx
