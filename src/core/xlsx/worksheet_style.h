#pragma once
// The look of a created worksheet: cell styles (presets, style objects, the header-row style,
// date formats), merged ranges and column widths, given or estimated from the cell texts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"
#include "core/xlsx/a1_reference.h"

namespace mirel::xlsx {

enum class NumberFormat : std::uint8_t { general, integer, decimal2, currency, percent, percent2, date, datetime };
enum class HorizontalAlign : std::uint8_t { left, center, right };

// The built-in SpreadsheetML number format id written for each format.
std::uint8_t number_format_id(NumberFormat format);

struct CellStyleSpec {
  std::optional<std::string> font_color;        // RRGGBB, upper case
  std::optional<std::string> font_name;
  std::optional<std::string> background_color;  // RRGGBB of a solid fill
  std::optional<float> font_size;
  bool bold = false;
  bool italic = false;
  bool wrap_text = false;
  std::optional<HorizontalAlign> horizontal_align;
  NumberFormat number_format = NumberFormat::general;
  friend bool operator==(const CellStyleSpec&, const CellStyleSpec&) = default;
};

// The style of one cell, or none when nothing styled it (written without a cell style).
// `header_row` is 1-based; `value_format` is date or datetime for date cells.
Result<std::optional<CellStyleSpec>> resolve_cell_style(const json::Value& cell, std::uint32_t row_index,
                                                        std::optional<std::uint32_t> header_row,
                                                        std::optional<NumberFormat> value_format);

// Largest estimated text width per column index, in character units.
using ColumnTextWidths = std::map<std::uint32_t, std::uint32_t>;

// Counts 1 per ASCII and 2 per other character on the longest line, capped at 40, at least 1.
void measure_cell_width(ColumnTextWidths& widths, std::uint32_t column, std::string_view display_text);

struct SheetLayout {
  std::vector<CellRange> merges;
  std::map<std::uint32_t, double> column_widths;
};

// Reads the sheet's `merges` and `columnWidths` and adds the estimated widths (when
// `auto_fit`), with the create_xlsx error texts.
Result<SheetLayout> resolve_sheet_layout(const json::Value& sheet, std::string_view sheet_name,
                                         const ColumnTextWidths& measured, bool auto_fit);

}  // namespace mirel::xlsx
