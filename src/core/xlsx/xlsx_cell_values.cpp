#include "core/xlsx/xlsx_cell_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/civil_date.h"
#include "base/utf.h"
#include "core/xlsx/a1_reference.h"

namespace mirel::xlsx {
namespace {

bool is_builtin_date_format(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool is_date_cell(const XlsxWorkbook& workbook, const XlsxCell& cell) {
  if (!cell.style_index || !workbook.styles) return false;
  const auto& formats = workbook.styles->cell_format_number_formats;
  if (*cell.style_index >= formats.size()) return false;
  const std::uint32_t id = formats[*cell.style_index];
  if (is_builtin_date_format(id)) return true;
  const auto custom = workbook.styles->custom_number_formats.find(id);
  return custom != workbook.styles->custom_number_formats.end() && is_date_format_code(custom->second);
}

// Serial day n of the 1900 system (n >= 1); 60 is the 1900-02-29 that spreadsheets keep.
std::optional<CivilDate> day_of_1900_serial(std::int64_t n) {
  if (n < 1) return std::nullopt;
  if (n == 60) return CivilDate{1900, 2, 29};
  return civil_from_days(days_from_civil(1900, 1, 1) + (n <= 59 ? n - 1 : n - 2));
}

// Serials beyond this (far past year 9999) are shown as plain numbers.
constexpr double kMaxSerial = 1e8;

const std::string& shared_string(const XlsxWorkbook& workbook, std::uint32_t index) {
  static const std::string empty;
  return index < workbook.shared_strings.size() ? workbook.shared_strings[index] : empty;
}

}  // namespace

bool is_date_format_code(std::string_view code) {
  bool in_quotes = false;
  bool in_brackets = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (in_quotes) {
      if (c == '"') in_quotes = false;
      continue;
    }
    if (in_brackets) {
      if (c == ']') in_brackets = false;
      continue;
    }
    switch (c) {
      case '"': in_quotes = true; break;
      case '[': in_brackets = true; break;
      case '\\': ++i; break;
      case 'd': case 'D': case 'h': case 'H': case 'm': case 'M': case 's': case 'S': case 'y': case 'Y':
        return true;
      case 'a': case 'A':
        if (i + 1 < code.size() && (code[i + 1] == 'm' || code[i + 1] == 'M')) return true;
        break;
      default: break;
    }
  }
  return false;
}

std::optional<XlsxDateTime> date_time_from_serial(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial >= kMaxSerial || serial <= -kMaxSerial) return std::nullopt;
  std::int64_t day = static_cast<std::int64_t>(std::trunc(serial));
  const double fraction = serial - std::trunc(serial);
  std::int64_t milliseconds = std::llround(fraction * 86400000.0);
  if (date1904 && serial < 0) return std::nullopt;
  if (!date1904 && day < 1) return std::nullopt;
  if (milliseconds >= 86400000) {
    milliseconds -= 86400000;
    ++day;
  }
  const std::optional<CivilDate> date =
      date1904 ? std::optional<CivilDate>(civil_from_days(days_from_civil(1904, 1, 1) + day)) : day_of_1900_serial(day);
  if (!date) return std::nullopt;
  XlsxDateTime value;
  value.year = static_cast<std::int32_t>(date->year);
  value.month = static_cast<std::uint8_t>(date->month);
  value.day = static_cast<std::uint8_t>(date->day);
  value.hour = static_cast<std::uint8_t>(milliseconds / 3600000);
  value.minute = static_cast<std::uint8_t>(milliseconds % 3600000 / 60000);
  value.second = static_cast<std::uint8_t>(milliseconds % 60000 / 1000);
  value.millisecond = static_cast<std::uint16_t>(milliseconds % 1000);
  return value;
}

std::string format_xlsx_date_time(const XlsxDateTime& value) {
  char buffer[48];
  if (value.hour == 0 && value.minute == 0 && value.second == 0 && value.millisecond == 0)
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", value.year, value.month, value.day);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02u:%02u:%02u", value.year, value.month, value.day,
                  value.hour, value.minute, value.second);
  return buffer;
}

std::string format_xlsx_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string render_xlsx_cell_text(const XlsxWorkbook& workbook, const XlsxCell& cell) {
  switch (cell.kind) {
    case XlsxCellKind::empty: return {};
    case XlsxCellKind::number:
      if (is_date_cell(workbook, cell))
        if (auto date = date_time_from_serial(cell.number, workbook.date1904)) return format_xlsx_date_time(*date);
      return format_xlsx_number(cell.number);
    case XlsxCellKind::inline_string:
    case XlsxCellKind::error: return cell.text;
    case XlsxCellKind::shared_string: return shared_string(workbook, cell.shared_index);
    case XlsxCellKind::boolean: return cell.boolean ? "true" : "false";
    case XlsxCellKind::date: return format_xlsx_date_time(cell.date);
  }
  return {};
}

