#pragma once
// Once `edit_xlsx` produced a verified output, its source workbook is protected for the rest of the
// turn: `run_command` may not delete, move, copy over or rename it. Paths are kept and compared as
// written (trimmed): file names here are case-sensitive.

#include <filesystem>
#include <optional>
#include <string>

#include "agent/patch/turn_change_tracker.h"
#include "core/json/value.h"

namespace mirel::agent::command_safety {

inline constexpr char kProtectedXlsxRefusal[] =
    "run_command cannot delete, move, rename, or replace a protected XLSX source after edit_xlsx created a verified "
    "output artifact; return the new artifact instead, or perform replacement only in a separate explicitly "
    "authorized user request";

// Records `sourcePath` of a successful edit_xlsx output as written and as resolved.
void record_protected_xlsx_source(TurnChangeTracker& tracker, const std::filesystem::path& workspace_root,
                                  const json::Value& output);

// The refusal when the command names a protected source together with a removing, moving or
// copying verb (PowerShell's *-Item verbs, or rm, mv, cp, unlink as words); none otherwise.
std::optional<std::string> parse_run_command_arguments(const TurnChangeTracker& tracker, const json::Value& arguments);

}  // namespace mirel::agent::command_safety
