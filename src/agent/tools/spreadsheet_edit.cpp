#include "agent/tools/spreadsheet_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_arguments.h"
#include "base/utf.h"
#include "core/agent_config/config_io.h"
#include "core/xlsx/no_replace_output.h"
#include "core/xlsx/spreadsheet_edit_operations.h"
#include "core/xlsx/xlsx_archive.h"
#include "core/xlsx/xlsx_package_rewrite.h"
#include "core/xlsx/xlsx_workbook.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

constexpr char kCancelled[] = "AI generation cancelled";
constexpr std::uint64_t kMaxSourceBytes = 52428800;
constexpr std::size_t kMaxEditGroups = 20;
constexpr int kMaxOutputNameAttempts = 1000;

bool is_cancelled(const std::function<bool()>& cancelled) { return cancelled && cancelled(); }

struct EditCounts {
  std::uint64_t cells = 0;
  std::uint64_t formulas = 0;
  std::uint64_t appended_rows = 0;
  std::uint64_t appended_columns = 0;
  std::uint64_t merges_added = 0;
  std::uint64_t merges_removed = 0;
};

EditCounts count_edits(const std::vector<xlsx::WorksheetEditPlan>& plans) {
  EditCounts counts;
  for (const auto& plan : plans) {
    counts.cells += plan.cells.size();
    counts.appended_rows += plan.appended_row_count;
    counts.appended_columns += plan.appended_column_count;
    counts.merges_added += plan.merges_added;
    counts.merges_removed += plan.merges_removed;
  }
  counts.formulas = xlsx::count_formula_cell_edits(plans);
  return counts;
}

// The source workbook's reader text names the source.
std::string source_parse_error(const std::string& message) {
  constexpr std::string_view prefix = "Unable to parse XLSX workbook: ";
  if (message.rfind(prefix, 0) == 0) return "Unable to parse source XLSX workbook: " + message.substr(prefix.size());
  return message;
}

// Writes the edited package under a temporary name beside `output`, flushes it and moves it into
// place without replacing anything; on failure nothing of it is left.
Status write_edited_package(std::string_view source, const xlsx::WorksheetReplacements& replacements,
                            const std::filesystem::path& output, const std::function<bool()>& cancelled) {
  auto temporary = xlsx::create_temporary_beside(output);
  if (!temporary) return fail("Unable to create temporary XLSX edit output: " + temporary.error().message);
  Status status = xlsx::rewrite_xlsx_package(source, replacements, *temporary, cancelled);
  if (status.ok()) {
    if (Status flushed = xlsx::flush_file(*temporary); !flushed.ok())
      status = fail("Unable to flush edited XLSX workbook: " + flushed.error().message);
  }
  if (status.ok() && is_cancelled(cancelled)) status = fail(kCancelled);
  if (status.ok()) {
    if (Status moved = xlsx::move_without_replacing(*temporary, output); !moved.ok())
      status = fail("Unable to create edited XLSX workbook without overwriting an existing file: " +
                    moved.error().message);
  }
  if (!status.ok()) ::unlink(temporary->c_str());
  return status;
}

}  // namespace

Result<ResolvedToolPath> default_edit_output_path(const WorkspaceToolContext& context,
                                                  const std::filesystem::path& source) {
  const std::filesystem::path parent = source.parent_path();
  if (parent.empty()) return fail("edit_xlsx source path has no parent directory");
  const std::string stem = source.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return fail("edit_xlsx source file name is invalid");
  for (int attempt = 1; attempt <= kMaxOutputNameAttempts; ++attempt) {
    const std::string suffix = attempt == 1 ? "modified" : "modified_" + std::to_string(attempt);
    const std::filesystem::path candidate = parent / (stem + "_" + suffix + ".xlsx");
    auto resolved = resolve_tool_write_path(context, candidate.string(), "write");
    MIREL_TRY(resolved);
    struct stat info {};
    if (::stat(resolved->path.c_str(), &info) != 0) return resolved;
  }
  return fail("edit_xlsx could not find an available output name after " + std::to_string(kMaxOutputNameAttempts) +
              " suffix attempts");
}

