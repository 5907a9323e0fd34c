#include "core/xlsx/worksheet_spec.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "base/ascii.h"
#include "base/civil_date.h"
#include "base/utf.h"
#include "core/xlsx/a1_reference.h"
#include "core/xlsx/xlsx_cell_values.h"

namespace mirel::xlsx {
namespace {

constexpr std::size_t kMaxSheetNameChars = 31;
constexpr std::size_t kMaxTextChars = 32767;
constexpr std::size_t kMaxFormulaChars = 2000;

std::string type_error(std::string_view key, std::string_view kind) { return argument_type_error(key, kind); }

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Calls `visit` with each scalar value of valid UTF-8 text.
template <typename Visit>
bool any_scalar(std::string_view text, Visit visit) {
  for (char16_t unit : utf8_to_utf16(text))
    if (visit(static_cast<char32_t>(unit))) return true;
  return false;
}

template <typename T>
std::optional<T> parse_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_time_field(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return parse_digits<std::uint32_t>(text);
}

// Seconds since midnight of "HH:MM" or "HH:MM:SS[.fff]" (fractions ignored).
Result<std::uint32_t> parse_time_of_day(std::string_view text) {
  const std::string_view time = trim_unicode_whitespace(text);
  if ((!time.empty() && time.back() == 'Z') || time.find('+') != std::string_view::npos ||
      time.find('-') != std::string_view::npos)
    return fail("create_xlsx datetime values must not include a timezone");
  const std::size_t first = time.find(':');
  if (first == std::string_view::npos) return fail("create_xlsx time value is invalid");
  const std::size_t second_colon = time.find(':', first + 1);
  const auto hour = parse_time_field(time.substr(0, first));
  const auto minute = parse_time_field(time.substr(first + 1, second_colon == std::string_view::npos
                                                                   ? std::string_view::npos
                                                                   : second_colon - first - 1));
  std::optional<std::uint32_t> second = 0;
  bool third_colon = false;
  if (second_colon != std::string_view::npos) {
    std::string_view rest = time.substr(second_colon + 1);
    const std::size_t third = rest.find(':');
    third_colon = third != std::string_view::npos;
    rest = rest.substr(0, third);
    rest = rest.substr(0, rest.find('.'));
    second = parse_time_field(rest);
  }
  if (!hour || !minute || !second) return fail("create_xlsx time value is invalid");
  if (third_colon) return fail("create_xlsx time values must use HH:MM or HH:MM:SS");
  if (*hour >= 24 || *minute >= 60 || *second >= 60) return fail("create_xlsx time value is invalid");
  return *hour * 3600 + *minute * 60 + *second;
}

struct SheetContext {
  std::string name;
  std::optional<std::uint32_t> header_row;
  bool auto_fit = true;
  std::unordered_set<std::string> addresses;
  ColumnTextWidths widths;
};

Result<BuiltCell> build_cell(const json::Value& entry, SheetContext& sheet, WorkbookBuild& build) {
  const std::string prefix = "create_xlsx worksheet " + sheet.name;
  if (!entry.is_object()) return fail(prefix + " cells must be objects");
  const auto address_member = entry.find("address");
  if (address_member == entry.end() || address_member->is_null()) return fail(prefix + " cell requires address");
  if (!address_member->is_string()) return fail(type_error("address", "a string"));
  const std::string& address = address_member->get_ref<const std::string&>();
  const auto position = parse_cell_reference(address);
  if (!position) return fail("create_xlsx cell address is invalid: " + address);
  if (position->column > kMaxColumnIndex || position->row > kMaxRowIndex)
    return fail("create_xlsx cell address is outside the grid: " + address);
  const std::string cell_name = cell_reference_text(*position);
  if (!sheet.addresses.insert(cell_name).second) return fail(prefix + " contains duplicate cell " + cell_name);

  std::optional<std::string> formula;
  if (const auto member = entry.find("formula"); member != entry.end() && !member->is_null()) {
    if (!member->is_string()) return fail(type_error("formula", "a string"));
    std::string_view text = trim_unicode_whitespace(member->get_ref<const std::string&>());
    while (!text.empty() && text.front() == '=') text.remove_prefix(1);
    text = trim_unicode_whitespace(text);
    if (!text.empty()) formula = std::string(text);
  }
  const auto value = entry.find("value");
  if ((value != entry.end()) == formula.has_value())
    return fail("create_xlsx cell " + cell_name + " requires exactly one of value or formula");

  BuiltCell cell;
  cell.row = position->row;
  cell.column = position->column;
  std::string display;
  std::optional<NumberFormat> value_format;
  if (formula) {
    MIREL_TRY(validate_cell_formula(*formula, cell_name, "create_xlsx"));
    cell.kind = BuiltValueKind::formula;
    cell.text = *formula;
    display = *formula;
  } else {
    std::string value_type = "auto";
    if (const auto member = entry.find("valueType"); member != entry.end() && !member->is_null()) {
      if (!member->is_string()) return fail(type_error("valueType", "a string"));
      value_type = ascii_lowercase(member->get_ref<const std::string&>());
    }
    const std::string cell_prefix = "create_xlsx cell " + cell_name;
    auto set_text = [&](const std::string& text) -> Status {
      MIREL_TRY(validate_cell_text(text, cell_name));
      cell.kind = BuiltValueKind::text;
      cell.text = text;
      display = text;
      return {};
    };
    auto set_number = [&](double number) {
      cell.kind = BuiltValueKind::number;
      cell.number = number;
      display = format_xlsx_number(number);
    };
    auto set_boolean = [&](bool flag) {
      cell.kind = BuiltValueKind::boolean;
      cell.boolean = flag;
      display = flag ? "true" : "false";
    };
    const bool finite_number = value->is_number() && std::isfinite(value->get<double>());
    if (value_type == "auto") {
      if (value->is_null()) {
        cell.kind = BuiltValueKind::empty;
      } else if (value->is_boolean()) {
        set_boolean(value->get<bool>());
      } else if (value->is_number()) {
        if (!finite_number) return fail(cell_prefix + " is not a finite number");
        set_number(value->get<double>());
      } else if (value->is_string()) {
        MIREL_TRY(set_text(value->get_ref<const std::string&>()));
      } else {
        return fail(cell_prefix + " value must be null, string, number, or boolean");
      }
    } else if (value_type == "string") {
      if (!value->is_string()) return fail(cell_prefix + " requires a string value");
      MIREL_TRY(set_text(value->get_ref<const std::string&>()));
    } else if (value_type == "number") {
      if (!finite_number) return fail(cell_prefix + " requires a finite number");
      set_number(value->get<double>());
    } else if (value_type == "boolean") {
      if (!value->is_boolean()) return fail(cell_prefix + " requires a boolean value");
      set_boolean(value->get<bool>());
    } else if (value_type == "date" || value_type == "datetime") {
      if (!value->is_string()) return fail(cell_prefix + " requires an ISO date string");
      const bool datetime = value_type == "datetime";
      auto serial = parse_date_serial(value->get_ref<const std::string&>(), datetime);
      if (!serial) return serial.failure();
      cell.kind = BuiltValueKind::number;
      cell.number = *serial;
      display = value->get_ref<const std::string&>();
      value_format = datetime ? NumberFormat::datetime : NumberFormat::date;
    } else {
      return fail(cell_prefix + " valueType must be auto, string, number, boolean, date, or datetime");
    }
  }
  auto style = resolve_cell_style(entry, cell.row, sheet.header_row, value_format);
  if (!style) return style.failure();
  cell.style = std::move(*style);
  if (sheet.auto_fit) measure_cell_width(sheet.widths, cell.column, display);
  if (cell.kind == BuiltValueKind::formula) ++build.formula_cell_count;
  return cell;
}

Status check_sheet_name(const std::string& name) {
  const std::size_t length = count_scalars(name);
  if (length == 0 || length > kMaxSheetNameChars)
    return fail("create_xlsx worksheet names must contain 1 to 31 characters");
  const bool invalid = any_scalar(name, [](char32_t c) {
    return is_control(c) || c == '*' || c == '/' || c == ':' || c == '?' || c == '[' || c == '\\' || c == ']';
  });
  if (invalid) return fail("create_xlsx worksheet name contains invalid characters: " + name);
  if (name.front() == '\'' || name.back() == '\'')
    return fail("create_xlsx worksheet names must not start or end with an apostrophe");
  return {};
}

}  // namespace

Status validate_cell_text(std::string_view text, std::string_view cell) {
  if (count_scalars(text) > kMaxTextChars)
    return fail("create_xlsx cell " + std::string(cell) + " text exceeds the Excel limit of " +
                std::to_string(kMaxTextChars) + " characters");
  if (any_scalar(text, [](char32_t c) { return is_control(c) && c != '\t' && c != '\n' && c != '\r'; }))
    return fail("create_xlsx cell " + std::string(cell) + " text contains unsupported control characters");
  return {};
}

Result<double> parse_date_serial(std::string_view text, bool datetime) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  std::size_t split = trimmed.find('T');
  if (split == std::string_view::npos) split = trimmed.find(' ');
  if (split == std::string_view::npos && datetime) return fail("create_xlsx datetime values must include a time");
  const std::string_view date = trimmed.substr(0, split);
  const std::size_t first = date.find('-');
  const std::size_t second = first == std::string_view::npos ? first : date.find('-', first + 1);
  const bool three_parts = second != std::string_view::npos && date.find('-', second + 1) == std::string_view::npos;
  std::optional<std::int32_t> year;
  std::optional<std::uint32_t> month, day;
  if (three_parts) {
    year = parse_digits<std::int32_t>(date.substr(0, first));
    month = parse_digits<std::uint32_t>(date.substr(first + 1, second - first - 1));
    day = parse_digits<std::uint32_t>(date.substr(second + 1));
  }
  if (!year || !month || !day) return fail("create_xlsx date values must use YYYY-MM-DD");
  if (*year < 1900 || *year > 9999 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
    return fail("create_xlsx date value is outside the supported calendar");
  if (*year == 1900 && *month <= 2) return fail("create_xlsx dates before 1900-03-01 are not supported");
  auto seconds = parse_time_of_day(split == std::string_view::npos ? "00:00:00" : trimmed.substr(split + 1));
  if (!seconds) return seconds.failure();
  return static_cast<double>(days_from_civil(*year, *month, *day) + 25569) + static_cast<double>(*seconds) / 86400.0;
}

Result<WorkbookBuild> write_xlsx_worksheet(const json::Value& sheets, const std::function<bool()>& cancelled) {
  WorkbookBuild build;
  std::unordered_set<std::string> names_seen;
  std::size_t total_cells = 0;
  std::size_t sheet_number = 0;
  for (const json::Value& entry : sheets) {
    ++sheet_number;
    if (cancelled && cancelled()) return fail("AI generation cancelled");
    if (!entry.is_object()) return fail("create_xlsx sheet entries must be JSON objects");
    const auto name_member = entry.find("name");
    if (name_member == entry.end() || name_member->is_null())
      return fail("create_xlsx sheet " + std::to_string(sheet_number) + " requires a name");
    if (!name_member->is_string()) return fail(type_error("name", "a string"));
    SheetContext sheet;
    sheet.name = std::string(trim_unicode_whitespace(name_member->get_ref<const std::string&>()));
    MIREL_TRY(check_sheet_name(sheet.name));
    if (!names_seen.insert(unicode_lowercase(sheet.name)).second)
      return fail("create_xlsx worksheet name is duplicated: " + sheet.name);

    if (const auto member = entry.find("headerRow"); member != entry.end() && !member->is_null()) {
      const bool non_negative_integer =
          member->is_number_unsigned() || (member->is_number_integer() && member->get<std::int64_t>() >= 0);
      if (!non_negative_integer) return fail(type_error("headerRow", "a positive integer"));
      const std::uint64_t row = member->get<std::uint64_t>();
      if (row < 1 || row > kMaxRowIndex + 1) return fail("create_xlsx headerRow must be between 1 and 1048576");
      sheet.header_row = static_cast<std::uint32_t>(row);
    }
    if (const auto member = entry.find("autoFitColumns"); member != entry.end() && !member->is_null()) {
      if (!member->is_boolean()) return fail(type_error("autoFitColumns", "a boolean"));
      sheet.auto_fit = member->get<bool>();
    }
    const std::string prefix = "create_xlsx worksheet " + sheet.name;
    const auto cells = entry.find("cells");
    if (cells == entry.end() || !cells->is_array()) return fail(prefix + " requires a cells array");
    if (cells->empty()) return fail(prefix + " cells cannot be empty");
    total_cells += cells->size();
    if (total_cells > kMaxCreatedCells)
      return fail("create_xlsx supports at most " + std::to_string(kMaxCreatedCells) + " cells per workbook");

    BuiltSheet built;
    built.name = sheet.name;
    built.cells.reserve(cells->size());
    for (const json::Value& cell_entry : *cells) {
      if (cancelled && cancelled()) return fail("AI generation cancelled");
      auto cell = build_cell(cell_entry, sheet, build);
      if (!cell) return cell.failure();
      built.cells.push_back(std::move(*cell));
    }
    auto layout = resolve_sheet_layout(entry, sheet.name, sheet.widths, sheet.auto_fit);
    if (!layout) return layout.failure();
    built.layout = std::move(*layout);
    build.sheets.push_back(std::move(built));
    build.sheet_names.push_back(sheet.name);
  }
  build.cell_count = total_cells;
  return build;
}

std::string argument_type_error(std::string_view key, std::string_view kind) {
  return "Workspace tool argument `" + std::string(key) + "` must be " + std::string(kind);
}

Status validate_cell_formula(std::string_view formula, std::string_view cell, std::string_view tool) {
  const std::string prefix = std::string(tool) + " formula in " + std::string(cell);
  if (count_scalars(formula) > kMaxFormulaChars)
    return fail(prefix + " exceeds " + std::to_string(kMaxFormulaChars) + " characters");
  if (any_scalar(formula, is_control)) return fail(prefix + " contains control characters");
  return {};
}

}  // namespace mirel::xlsx
