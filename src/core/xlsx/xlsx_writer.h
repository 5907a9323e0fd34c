#pragma once
// Serialises a built workbook model into an XLSX file with libxlsxwriter.

#include <filesystem>
#include <functional>

#include "base/result.h"
#include "core/xlsx/worksheet_spec.h"

namespace mirel::xlsx {

// Writes the whole package to `file` (created or truncated). Errors are the writer's texts.
Status write_xlsx_workbook(const WorkbookBuild& build, const std::filesystem::path& file);

}  // namespace mirel::xlsx

namespace mirel::xlsx {

// Writes the workbook beside `target` under a temporary name, flushes it and moves it to
// `target` without ever replacing a file there (renameat2 with RENAME_NOREPLACE). On failure
// the temporary file is gone and nothing exists at `target` that was not there before.
// `cancelled` is polled before the move. Errors: "Unable to create temporary XLSX output: {}",
// "Unable to build XLSX workbook: {}", "Unable to flush XLSX workbook: {}", "AI generation
// cancelled", "Unable to create XLSX workbook without overwriting an existing file: {}".
Status create_xlsx_file_without_replacing(const WorkbookBuild& build, const std::filesystem::path& target,
                                          const std::function<bool()>& cancelled);

}  // namespace mirel::xlsx
