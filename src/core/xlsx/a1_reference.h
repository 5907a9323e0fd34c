#pragma once
// A1 cell references and ranges of the XLSX grid (columns A..XFD, rows 1..1048576).
// Positions are 0-based: column 0 is A, row 0 is row 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::xlsx {

inline constexpr std::uint32_t kMaxColumnIndex = 16383;   // XFD
inline constexpr std::uint32_t kMaxRowIndex = 1048575;    // row 1048576

struct CellPosition {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// Inclusive bounds.
struct CellRange {
  std::uint32_t first_row = 0;
  std::uint32_t first_column = 0;
  std::uint32_t last_row = 0;
  std::uint32_t last_column = 0;
  friend bool operator==(const CellRange&, const CellRange&) = default;

  bool contains(std::uint32_t row, std::uint32_t column) const {
    return row >= first_row && row <= last_row && column >= first_column && column <= last_column;
  }
  bool overlaps(const CellRange& other) const {
    return last_row >= other.first_row && other.last_row >= first_row && last_column >= other.first_column &&
           other.last_column >= first_column;
  }
};

// Trims, drops every `$`, then letters (either case) followed by a row number of at least 1.
// Grid limits are not checked. Error: "invalid cell reference".
Result<CellPosition> parse_cell_reference(std::string_view text);

// Column letters (bijective base 26, either case) to a 1-based column number; none on an
// empty text, a non-letter or 32-bit overflow.
std::optional<std::uint32_t> column_number_from_letters(std::string_view letters);

// Column index 0 -> "A", 25 -> "Z", 26 -> "AA", 16383 -> "XFD".
std::string column_letters(std::uint32_t column_index);
void append_column_letters(std::uint32_t column_index, std::string& out);

// "AB5" for column 27, row 4.
std::string cell_reference_text(CellPosition position);
void append_cell_reference(std::uint32_t column, std::uint32_t row, std::string& out);

// "B2" for a one-cell range, else "B2:D10".
std::string format_a1_range(const CellRange& range);

// An A1 cell or range without a sheet prefix, checked against the grid. Errors, each beginning
// with `label`: "<label> must be an A1 range without a worksheet prefix",
// "<label> is not a valid A1 range", "<label> is outside the valid XLSX grid".
Result<CellRange> parse_a1_range(std::string_view text, std::string_view label);

}  // namespace mirel::xlsx
