#pragma once
// How cells of a read workbook become typed JSON values and plain text: date detection from
// number formats, date serials of the 1900 and 1904 systems, cell records with character
// budgets, and per-sheet summaries.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "core/xlsx/xlsx_workbook.h"

namespace mirel::xlsx {

inline constexpr std::size_t kMaxCellFieldChars = 2000;

struct RenderedCell {
  json::Value value;
  std::string type;  // "empty", "number", "string", "boolean", "error", "date"
  std::string text;
};

RenderedCell render_xlsx_cell_value(const XlsxWorkbook& workbook, const XlsxCell& cell);
// Only the plain text of the rendering (the search path, which needs no JSON).
std::string render_xlsx_cell_text(const XlsxWorkbook& workbook, const XlsxCell& cell);

struct CellRecord {
  json::Value record;
  std::size_t counted_chars = 0;
  bool truncated = false;
};

// `budget` is at least 1: strings and formulas are cut to min(budget, 2000) characters.
CellRecord build_xlsx_cell_record(const XlsxWorkbook& workbook, const XlsxCell& cell, bool include_formulas,
                                  std::size_t budget);

// One object per worksheet: cellCount, dimension, formulaCellCount, index, mergedCellCount,
// name, rowCount, state.
json::Value summarize_xlsx_sheets(const XlsxWorkbook& workbook);

// True when a custom number format code shows a date or time: a d, h, m, s or y, or "AM",
// outside quoted text, bracketed parts and backslash-escaped characters.
bool is_date_format_code(std::string_view code);

// A date serial as a calendar date and time, or none (before the epoch, out of range, not
// finite). The time of day comes from one rounded millisecond count; a value that rounds to
// 24:00 is 00:00 of the next day.
std::optional<XlsxDateTime> date_time_from_serial(double serial, bool date1904);

// "YYYY-MM-DD" at midnight, else "YYYY-MM-DD HH:MM:SS" (milliseconds are never shown).
std::string format_xlsx_date_time(const XlsxDateTime& value);

// The shortest text that reads back as the same value, without exponent: "1", "1.5", "0.1";
// "NaN", "inf" and "-inf" for values that are not finite.
std::string format_xlsx_number(double value);

}  // namespace mirel::xlsx
