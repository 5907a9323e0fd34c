#include "core/xlsx/worksheet_element_writers.h"

#include <algorithm>
#include <variant>

#include "base/utf.h"
#include "core/xlsx/worksheet_xml_writer.h"
#include "core/xlsx/xlsx_cell_values.h"
#include "core/xlsx/xml_start_tag.h"

namespace mirel::xlsx {
namespace {

// The text keeps its outer white space only when the element says so (Unicode White_Space).
bool needs_space_preserve(std::string_view text) {
  return !text.empty() && trim_unicode_whitespace(text).size() != text.size();
}

}  // namespace

PendingRows pending_rows_of(const PlannedCells& cells) {
  PendingRows rows;
  for (const auto& [key, cell] : cells) rows[key.first].emplace(key.second, cell);
  return rows;
}

Status write_edited_cell(std::string& out, std::string_view prefix, std::optional<std::string_view> existing_tag,
                         const PlannedCell& cell) {
  const std::string p(prefix);
  std::string name = p + "c";
  out.push_back('<');
  if (existing_tag) {
    name = std::string(xml_start_tag_name(*existing_tag));
    auto attributes = collect_xml_attributes(*existing_tag);
    MIREL_TRY(attributes);
    out += name;
    for (const RawXmlAttribute& attribute : *attributes)
      if (attribute.name != "t") append_raw_xml_attribute(out, attribute);
  } else {
    out += name + " r=\"";
    append_cell_reference(cell.position.column, cell.position.row, out);
    out.push_back('"');
  }
  const auto& value = cell.value.value;
  if (std::holds_alternative<XlsxEditValue::Text>(value)) out += " t=\"inlineStr\"";
  else if (std::holds_alternative<bool>(value)) out += " t=\"b\"";
  out.push_back('>');
  WorksheetXmlWriter writer = string_worksheet_xml_writer(out);
  if (const auto* number = std::get_if<double>(&value)) {
    MIREL_TRY(write_worksheet_text_element(writer, p + "v", format_xlsx_number(*number)));
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    MIREL_TRY(write_worksheet_text_element(writer, p + "v", *flag ? "1" : "0"));
  } else if (const auto* formula = std::get_if<XlsxEditValue::Formula>(&value)) {
    MIREL_TRY(write_worksheet_text_element(writer, p + "f", formula->text));
  } else if (const auto* text = std::get_if<XlsxEditValue::Text>(&value)) {
    out += "<" + p + "is><" + p + "t";
    if (needs_space_preserve(text->text)) out += " xml:space=\"preserve\"";
    out.push_back('>');
    append_xml_escaped(out, text->text);
    out += "</" + p + "t></" + p + "is>";
  }
  out += "</" + name + ">";
  return {};
}

Status write_row_cells(std::string& out, std::string_view prefix, PendingRow& row) {
  for (const auto& [column, cell] : row) MIREL_TRY(write_edited_cell(out, prefix, std::nullopt, cell));
  row.clear();
  return {};
}

Status write_pending_cells_before_column(std::string& out, std::string_view prefix, PendingRow* row,
                                         std::uint32_t column_limit) {
  if (!row) return {};
  while (!row->empty() && row->begin()->first < column_limit) {
    MIREL_TRY(write_edited_cell(out, prefix, std::nullopt, row->begin()->second));
    row->erase(row->begin());
  }
  return {};
}

Status write_pending_rows(std::string& out, std::string_view prefix, PendingRows& rows,
                          std::optional<std::uint32_t> bound) {
  const std::string p(prefix);
  while (!rows.empty() && (!bound || rows.begin()->first < *bound)) {
    out += "<" + p + "row r=\"" + std::to_string(static_cast<std::uint64_t>(rows.begin()->first) + 1) + "\">";
    MIREL_TRY(write_row_cells(out, prefix, rows.begin()->second));
    out += "</" + p + "row>";
    rows.erase(rows.begin());
  }
  return {};
}

void write_merge_cells(std::string& out, std::string_view prefix, const std::vector<CellRange>& ranges) {
  if (ranges.empty()) return;
  const std::string p(prefix);
  out += "<" + p + "mergeCells count=\"" + std::to_string(ranges.size()) + "\">";
  for (const CellRange& range : ranges) out += "<" + p + "mergeCell ref=\"" + format_a1_range(range) + "\"/>";
  out += "</" + p + "mergeCells>";
}

Result<std::string> update_worksheet_dimension(std::string_view tag, bool self_closing, const PlannedCells& cells,
                                               const std::optional<std::vector<CellRange>>& merges) {
  auto ref = read_xlsx_xml_attribute(tag, "ref");
  MIREL_TRY(ref);
  std::optional<CellRange> bounds;
  if (*ref)
    if (auto parsed = parse_a1_range(**ref, "edit_xlsx dimension")) bounds = *parsed;
  auto cover = [&bounds](std::uint32_t first_row, std::uint32_t first_column, std::uint32_t last_row,
                         std::uint32_t last_column) {
    if (!bounds) {
      bounds = CellRange{first_row, first_column, last_row, last_column};
      return;
    }
    bounds->first_row = std::min(bounds->first_row, first_row);
    bounds->first_column = std::min(bounds->first_column, first_column);
    bounds->last_row = std::max(bounds->last_row, last_row);
    bounds->last_column = std::max(bounds->last_column, last_column);
  };
  for (const auto& [key, cell] : cells) cover(key.first, key.second, key.first, key.second);
  if (merges)
    for (const CellRange& range : *merges) cover(range.first_row, range.first_column, range.last_row, range.last_column);
  if (!bounds) return std::string(tag);
  auto attributes = collect_dimension_attributes(tag);
  MIREL_TRY(attributes);
  std::string out = "<";
  out.append(xml_start_tag_name(tag));
  for (const RawXmlAttribute& attribute : *attributes)
    if (attribute.name != "ref") append_raw_xml_attribute(out, attribute);
  out += " ref=\"" + format_a1_range(*bounds) + "\"";
  out += self_closing ? "/>" : ">";
  return out;
}

}  // namespace mirel::xlsx
