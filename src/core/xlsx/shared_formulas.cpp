#include "core/xlsx/shared_formulas.h"

#include <unordered_map>

#include "core/xlsx/a1_reference.h"

namespace mirel::xlsx {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

struct Reference {
  bool column_anchored = false;
  bool row_anchored = false;
  std::int64_t column = 0;  // 0-based
  std::int64_t row = 0;     // 0-based
  std::size_t end = 0;      // index after the digits
};

// A reference starting at `i`: optional "$", letters, optional "$", digits, inside the grid and
// not glued to a name, a function call or a sheet prefix.
std::optional<Reference> reference_at(std::string_view text, std::size_t i) {
  if (i > 0) {
    const char before = text[i - 1];
    if (is_alnum(before) || before == '$' || before == '.' || before == ']' || before == '_') return std::nullopt;
  }
  Reference ref;
  std::size_t j = i;
  if (text[j] == '$') {
    ref.column_anchored = true;
    ++j;
  }
  std::int64_t column = 0;
  const std::size_t letters_start = j;
  while (j < text.size() && is_letter(text[j])) {
    if (column <= kMaxColumnIndex + 1) column = column * 26 + ((text[j] | 0x20) - 'a' + 1);
    ++j;
  }
  if (j == letters_start || column < 1 || column > kMaxColumnIndex + 1) return std::nullopt;
  if (j < text.size() && text[j] == '$') {
    ref.row_anchored = true;
    ++j;
  }
  std::int64_t row = 0;
  const std::size_t digits_start = j;
  while (j < text.size() && is_digit(text[j])) {
    if (row <= kMaxRowIndex + 1) row = row * 10 + (text[j] - '0');
    ++j;
  }
  if (j == digits_start || row < 1 || row > kMaxRowIndex + 1) return std::nullopt;
  if (j < text.size()) {
    const char after = text[j];
    if (is_alnum(after) || after == '!' || after == '(' || after == '.' || after == '[' || after == '_')
      return std::nullopt;
  }
  ref.column = column - 1;
  ref.row = row - 1;
  ref.end = j;
  return ref;
}

}  // namespace

std::optional<std::string> shift_formula_references(std::string_view formula, std::int64_t row_offset,
                                                    std::int64_t column_offset) {
  std::string out;
  out.reserve(formula.size() + 16);
  bool in_string = false;
  bool in_quoted_name = false;
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"' && !in_quoted_name) {
      out.push_back(c);
      if (in_string && i + 1 < formula.size() && formula[i + 1] == '"') {
        out.push_back('"');
        i += 2;
        continue;
      }
      in_string = !in_string;
      ++i;
      continue;
    }
    if (c == '\'' && !in_string) {
      out.push_back(c);
      if (in_quoted_name && i + 1 < formula.size() && formula[i + 1] == '\'') {
        out.push_back('\'');
        i += 2;
        continue;
      }
      in_quoted_name = !in_quoted_name;
      ++i;
      continue;
    }
    if (!in_string && !in_quoted_name && (c == '$' || is_letter(c))) {
      if (auto ref = reference_at(formula, i)) {
        const std::int64_t column = ref->column_anchored ? ref->column : ref->column + column_offset;
        const std::int64_t row = ref->row_anchored ? ref->row : ref->row + row_offset;
        if (column < 0 || column > kMaxColumnIndex || row < 0 || row > kMaxRowIndex) return std::nullopt;
        if (ref->column_anchored) out.push_back('$');
        append_column_letters(static_cast<std::uint32_t>(column), out);
        if (ref->row_anchored) out.push_back('$');
        out += std::to_string(row + 1);
        i = ref->end;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

void expand_shared_formulas(XlsxWorkbook& workbook) {
  for (XlsxWorksheet& sheet : workbook.worksheets) {
    std::vector<SharedFormulaCell> records = std::move(sheet.shared_formula_cells);
    sheet.shared_formula_cells.clear();
    std::unordered_map<std::uint32_t, const SharedFormulaCell*> masters;
    for (const SharedFormulaCell& record : records)
      if (!record.text.empty()) masters[record.index] = &record;
    for (const SharedFormulaCell& record : records) {
      if (!record.text.empty() || record.row_slot >= sheet.rows.size()) continue;
      auto& cells = sheet.rows[record.row_slot].cells;
      if (record.cell_slot >= cells.size() || cells[record.cell_slot].formula) continue;
      const auto master = masters.find(record.index);
      if (master == masters.end()) continue;
      auto shifted = shift_formula_references(
          master->second->text, static_cast<std::int64_t>(record.row) - master->second->row,
          static_cast<std::int64_t>(record.column) - master->second->column);
      if (shifted) cells[record.cell_slot].formula = std::move(*shifted);
    }
  }
}

}  // namespace mirel::xlsx