RenderedCell render_xlsx_cell_value(const XlsxWorkbook& workbook, const XlsxCell& cell) {
  RenderedCell out;
  switch (cell.kind) {
    case XlsxCellKind::empty: out.type = "empty"; break;
    case XlsxCellKind::number:
      if (is_date_cell(workbook, cell))
        if (auto date = date_time_from_serial(cell.number, workbook.date1904)) {
          out.type = "date";
          out.text = format_xlsx_date_time(*date);
          out.value = out.text;
          break;
        }
      out.type = "number";
      out.text = format_xlsx_number(cell.number);
      out.value = std::isfinite(cell.number) ? json::Value(cell.number) : json::Value(out.text);
      break;
    case XlsxCellKind::inline_string:
    case XlsxCellKind::shared_string:
      out.type = "string";
      out.text = render_xlsx_cell_text(workbook, cell);
      out.value = out.text;
      break;
    case XlsxCellKind::boolean:
      out.type = "boolean";
      out.text = cell.boolean ? "true" : "false";
      out.value = cell.boolean;
      break;
    case XlsxCellKind::error:
      out.type = "error";
      out.text = cell.text;
      out.value = out.text;
      break;
    case XlsxCellKind::date:
      out.type = "date";
      out.text = format_xlsx_date_time(cell.date);
      out.value = out.text;
      break;
  }
  return out;
}

CellRecord build_xlsx_cell_record(const XlsxWorkbook& workbook, const XlsxCell& cell, bool include_formulas,
                                  std::size_t budget) {
  RenderedCell rendered = render_xlsx_cell_value(workbook, cell);
  CellRecord out;
  bool value_truncated = false;
  const std::size_t value_limit = std::min(budget, kMaxCellFieldChars);
  if (rendered.value.is_string()) {
    const std::string& text = rendered.value.get_ref<const std::string&>();
    const std::string_view kept = take_scalars(text, value_limit);
    value_truncated = kept.size() < text.size();
    out.counted_chars = count_scalars(kept);
    if (value_truncated) rendered.value = std::string(kept);
  }
  json::Value formula;
  bool formula_truncated = false;
  if (include_formulas && cell.formula) {
    const std::size_t remaining = budget > out.counted_chars ? budget - out.counted_chars : 0;
    const std::size_t formula_limit = std::min(std::max<std::size_t>(remaining, 1), kMaxCellFieldChars);
    const std::string_view kept = take_scalars(*cell.formula, formula_limit);
    formula_truncated = kept.size() < cell.formula->size();
    out.counted_chars += count_scalars(kept);
    formula = std::string(kept);
  }
  json::Value record = json::Value::object();
  record["address"] = cell_reference_text({cell.column, cell.row});
  record["column"] = static_cast<std::uint64_t>(cell.column) + 1;
  record["formula"] = std::move(formula);
  record["formulaTruncated"] = formula_truncated;
  record["row"] = static_cast<std::uint64_t>(cell.row) + 1;
  record["styleIndex"] = cell.style_index ? json::Value(static_cast<std::uint64_t>(*cell.style_index)) : json::Value();
  record["type"] = rendered.type;
  record["value"] = std::move(rendered.value);
  record["valueTruncated"] = value_truncated;
  out.record = std::move(record);
  out.truncated = value_truncated || formula_truncated;
  return out;
}

json::Value summarize_xlsx_sheets(const XlsxWorkbook& workbook) {
  json::Value sheets = json::Value::array();
  for (std::size_t i = 0; i < workbook.worksheets.size(); ++i) {
    const XlsxWorksheet& sheet = workbook.worksheets[i];
    std::uint64_t cells = 0;
    std::uint64_t formulas = 0;
    for (const XlsxRow& row : sheet.rows) {
      cells += row.cells.size();
      for (const XlsxCell& cell : row.cells)
        if (cell.formula) ++formulas;
    }
    json::Value summary = json::Value::object();
    summary["cellCount"] = cells;
    summary["dimension"] = sheet.dimension ? json::Value(*sheet.dimension) : json::Value();
    summary["formulaCellCount"] = formulas;
    summary["index"] = static_cast<std::uint64_t>(i) + 1;
    summary["mergedCellCount"] = static_cast<std::uint64_t>(sheet.merged_ranges.size());
    summary["name"] = sheet.name;
    summary["rowCount"] = static_cast<std::uint64_t>(sheet.rows.size());
    summary["state"] = i < workbook.sheet_entries.size() ? workbook.sheet_entries[i].state : std::string("visible");
    sheets.push_back(std::move(summary));
  }
  return sheets;
}

}  // namespace mirel::xlsx
