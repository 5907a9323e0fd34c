#include "core/xlsx/created_workbook_verification.h"

#include "core/xlsx/a1_reference.h"
#include "core/xlsx/xlsx_workbook.h"

namespace mirel::xlsx {

Result<json::Value> verify_created_workbook(const std::filesystem::path& path,
                                            const std::vector<std::string>& expected_sheet_names) {
  auto workbook = load_xlsx_workbook(path);
  if (!workbook) return workbook.failure();
  std::vector<std::string> names;
  for (const XlsxWorksheet& sheet : workbook->worksheets) names.push_back(sheet.name);
  if (names != expected_sheet_names) return fail("worksheet names changed after workbook serialization");
  std::uint64_t cells = 0;
  std::uint64_t formulas = 0;
  json::Value error_cells = json::Value::array();
  for (const XlsxWorksheet& sheet : workbook->worksheets)
    for (const XlsxRow& row : sheet.rows)
      for (const XlsxCell& cell : row.cells) {
        ++cells;
        if (cell.formula) ++formulas;
        if (cell.kind == XlsxCellKind::error)
          error_cells.push_back(sheet.name + "!" + cell_reference_text({cell.column, cell.row}));
      }
  json::Value report = json::Value::object();
  report["reopened"] = true;
  report["sheetCount"] = static_cast<std::uint64_t>(names.size());
  report["sheetNames"] = names;
  report["cellCount"] = cells;
  report["formulaCellCount"] = formulas;
  report["cachedErrorCells"] = std::move(error_cells);
  report["formulaRecalculated"] = false;
  report["visualVerification"] = false;
  return report;
}

}  // namespace mirel::xlsx
