#include "core/xlsx/worksheet_style.h"

#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::xlsx {
namespace {

constexpr std::size_t kMaxMerges = 200;
constexpr double kMaxColumnWidth = 255;
constexpr std::uint32_t kMaxMeasuredWidth = 40;

std::string type_error(std::string_view key, std::string_view kind) {
  return "Workspace tool argument `" + std::string(key) + "` must be " + std::string(kind);
}

bool is_null_or_absent(const json::Value& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null();
}

void apply_preset_row(CellStyleSpec& style, std::string_view preset) {
  if (preset == "plain") {
    style = CellStyleSpec();
  } else if (preset == "header") {
    style.bold = true;
    style.font_color = "FFFFFF";
    style.background_color = "1F4E78";
    style.font_name = "Microsoft YaHei";
    style.wrap_text = true;
    style.horizontal_align = HorizontalAlign::center;
  } else if (preset == "title") {
    style.bold = true;
    style.font_color = "17365D";
    style.font_name = "Microsoft YaHei";
    style.font_size = 16.0f;
  } else if (preset == "total") {
    style.bold = true;
    style.background_color = "D9EAF7";
  } else if (preset == "note") {
    style.italic = true;
    style.font_color = "666666";
    style.background_color = "F2F2F2";
    style.wrap_text = true;
  }
}

Status apply_preset(CellStyleSpec& style, std::string_view name) {
  const std::string preset = ascii_lowercase(name);
  if (preset != "plain" && preset != "header" && preset != "title" && preset != "total" && preset != "note")
    return fail("create_xlsx style preset must be plain, header, title, total, or note");
  apply_preset_row(style, preset);
  return {};
}

Result<std::string> normalize_color(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  while (!trimmed.empty() && trimmed.front() == '#') trimmed.remove_prefix(1);
  std::string color;
  for (char c : trimmed) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (!((upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'F')))
      return fail("create_xlsx colors must be six hexadecimal RGB digits");
    color.push_back(upper);
  }
  if (color.size() != 6) return fail("create_xlsx colors must be six hexadecimal RGB digits");
  return color;
}

bool has_control_character(std::string_view text) {
  for (char16_t c : utf8_to_utf16(text))
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return false;
}

struct NumberFormatName {
  const char* name;
  NumberFormat format;
};
constexpr NumberFormatName kNumberFormats[] = {
    {"general", NumberFormat::general}, {"integer", NumberFormat::integer}, {"decimal2", NumberFormat::decimal2},
    {"currency", NumberFormat::currency}, {"percent", NumberFormat::percent}, {"percent2", NumberFormat::percent2},
    {"date", NumberFormat::date}, {"datetime", NumberFormat::datetime}};

// A string member: none when absent or null, the type error otherwise.
Result<std::optional<std::string>> optional_string(const json::Value& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return fail(type_error(key, "a string"));
  return std::optional<std::string>(found->get<std::string>());
}

Status apply_style_object(CellStyleSpec& style, bool& set, bool& explicit_format, const json::Value& object) {
  auto preset = optional_string(object, "preset");
  if (!preset) return preset.failure();
  if (*preset) {
    MIREL_TRY(apply_preset(style, **preset));
    set = true;
  }
  auto format = optional_string(object, "numberFormat");
  if (!format) return format.failure();
  if (*format) {
    const std::string name = ascii_lowercase(**format);
    bool known = false;
    for (const auto& entry : kNumberFormats)
      if (name == entry.name) {
        style.number_format = entry.format;
        known = true;
      }
    if (!known)
      return fail(
          "create_xlsx numberFormat must be general, integer, decimal2, currency, percent, percent2, date, or datetime");
    set = explicit_format = true;
  }
  auto align = optional_string(object, "horizontalAlign");
  if (!align) return align.failure();
  if (*align) {
    const std::string name = ascii_lowercase(**align);
    if (name == "left") style.horizontal_align = HorizontalAlign::left;
    else if (name == "center") style.horizontal_align = HorizontalAlign::center;
    else if (name == "right") style.horizontal_align = HorizontalAlign::right;
    else return fail("create_xlsx horizontalAlign must be left, center, or right");
    set = true;
  }
  for (const auto& [key, field] : {std::pair<const char*, bool CellStyleSpec::*>{"wrapText", &CellStyleSpec::wrap_text},
                                   {"bold", &CellStyleSpec::bold},
                                   {"italic", &CellStyleSpec::italic}}) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) continue;
    if (!found->is_boolean()) return fail(type_error(key, "a boolean"));
    style.*field = found->get<bool>();
    set = true;
  }
  for (const auto& [key, field] :
       {std::pair<const char*, std::optional<std::string> CellStyleSpec::*>{"fontColor", &CellStyleSpec::font_color},
        {"backgroundColor", &CellStyleSpec::background_color}}) {
    auto text = optional_string(object, key);
    if (!text) return text.failure();
    if (!*text) continue;
    auto color = normalize_color(**text);
    if (!color) return color.failure();
    style.*field = std::move(*color);
    set = true;
  }
  auto font_name = optional_string(object, "fontName");
  if (!font_name) return font_name.failure();
  if (*font_name) {
    const std::string& name = **font_name;
    if (trim_unicode_whitespace(name).empty() || count_scalars(name) > 100 || has_control_character(name))
      return fail("create_xlsx fontName is invalid");
    style.font_name = name;
    set = true;
  }
  if (const auto found = object.find("fontSize"); found != object.end()) {
    if (!found->is_number() || !std::isfinite(found->get<double>()) || found->get<double>() < 6 ||
        found->get<double>() > 72)
      return fail("create_xlsx fontSize must be between 6 and 72");
    style.font_size = static_cast<float>(found->get<double>());
    set = true;
  }
  return {};
}

}  // namespace

