#pragma once
// A created workbook counts only when the written file reads back: it is reopened through the
// same guarded reader as every other workbook and must hold the expected sheets in order.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::xlsx {

// The report object (reopened, sheetCount, sheetNames, cellCount, formulaCellCount,
// cachedErrorCells, formulaRecalculated, visualVerification), the loader's error text, or
// "worksheet names changed after workbook serialization". Reads the file only.
Result<json::Value> verify_created_workbook(const std::filesystem::path& path,
                                            const std::vector<std::string>& expected_sheet_names);

}  // namespace mirel::xlsx
