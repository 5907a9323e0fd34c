#pragma once
// Serialises a built workbook model into an XLSX file with libxlsxwriter.

#include <filesystem>

#include "base/result.h"
#include "core/xlsx/worksheet_spec.h"

namespace mirel::xlsx {

// Writes the whole package to `file` (created or truncated). Errors are the writer's texts.
Status write_xlsx_workbook(const WorkbookBuild& build, const std::filesystem::path& file);

}  // namespace mirel::xlsx
