#pragma once
// The workbook description of create_xlsx: sheets, cells, values, dates and formulas checked
// in a fixed order with the tool's error texts, and turned into a workbook model that the
// writer serialises. Nothing is written here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"
#include "core/xlsx/worksheet_style.h"

namespace mirel::xlsx {

inline constexpr std::size_t kMaxCreatedSheets = 20;
inline constexpr std::size_t kMaxCreatedCells = 20000;

enum class BuiltValueKind : std::uint8_t { empty, text, number, boolean, formula };

struct BuiltCell {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  BuiltValueKind kind = BuiltValueKind::empty;
  std::string text;  // text, or the formula without "="
  double number = 0;
  bool boolean = false;
  std::optional<CellStyleSpec> style;  // none: written without a cell style
};

struct BuiltSheet {
  std::string name;
  std::vector<BuiltCell> cells;
  SheetLayout layout;
};

struct WorkbookBuild {
  std::vector<BuiltSheet> sheets;
  std::vector<std::string> sheet_names;
  std::uint64_t cell_count = 0;
  std::uint64_t formula_cell_count = 0;
};

// Checks and converts the `sheets` array (already known to hold 1 to 20 entries); `cancelled`
// is polled before every sheet and every cell ("AI generation cancelled").
Result<WorkbookBuild> write_xlsx_worksheet(const json::Value& sheets, const std::function<bool()>& cancelled);

// At most 32,767 characters; no control character other than tab, line feed and carriage return.
Status validate_cell_text(std::string_view text, std::string_view cell);

// "Workspace tool argument `<key>` must be <kind>".
std::string argument_type_error(std::string_view key, std::string_view kind);

// At most 2,000 characters and no control character: "<tool> formula in <cell> exceeds 2000
// characters", "<tool> formula in <cell> contains control characters".
Status validate_cell_formula(std::string_view formula, std::string_view cell, std::string_view tool);

// The date serial of "YYYY-MM-DD[(T| )HH:MM[:SS[.fff]]]" in the 1900 system; `datetime`
// requires the time.
Result<double> parse_date_serial(std::string_view text, bool datetime);

}  // namespace mirel::xlsx