ToolResult run_edit_xlsx(const WorkspaceToolContext& context, const json::Value& arguments,
                         const std::function<bool()>& cancelled) {
  if (!context.agent_mode) return fail("edit_xlsx is only available in Agent mode");
  MIREL_TRY(require_argument_object(arguments));
  auto path_text = required_path_argument(arguments, "edit_xlsx");
  MIREL_TRY(path_text);
  auto output_text = optional_string_argument(arguments, "outputPath");
  MIREL_TRY(output_text);
  std::optional<std::string> output_argument;
  if (*output_text && !trim_unicode_whitespace(**output_text).empty())
    output_argument = std::string(trim_unicode_whitespace(**output_text));
  auto create_parents = bool_argument(arguments, "createParents");
  MIREL_TRY(create_parents);
  const json::Value* sheets = argument_value(arguments, "sheets");
  if (!sheets || !sheets->is_array()) return fail("edit_xlsx requires a sheets array");
  if (sheets->empty()) return fail("edit_xlsx sheets cannot be empty");
  if (sheets->size() > kMaxEditGroups)
    return fail("edit_xlsx supports at most " + std::to_string(kMaxEditGroups) + " worksheet edit groups");

  auto source = resolve_tool_read_path(context, *path_text, "read");
  MIREL_TRY(source);
  MIREL_TRY(xlsx::require_xlsx_extension(source->path, "edit_xlsx"));
  MIREL_TRY(check_tool_path_rules(context, source->path, source->external));
  struct stat source_info {};
  if (::lstat(source->path.c_str(), &source_info) != 0)
    return fail("Unable to inspect source XLSX file: " + platform::last_system_error_text());
  if (!S_ISREG(source_info.st_mode)) return fail("edit_xlsx source is not a file");
  if (static_cast<std::uint64_t>(source_info.st_size) > kMaxSourceBytes)
    return fail("XLSX file exceeds the " + std::to_string(kMaxSourceBytes >> 20) + " MiB Agent edit limit");
  if (is_cancelled(cancelled)) return fail(kCancelled);
  auto bytes = agent_config::read_file_bytes(source->path);
  if (!bytes) return fail("Unable to read source XLSX file: " + bytes.error().message);
  MIREL_TRY(xlsx::validate_xlsx_archive(*bytes));
  auto workbook = xlsx::load_xlsx_workbook_bytes(*bytes);
  if (!workbook) return fail(source_parse_error(workbook.error().message));
  if (workbook->worksheets.empty()) return fail("XLSX workbook contains no editable worksheets");
  auto plans = xlsx::edit_xlsx_sheets(workbook->worksheets, *sheets, cancelled);
  MIREL_TRY(plans);
  const EditCounts counts = count_edits(*plans);
  auto replacements = xlsx::plan_worksheet_replacements(*bytes, workbook->sheet_entries, *plans);
  MIREL_TRY(replacements);

  ResolvedToolPath output;
  if (!output_argument) {
    auto chosen = default_edit_output_path(context, source->path);
    MIREL_TRY(chosen);
    output = std::move(*chosen);
  } else {
    auto resolved = resolve_tool_write_path(context, *output_argument, "write");
    MIREL_TRY(resolved);
    output = std::move(*resolved);
    if (output.path == source->path) return fail("edit_xlsx refuses to overwrite the source workbook");
    struct stat existing {};
    if (::lstat(output.path.c_str(), &existing) == 0)
      return fail("edit_xlsx refuses to overwrite an existing output file; choose a new outputPath");
  }
  MIREL_TRY(xlsx::require_xlsx_extension(output.path, "edit_xlsx"));
  std::error_code error;
  if (std::filesystem::is_directory(output.path, error)) return fail("edit_xlsx output target is a directory");
  MIREL_TRY(check_tool_path_rules(context, output.path, output.external));
  const std::string source_display = resolve_tool_path(context, source->path, source->external);
  const std::string output_display = resolve_tool_path(context, output.path, output.external);
  const std::filesystem::path parent = output.path.parent_path();
  if (parent.empty()) return fail("edit_xlsx output path has no parent directory");
  struct stat parent_info {};
  const bool parent_exists = ::stat(parent.c_str(), &parent_info) == 0;
  if (!parent_exists && !*create_parents)
    return fail("edit_xlsx parent directory does not exist: " + resolve_tool_path(context, parent, output.external) +
                ". Retry with createParents=true only when the requested output path is intentional");
  if (auto approval =
          file_change_approval_target(context, "edit_xlsx", arguments, "write", {output_display}, output.external))
    return fail(*approval);
  if (is_cancelled(cancelled)) return fail(kCancelled);
  if (!parent_exists) {
    std::filesystem::create_directories(parent, error);
    if (error) return fail("Unable to create parent directories: " + platform::system_error_text(error.value()));
  }
  MIREL_TRY(write_edited_package(*bytes, *replacements, output.path, cancelled));

  auto verification = xlsx::verify_edited_workbook(output.path, workbook->worksheets, *plans);
  if (!verification) {
    ::unlink(output.path.c_str());
    return fail("Edited XLSX workbook failed verification and was removed: " + verification.error().message);
  }
  struct stat output_info {};
  if (::stat(output.path.c_str(), &output_info) != 0)
    return fail("Unable to inspect edited XLSX workbook: " + platform::last_system_error_text());

  json::Value result = json::Value::object();
  result["path"] = output_display;
  result["sourcePath"] = source_display;
  result["external"] = output.external;
  result["kind"] = "xlsx";
  result["created"] = true;
  result["modified"] = true;
  result["sourcePreserved"] = true;
  result["recommendedFinalArtifact"] = true;
  result["replacementNotRequired"] = true;
  result["size"] = static_cast<std::uint64_t>(output_info.st_size);
  result["sheetCount"] = static_cast<std::uint64_t>(workbook->worksheets.size());
  result["editedSheetCount"] = static_cast<std::uint64_t>(plans->size());
  result["cellCount"] = counts.cells;
  result["formulaCellCount"] = counts.formulas;
  result["appendedRowCount"] = counts.appended_rows;
  result["appendedColumnCount"] = counts.appended_columns;
  result["mergedRangeAddCount"] = counts.merges_added;
  result["mergedRangeRemoveCount"] = counts.merges_removed;
  result["verification"] = std::move(*verification);
  std::string summary = std::string(kToolResultPrefix) + "modified XLSX " + source_display + " -> " + output_display +
                        " (" + std::to_string(plans->size()) + " sheets, " + std::to_string(counts.cells) + " cells, " +
                        std::to_string(counts.formulas) + " formulas, " + std::to_string(counts.appended_rows) +
                        " rows appended, " + std::to_string(counts.appended_columns) + " columns appended, " +
                        std::to_string(counts.merges_added) + " merges added, " +
                        std::to_string(counts.merges_removed) + " merges removed, source preserved, verified)";
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

ToolResult run_edit_xlsx_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  return run_edit_xlsx(context, arguments, nullptr);
}

}  // namespace mirel::agent::tools
