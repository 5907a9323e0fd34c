#include "core/xlsx/spreadsheet_edit_operations.h"

#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "base/utf.h"
#include "core/xlsx/worksheet_spec.h"

namespace mirel::xlsx {
namespace {

constexpr char kCancelled[] = "AI generation cancelled";

bool is_cancelled(const std::function<bool()>& cancelled) { return cancelled && cancelled(); }

bool is_non_negative_integer(const json::Value& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

const json::Value* member_or_null(const json::Value& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Holds the call-wide cell counter; the one way a cell enters a plan.
struct CellBudget {
  std::size_t used = 0;
};

Status insert_edit_cell(WorksheetEditPlan& plan, std::uint64_t column, std::uint64_t row, XlsxEditValue value,
                        CellBudget& budget) {
  if (column > kMaxColumnIndex || row > kMaxRowIndex) {
    std::string text;
    append_column_letters(static_cast<std::uint32_t>(std::min<std::uint64_t>(column, UINT32_MAX)), text);
    text += std::to_string(row + 1);
    return fail("edit_xlsx cell address is outside the grid: " + text);
  }
  if (budget.used + 1 > kMaxEditCells)
    return fail("edit_xlsx supports at most " + std::to_string(kMaxEditCells) + " cells per workbook");
  const CellPosition position{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)};
  const auto [entry, inserted] =
      plan.cells.try_emplace({position.row, position.column}, PlannedCell{std::move(value), position});
  if (!inserted)
    return fail("edit_xlsx worksheet " + plan.sheet_name + " contains duplicate cell " + cell_reference_text(position));
  ++budget.used;
  return {};
}

Result<std::vector<CellRange>> parse_existing_merges(const XlsxWorksheet& worksheet) {
  std::vector<CellRange> ranges;
  for (const std::string& text : worksheet.merged_ranges) {
    auto range = parse_a1_range(text, "edit_xlsx existing merge");
    MIREL_TRY(range);
    ranges.push_back(*range);
  }
  return ranges;
}

bool range_less(const CellRange& a, const CellRange& b) {
  return std::tie(a.first_row, a.first_column, a.last_row, a.last_column) <
         std::tie(b.first_row, b.first_column, b.last_row, b.last_column);
}

Result<std::size_t> choose_worksheet(const std::vector<XlsxWorksheet>& worksheets, const json::Value& group) {
  std::optional<std::string> name;
  if (const json::Value* member = member_or_null(group, "sheetName")) {
    if (!member->is_string()) return fail(argument_type_error("sheetName", "a string"));
    std::string trimmed(trim_unicode_whitespace(member->get_ref<const std::string&>()));
    if (!trimmed.empty()) name = std::move(trimmed);
  }
  std::optional<std::uint64_t> index;
  if (const json::Value* member = member_or_null(group, "sheetIndex")) {
    if (!is_non_negative_integer(*member)) return fail(argument_type_error("sheetIndex", "a positive integer"));
    index = member->get<std::uint64_t>();
    if (*index == 0) return fail("edit_xlsx sheetIndex must be at least 1");
  }
  if (name && index) return fail("edit_xlsx sheet groups accept either sheetName or sheetIndex, not both");
  if (index) {
    if (*index > worksheets.size())
      return fail("edit_xlsx sheetIndex " + std::to_string(*index) + " exceeds the worksheet count " +
                  std::to_string(worksheets.size()));
    return static_cast<std::size_t>(*index - 1);
  }
  if (name) {
    for (std::size_t i = 0; i < worksheets.size(); ++i)
      if (equals_ignore_ascii_case(worksheets[i].name, *name)) return i;
    return fail("XLSX worksheet was not found: " + *name);
  }
  if (worksheets.size() == 1) return std::size_t{0};
  return fail("edit_xlsx requires sheetName or sheetIndex when the workbook has multiple worksheets");
}

Status apply_cells(WorksheetEditPlan& plan, const json::Value& cells, CellBudget& budget,
                   const std::function<bool()>& cancelled) {
  const std::string prefix = "edit_xlsx worksheet " + plan.sheet_name;
  if (!cells.is_array()) return fail(prefix + " cells must be an array");
  if (cells.empty()) return fail(prefix + " cells cannot be empty");
  for (const json::Value& cell : cells) {
    if (is_cancelled(cancelled)) return fail(kCancelled);
    if (!cell.is_object()) return fail(prefix + " cells must be objects");
    const json::Value* address = member_or_null(cell, "address");
    if (!address) return fail(prefix + " cell requires address");
    if (!address->is_string()) return fail(argument_type_error("address", "a string"));
    const std::string& text = address->get_ref<const std::string&>();
    const auto position = parse_cell_reference(text);
    if (!position) return fail("edit_xlsx cell address is invalid: " + text);
    auto value = parse_edit_cell_value(cell, cell_reference_text(*position));
    MIREL_TRY(value);
    MIREL_TRY(insert_edit_cell(plan, position->column, position->row, std::move(*value), budget));
  }
  return {};
}

std::string cell_text(std::uint64_t column, std::uint64_t row) {
  std::string text;
  append_column_letters(static_cast<std::uint32_t>(column), text);
  text += std::to_string(row + 1);
  return text;
}

Status apply_append_rows(const std::vector<XlsxWorksheet>& worksheets, WorksheetEditPlan& plan,
                         const json::Value& group, const json::Value& rows, CellBudget& budget,
                         const std::function<bool()>& cancelled) {
  const std::string prefix = "edit_xlsx worksheet " + plan.sheet_name;
  if (!rows.is_array()) return fail(prefix + " appendRows must be an array of row arrays");
  if (rows.empty()) return fail(prefix + " appendRows cannot be empty");
  const UsedRange used = edited_used_range(worksheets, plan);
  const std::uint64_t first_row = used.present ? static_cast<std::uint64_t>(used.last_row) + 1 : 0;
  std::uint64_t start_column = used.present ? used.first_column : 0;
  if (const json::Value* member = member_or_null(group, "appendRowsStartColumn")) {
    if (!member->is_string()) return fail(argument_type_error("appendRowsStartColumn", "a string"));
    const std::string& given = member->get_ref<const std::string&>();
    const auto number = column_number_from_letters(trim_unicode_whitespace(given));
    if (!number || *number > kMaxColumnIndex + 1) return fail("edit_xlsx appendRowsStartColumn is invalid: " + given);
    start_column = *number - 1;
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (is_cancelled(cancelled)) return fail(kCancelled);
    const json::Value& row = rows[k];
    if (!row.is_array()) return fail(prefix + " appendRows entries must be arrays");
    if (row.empty()) return fail(prefix + " appendRows entries cannot be empty");
    const std::uint64_t row_index = first_row + k;
    if (row_index > kMaxRowIndex) return fail("edit_xlsx appendRows exceeds the worksheet row limit");
    for (std::size_t j = 0; j < row.size(); ++j) {
      const std::uint64_t column = start_column + j;
      if (column > kMaxColumnIndex) return fail("edit_xlsx appendRows exceeds the worksheet column limit");
      auto value = parse_compact_appended_cell(row[j], cell_text(column, row_index));
      MIREL_TRY(value);
      MIREL_TRY(insert_edit_cell(plan, column, row_index, std::move(*value), budget));
    }
  }
  plan.appended_row_count += rows.size();
  return {};
}

Status apply_append_columns(const std::vector<XlsxWorksheet>& worksheets, WorksheetEditPlan& plan,
                            const json::Value& group, const json::Value& columns, CellBudget& budget,
                            const std::function<bool()>& cancelled) {
  const std::string prefix = "edit_xlsx worksheet " + plan.sheet_name;
  if (!columns.is_array()) return fail(prefix + " appendColumns must be an array of column arrays");
  if (columns.empty()) return fail(prefix + " appendColumns cannot be empty");
  const UsedRange used = edited_used_range(worksheets, plan);
  const std::uint64_t first_column = used.present ? static_cast<std::uint64_t>(used.last_column) + 1 : 0;
  std::uint64_t start_row = 0;
  if (const json::Value* member = member_or_null(group, "appendColumnsStartRow")) {
    if (!is_non_negative_integer(*member)) return fail(argument_type_error("appendColumnsStartRow", "a positive integer"));
    const std::uint64_t row = member->get<std::uint64_t>();
    if (row == 0) return fail("edit_xlsx appendColumnsStartRow must be at least 1");
    if (row - 1 > UINT32_MAX) return fail("edit_xlsx appendColumnsStartRow is too large");
    start_row = row - 1;
  }
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (is_cancelled(cancelled)) return fail(kCancelled);
    const json::Value& column = columns[k];
    if (!column.is_array()) return fail(prefix + " appendColumns entries must be arrays");
    if (column.empty()) return fail(prefix + " appendColumns entries cannot be empty");
    const std::uint64_t column_index = first_column + k;
    if (column_index > kMaxColumnIndex) return fail("edit_xlsx appendColumns exceeds the worksheet column limit");
    for (std::size_t j = 0; j < column.size(); ++j) {
      const std::uint64_t row = start_row + j;
      if (row > kMaxRowIndex) return fail("edit_xlsx appendColumns exceeds the worksheet row limit");
      auto value = parse_compact_appended_cell(column[j], cell_text(column_index, row));
      MIREL_TRY(value);
      MIREL_TRY(insert_edit_cell(plan, column_index, row, std::move(*value), budget));
    }
  }
  plan.appended_column_count += columns.size();
  return {};
}

Status apply_merges(const XlsxWorksheet& worksheet, WorksheetEditPlan& plan, const json::Value* unmerge,
                    const json::Value* merge) {
  const std::string prefix = "edit_xlsx worksheet " + plan.sheet_name;
  std::vector<CellRange> working;
  if (plan.merges) {
    working = *plan.merges;
  } else {
    auto existing = parse_existing_merges(worksheet);
    MIREL_TRY(existing);
    working = std::move(*existing);
  }
  if (unmerge) {
    auto ranges = parse_edit_merge_ranges(*unmerge, plan.sheet_name, "unmergeCells");
    MIREL_TRY(ranges);
    for (const CellRange& range : *ranges) {
      const auto found = std::find(working.begin(), working.end(), range);
      if (found == working.end())
        return fail(prefix + " cannot unmerge missing range " + format_a1_range(range));
      working.erase(found);
      ++plan.merges_removed;
    }
  }
  if (merge) {
    auto ranges = parse_edit_merge_ranges(*merge, plan.sheet_name, "mergeCells");
    MIREL_TRY(ranges);
    for (const CellRange& range : *ranges) {
      for (const CellRange& other : working)
        if (range.overlaps(other))
          return fail(prefix + " merge range " + format_a1_range(range) + " overlaps an existing merged range");
      working.push_back(range);
      ++plan.merges_added;
    }
  }
  if (working.size() > kMaxEditMerges)
    return fail(prefix + " supports at most " + std::to_string(kMaxEditMerges) + " merged ranges");
  std::sort(working.begin(), working.end(), range_less);
  plan.merges = std::move(working);
  return {};
}

}  // namespace

Result<XlsxEditValue> parse_edit_cell_value(const json::Value& cell, std::string_view cell_text) {
  const std::string name(cell_text);
  std::optional<std::string> formula;
  if (const json::Value* member = member_or_null(cell, "formula")) {
    if (!member->is_string()) return fail(argument_type_error("formula", "a string"));
    std::string_view text = member->get_ref<const std::string&>();
    while (!text.empty() && text.front() == '=') text.remove_prefix(1);
    if (!text.empty()) formula = std::string(text);
  }
  const auto value = cell.find("value");
  const bool has_value = value != cell.end();
  if (has_value == formula.has_value()) return fail("edit_xlsx cell " + name + " requires exactly one of value or formula");
  if (formula) {
    MIREL_TRY(validate_cell_formula(*formula, name, "edit_xlsx"));
    return XlsxEditValue{XlsxEditValue::Formula{std::move(*formula)}};
  }
  std::string value_type = "auto";
  if (const json::Value* member = member_or_null(cell, "valueType")) {
    if (!member->is_string()) return fail(argument_type_error("valueType", "a string"));
    value_type = ascii_lowercase(member->get_ref<const std::string&>());
  }
  const std::string prefix = "edit_xlsx cell " + name;
  auto text_value = [&](const std::string& text) -> Result<XlsxEditValue> {
    MIREL_TRY(validate_cell_text(text, name));
    return XlsxEditValue{XlsxEditValue::Text{text}};
  };
  if (value_type == "auto") {
    if (value->is_null()) return XlsxEditValue{XlsxEditValue::Empty{}};
    if (value->is_boolean()) return XlsxEditValue{value->get<bool>()};
    if (value->is_number()) return XlsxEditValue{value->get<double>()};
    if (value->is_string()) return text_value(value->get_ref<const std::string&>());
    return fail(prefix + " value must be null, string, number, or boolean");
  }
  if (value_type == "string") {
    if (!value->is_string()) return fail(prefix + " requires a string value");
    return text_value(value->get_ref<const std::string&>());
  }
  if (value_type == "number") {
    if (!value->is_number() || !std::isfinite(value->get<double>())) return fail(prefix + " requires a finite number");
    return XlsxEditValue{value->get<double>()};
  }
  if (value_type == "boolean") {
    if (!value->is_boolean()) return fail(prefix + " requires a boolean value");
    return XlsxEditValue{value->get<bool>()};
  }
  return fail(prefix + " valueType must be auto, string, number, or boolean");
}

Result<XlsxEditValue> parse_compact_appended_cell(const json::Value& element, std::string_view cell_text) {
  if (element.is_object()) {
    if (element.contains("address"))
      return fail("edit_xlsx compact appended cell " + std::string(cell_text) + " must not contain address");
    return parse_edit_cell_value(element, cell_text);
  }
  json::Value wrapped = json::Value::object();
  wrapped["value"] = element;
  return parse_edit_cell_value(wrapped, cell_text);
}

Result<std::vector<CellRange>> parse_edit_merge_ranges(const json::Value& value, std::string_view sheet_name,
                                                       std::string_view key) {
  const std::string prefix = "edit_xlsx worksheet " + std::string(sheet_name) + " " + std::string(key);
  if (!value.is_array()) return fail(prefix + " must be an array");
  if (value.empty()) return fail(prefix + " cannot be empty");
  if (value.size() > kMaxEditMerges)
    return fail(prefix + " supports at most " + std::to_string(kMaxEditMerges) + " ranges");
  std::vector<CellRange> ranges;
  ranges.reserve(value.size());
  for (const json::Value& entry : value) {
    if (!entry.is_string()) return fail(prefix + " entries must be strings");
    auto range = parse_a1_range(entry.get_ref<const std::string&>(), "edit_xlsx merge range");
    MIREL_TRY(range);
    if (range->first_row == range->last_row && range->first_column == range->last_column)
      return fail("edit_xlsx merged ranges must span more than one cell");
    if (std::find(ranges.begin(), ranges.end(), *range) != ranges.end())
      return fail(prefix + " contains duplicate range " + format_a1_range(*range));
    ranges.push_back(*range);
  }
  return ranges;
}

UsedRange edited_used_range(const std::vector<XlsxWorksheet>& worksheets, const WorksheetEditPlan& plan) {
  UsedRange used;
  auto see = [&used](std::uint32_t row, std::uint32_t column) {
    if (!used.present) {
      used = {true, row, column, row, column};
      return;
    }
    used.first_row = std::min(used.first_row, row);
    used.last_row = std::max(used.last_row, row);
    used.first_column = std::min(used.first_column, column);
    used.last_column = std::max(used.last_column, column);
  };
  if (plan.sheet_index < worksheets.size())
    for (const XlsxRow& row : worksheets[plan.sheet_index].rows)
      for (const XlsxCell& cell : row.cells) see(cell.row, cell.column);
  for (const auto& [key, cell] : plan.cells) see(key.first, key.second);
  return used;
}

Result<std::vector<WorksheetEditPlan>> edit_xlsx_sheets(const std::vector<XlsxWorksheet>& worksheets,
                                                        const json::Value& sheets,
                                                        const std::function<bool()>& cancelled) {
  std::map<std::size_t, WorksheetEditPlan> plans;
  CellBudget budget;
  for (std::size_t number = 1; number <= sheets.size(); ++number) {
    if (is_cancelled(cancelled)) return fail(kCancelled);
    const json::Value& group = sheets[number - 1];
    if (!group.is_object()) return fail("edit_xlsx sheet group " + std::to_string(number) + " must be a JSON object");
    auto index = choose_worksheet(worksheets, group);
    MIREL_TRY(index);
    auto [entry, created] = plans.try_emplace(*index);
    WorksheetEditPlan& plan = entry->second;
    if (created) {
      plan.sheet_name = worksheets[*index].name;
      plan.sheet_index = static_cast<std::uint32_t>(*index);
    }
    const std::string requires_text = "edit_xlsx worksheet " + plan.sheet_name +
                                      " requires cells, appendRows, appendColumns, mergeCells, or unmergeCells";
    bool any_operation = false;
    if (const auto cells = group.find("cells"); cells != group.end()) {
      any_operation = true;
      MIREL_TRY(apply_cells(plan, *cells, budget, cancelled));
    }
    if (const auto rows = group.find("appendRows"); rows != group.end()) {
      any_operation = true;
      MIREL_TRY(apply_append_rows(worksheets, plan, group, *rows, budget, cancelled));
    }
    if (const auto columns = group.find("appendColumns"); columns != group.end()) {
      any_operation = true;
      MIREL_TRY(apply_append_columns(worksheets, plan, group, *columns, budget, cancelled));
    }
    const auto merge = group.find("mergeCells");
    const auto unmerge = group.find("unmergeCells");
    if (merge != group.end() || unmerge != group.end()) {
      any_operation = true;
      MIREL_TRY(apply_merges(worksheets[*index], plan, unmerge != group.end() ? &*unmerge : nullptr,
                             merge != group.end() ? &*merge : nullptr));
    }
    if (!any_operation) return fail(requires_text);
  }
  std::vector<WorksheetEditPlan> result;
  result.reserve(plans.size());
  for (auto& [index, plan] : plans) result.push_back(std::move(plan));
  return result;
}

std::uint64_t count_formula_cell_edits(const std::vector<WorksheetEditPlan>& plans) {
  std::uint64_t count = 0;
  for (const WorksheetEditPlan& plan : plans)
    for (const auto& [key, cell] : plan.cells)
      if (cell.value.is_formula()) ++count;
  return count;
}

}  // namespace mirel::xlsx
