#include "core/xlsx/xlsx_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <map>
#include <memory>
#include <random>

#include "core/xlsx/no_replace_output.h"
#include "platform/system_error.h"

namespace mirel::xlsx {
namespace {

struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const {
    if (workbook) workbook_close(workbook);
  }
};

std::string style_key(const CellStyleSpec& style) {
  std::string key;
  key += style.font_color.value_or("-") + "|" + style.font_name.value_or("-") + "|" +
         style.background_color.value_or("-") + "|";
  key += style.font_size ? std::to_string(*style.font_size) : "-";
  key += style.bold ? "B" : "b";
  key += style.italic ? "I" : "i";
  key += style.wrap_text ? "W" : "w";
  key += style.horizontal_align ? static_cast<char>('0' + static_cast<int>(*style.horizontal_align)) : '-';
  key += std::to_string(static_cast<int>(style.number_format));
  return key;
}

lxw_color_t rgb(const std::string& hex) { return static_cast<lxw_color_t>(std::stoul(hex, nullptr, 16)); }

lxw_format* make_format(lxw_workbook* workbook, const CellStyleSpec& style) {
  lxw_format* format = workbook_add_format(workbook);
  if (style.font_color) format_set_font_color(format, rgb(*style.font_color));
  if (style.font_name) format_set_font_name(format, style.font_name->c_str());
  if (style.background_color) {
    format_set_pattern(format, LXW_PATTERN_SOLID);
    format_set_bg_color(format, rgb(*style.background_color));
  }
  if (style.font_size) format_set_font_size(format, *style.font_size);
  if (style.bold) format_set_bold(format);
  if (style.italic) format_set_italic(format);
  if (style.wrap_text) format_set_text_wrap(format);
  if (style.horizontal_align) {
    switch (*style.horizontal_align) {
      case HorizontalAlign::left: format_set_align(format, LXW_ALIGN_LEFT); break;
      case HorizontalAlign::center: format_set_align(format, LXW_ALIGN_CENTER); break;
      case HorizontalAlign::right: format_set_align(format, LXW_ALIGN_RIGHT); break;
    }
  }
  if (const std::uint8_t id = number_format_id(style.number_format); id != 0) format_set_num_format_index(format, id);
  return format;
}

Status check(lxw_error error) {
  if (error == LXW_NO_ERROR) return {};
  return fail(lxw_strerror(error));
}

}  // namespace

Status write_xlsx_workbook(const WorkbookBuild& build, const std::filesystem::path& file) {
  std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new(file.c_str()));
  if (!workbook) return fail("unable to create the workbook");
  std::map<std::string, lxw_format*> formats;
  // An empty cell without a style still exists in the sheet: it gets a format that adds nothing.
  lxw_format* plain = workbook_add_format(workbook.get());
  auto format_for = [&](const BuiltCell& cell) -> lxw_format* {
    if (!cell.style) return cell.kind == BuiltValueKind::empty ? plain : nullptr;
    const std::string key = style_key(*cell.style);
    auto found = formats.find(key);
    if (found == formats.end()) found = formats.emplace(key, make_format(workbook.get(), *cell.style)).first;
    return found->second;
  };
  for (const BuiltSheet& sheet : build.sheets) {
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), sheet.name.c_str());
    if (!worksheet) return fail("unable to add worksheet " + sheet.name);
    for (const BuiltCell& cell : sheet.cells) {
      lxw_format* format = format_for(cell);
      switch (cell.kind) {
        case BuiltValueKind::empty:
          MIREL_TRY(check(worksheet_write_blank(worksheet, cell.row, static_cast<lxw_col_t>(cell.column), format)));
          break;
        case BuiltValueKind::text:
          // The writer turns an empty string into a blank cell, as a spreadsheet would.
          MIREL_TRY(check(worksheet_write_string(worksheet, cell.row, static_cast<lxw_col_t>(cell.column),
                                                 cell.text.c_str(), cell.text.empty() && !format ? plain : format)));
          break;
        case BuiltValueKind::number:
          MIREL_TRY(check(worksheet_write_number(worksheet, cell.row, static_cast<lxw_col_t>(cell.column),
                                                 cell.number, format)));
          break;
        case BuiltValueKind::boolean:
          MIREL_TRY(check(worksheet_write_boolean(worksheet, cell.row, static_cast<lxw_col_t>(cell.column),
                                                  cell.boolean ? 1 : 0, format)));
          break;
        case BuiltValueKind::formula:
          MIREL_TRY(check(worksheet_write_formula(worksheet, cell.row, static_cast<lxw_col_t>(cell.column),
                                                  cell.text.c_str(), format)));
          break;
      }
    }
    // An empty string and no format merge the block without touching the values inside it.
    for (const CellRange& range : sheet.layout.merges)
      MIREL_TRY(check(worksheet_merge_range(worksheet, range.first_row, static_cast<lxw_col_t>(range.first_column),
                                            range.last_row, static_cast<lxw_col_t>(range.last_column), "", nullptr)));
    for (const auto& [column, width] : sheet.layout.column_widths)
      MIREL_TRY(check(worksheet_set_column(worksheet, static_cast<lxw_col_t>(column),
                                           static_cast<lxw_col_t>(column), width, nullptr)));
  }
  const lxw_error closed = workbook_close(workbook.release());
  return check(closed);
}

}  // namespace mirel::xlsx

namespace mirel::xlsx {
Status create_xlsx_file_without_replacing(const WorkbookBuild& build, const std::filesystem::path& target,
                                          const std::function<bool()>& cancelled) {
  auto temporary = create_temporary_beside(target);
  if (!temporary) return fail("Unable to create temporary XLSX output: " + temporary.error().message);
  Status status = write_xlsx_workbook(build, *temporary);
  if (!status.ok()) {
    status = fail("Unable to build XLSX workbook: " + status.error().message);
  } else if (Status flushed = flush_file(*temporary); !flushed.ok()) {
    status = fail("Unable to flush XLSX workbook: " + flushed.error().message);
  } else if (cancelled && cancelled()) {
    status = fail("AI generation cancelled");
  } else if (Status moved = move_without_replacing(*temporary, target); !moved.ok()) {
    status = fail("Unable to create XLSX workbook without overwriting an existing file: " + moved.error().message);
  }
  if (!status.ok()) ::unlink(temporary->c_str());
  return status;
}

}  // namespace mirel::xlsx
