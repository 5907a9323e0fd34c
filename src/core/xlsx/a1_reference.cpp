#include "core/xlsx/a1_reference.h"

#include <string>

#include "base/utf.h"

namespace mirel::xlsx {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint32_t> column_number_from_letters(std::string_view letters) {
  if (letters.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : letters) {
    if (!is_ascii_letter(c)) return std::nullopt;
    const unsigned digit = static_cast<unsigned>((c | 0x20) - 'a') + 1;
    number = number * 26 + digit;
    if (number > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

Result<CellPosition> parse_cell_reference(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  std::string compact;
  compact.reserve(trimmed.size());
  for (char c : trimmed)
    if (c != '$') compact.push_back(c);
  std::size_t letters_end = 0;
  while (letters_end < compact.size() && is_ascii_letter(compact[letters_end])) ++letters_end;
  if (letters_end == 0 || letters_end == compact.size()) return fail("invalid cell reference");
  std::uint64_t row = 0;
  for (std::size_t i = letters_end; i < compact.size(); ++i) {
    if (!is_ascii_digit(compact[i])) return fail("invalid cell reference");
    row = row * 10 + static_cast<unsigned>(compact[i] - '0');
    if (row > UINT32_MAX) return fail("invalid cell reference");
  }
  const auto column = column_number_from_letters(std::string_view(compact).substr(0, letters_end));
  if (!column || row == 0) return fail("invalid cell reference");
  return CellPosition{*column - 1, static_cast<std::uint32_t>(row - 1)};
}

void append_column_letters(std::uint32_t column_index, std::string& out) {
  char letters[8];
  int count = 0;
  std::uint64_t n = static_cast<std::uint64_t>(column_index) + 1;
  while (n > 0) {
    letters[count++] = static_cast<char>('A' + (n - 1) % 26);
    n = (n - 1) / 26;
  }
  while (count > 0) out.push_back(letters[--count]);
}

std::string column_letters(std::uint32_t column_index) {
  std::string out;
  append_column_letters(column_index, out);
  return out;
}

void append_cell_reference(std::uint32_t column, std::uint32_t row, std::string& out) {
  append_column_letters(column, out);
  out += std::to_string(static_cast<std::uint64_t>(row) + 1);
}

std::string cell_reference_text(CellPosition position) {
  std::string out;
  append_cell_reference(position.column, position.row, out);
  return out;
}

std::string format_a1_range(const CellRange& range) {
  std::string out;
  append_cell_reference(range.first_column, range.first_row, out);
  if (range.last_row != range.first_row || range.last_column != range.first_column) {
    out.push_back(':');
    append_cell_reference(range.last_column, range.last_row, out);
  }
  return out;
}

Result<CellRange> parse_a1_range(std::string_view text, std::string_view label) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  const std::string prefix(label);
  if (trimmed.empty() || trimmed.find('!') != std::string_view::npos)
    return fail(prefix + " must be an A1 range without a worksheet prefix");
  const std::size_t colon = trimmed.find(':');
  const auto start = parse_cell_reference(trimmed.substr(0, colon));
  if (!start) return fail(prefix + " is not a valid A1 range");
  CellPosition end = *start;
  bool third_part = false;
  if (colon != std::string_view::npos) {
    const std::string_view rest = trimmed.substr(colon + 1);
    const std::size_t second = rest.find(':');
    const auto parsed_end = parse_cell_reference(rest.substr(0, second));
    if (!parsed_end) return fail(prefix + " is not a valid A1 range");
    end = *parsed_end;
    third_part = second != std::string_view::npos;
  }
  if (start->column > kMaxColumnIndex || start->row > kMaxRowIndex || third_part || end.row < start->row ||
      end.column < start->column || end.row > kMaxRowIndex || end.column > kMaxColumnIndex)
    return fail(prefix + " is outside the valid XLSX grid");
  return CellRange{start->row, start->column, end.row, end.column};
}

}  // namespace mirel::xlsx