std::uint8_t number_format_id(NumberFormat format) {
  switch (format) {
    case NumberFormat::general: return 0;
    case NumberFormat::integer: return 1;
    case NumberFormat::decimal2: return 2;
    case NumberFormat::currency: return 7;
    case NumberFormat::percent: return 9;
    case NumberFormat::percent2: return 10;
    case NumberFormat::date: return 14;
    case NumberFormat::datetime: return 22;
  }
  return 0;
}

Result<std::optional<CellStyleSpec>> resolve_cell_style(const json::Value& cell, std::uint32_t row_index,
                                                        std::optional<std::uint32_t> header_row,
                                                        std::optional<NumberFormat> value_format) {
  CellStyleSpec style;
  bool set = false;
  bool explicit_format = false;
  if (header_row && static_cast<std::uint64_t>(row_index) + 1 == *header_row) {
    apply_preset_row(style, "header");
    set = true;
  }
  if (const auto found = cell.find("style"); found != cell.end()) {
    if (found->is_string()) {
      MIREL_TRY(apply_preset(style, found->get_ref<const std::string&>()));
      set = true;
    } else if (found->is_object()) {
      MIREL_TRY(apply_style_object(style, set, explicit_format, *found));
    } else {
      return fail("create_xlsx cell style must be a preset string or JSON object");
    }
  }
  // A preset never counts as an explicit format, so date cells keep theirs under presets.
  if (value_format && !explicit_format) {
    style.number_format = *value_format;
    set = true;
  }
  if (!set) return std::optional<CellStyleSpec>();
  return std::optional<CellStyleSpec>(std::move(style));
}

void measure_cell_width(ColumnTextWidths& widths, std::uint32_t column, std::string_view display_text) {
  std::uint32_t widest = 0;
  std::uint32_t line = 0;
  std::size_t i = 0;
  while (i < display_text.size()) {
    const unsigned char byte = static_cast<unsigned char>(display_text[i]);
    if (byte == '\n') {
      line = 0;
      ++i;
      continue;
    }
    if (byte < 0x80) {
      line += 1;
      ++i;
    } else {
      line += 2;
      ++i;
      while (i < display_text.size() && (static_cast<unsigned char>(display_text[i]) & 0xC0) == 0x80) ++i;
    }
    widest = std::max(widest, line);
  }
  widest = std::min(widest, kMaxMeasuredWidth);
  if (widest == 0) widest = 1;
  std::uint32_t& kept = widths[column];
  kept = std::max(kept, widest);
}

Result<SheetLayout> resolve_sheet_layout(const json::Value& sheet, std::string_view sheet_name,
                                         const ColumnTextWidths& measured, bool auto_fit) {
  const std::string prefix = "create_xlsx worksheet " + std::string(sheet_name);
  SheetLayout layout;
  if (const auto merges = sheet.find("merges"); merges != sheet.end()) {
    if (!merges->is_array()) return fail(prefix + " merges must be an array");
    if (merges->size() > kMaxMerges)
      return fail(prefix + " supports at most " + std::to_string(kMaxMerges) + " merged ranges");
    for (const json::Value& entry : *merges) {
      if (!entry.is_string()) return fail(prefix + " merge entries must be strings");
      auto range = parse_a1_range(entry.get_ref<const std::string&>(), "create_xlsx merge");
      if (!range) return range.failure();
      if (range->first_row == range->last_row && range->first_column == range->last_column)
        return fail("create_xlsx merged ranges must span more than one cell");
      for (const CellRange& accepted : layout.merges)
        if (accepted.overlaps(*range)) return fail(prefix + " contains overlapping merged ranges");
      layout.merges.push_back(*range);
    }
  }
  std::map<std::uint32_t, double> explicit_widths;
  if (const auto widths = sheet.find("columnWidths"); widths != sheet.end()) {
    if (!widths->is_array()) return fail(prefix + " columnWidths must be an array");
    for (const json::Value& entry : *widths) {
      if (!entry.is_object()) return fail(prefix + " columnWidths entries must be objects");
      if (is_null_or_absent(entry, "column")) return fail(prefix + " columnWidths requires column");
      const json::Value& column = entry.at("column");
      if (!column.is_string()) return fail(type_error("column", "a string"));
      const std::string& column_text = column.get_ref<const std::string&>();
      const auto number = column_number_from_letters(trim_unicode_whitespace(column_text));
      if (!number || *number - 1 > kMaxColumnIndex) return fail(prefix + " has invalid column: " + column_text);
      const auto width = entry.find("width");
      if (width == entry.end() || !width->is_number() || !std::isfinite(width->get<double>()) ||
          width->get<double>() < 1 || width->get<double>() > kMaxColumnWidth)
        return fail(prefix + " column width must be between 1 and 255");
      if (!explicit_widths.emplace(*number - 1, width->get<double>()).second)
        return fail(prefix + " defines column " + column_letters(*number - 1) + " more than once");
    }
  }
  if (auto_fit)
    for (const auto& [column, width] : measured)
      if (!explicit_widths.count(column))
        layout.column_widths[column] = std::clamp<double>(width + 2.0, 8.0, 40.0);
  for (const auto& [column, width] : explicit_widths) layout.column_widths[column] = width;
  return layout;
}

}  // namespace mirel::xlsx
