#pragma once
// The exact-text replacing tools. `apply_patch` takes up to 50 edits across files, checks the
// whole call's shape before reading anything, applies the edits in memory, asks for approval and
// then writes each changed file once, putting back the files already written when a later write
// fails. `replace_text` replaces one text (or every occurrence) in one file. Both write in the
// file's own encoding, each write atomic, and report each changed file to the turn's recorder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/tool_context.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

inline constexpr std::size_t kApplyPatchEditLimit = 50;

// {kind, retryable, argumentPath, expected, instruction, requiredShape}
json::Value apply_patch_schema_error(std::string_view argument_path, std::string_view expected);
// "APPLY_PATCH_SCHEMA_ERROR: " + the object as compact JSON.
std::string apply_patch_schema_error_text(std::string_view argument_path, std::string_view expected);

struct PatchedFile {
  std::string display_path;
  bool external = false;
  std::uint64_t replacements = 0;
  std::string encoding;
  std::string new_text;
};
// One {path, external, replacements, encoding, chars} per changed file, in order.
json::Value patched_files_summary(const std::vector<PatchedFile>& files);

ToolResult run_apply_patch_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                ModifiedFileRecorder* recorder);
ToolResult run_apply_patch_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult run_replace_text_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                 ModifiedFileRecorder* recorder);
ToolResult run_replace_text_tool(const WorkspaceToolContext& context, const json::Value& arguments);

}  // namespace mirel::agent::tools
