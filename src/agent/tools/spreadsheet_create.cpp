#include "agent/tools/spreadsheet_create.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "core/xlsx/created_workbook_verification.h"
#include "core/xlsx/worksheet_spec.h"
#include "core/xlsx/xlsx_workbook.h"
#include "core/xlsx/xlsx_writer.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

constexpr char kCancelled[] = "AI generation cancelled";

}  // namespace

ToolResult run_create_xlsx(const WorkspaceToolContext& context, const json::Value& arguments,
                           const std::function<bool()>& cancelled) {
  if (!context.agent_mode) return fail("create_xlsx is only available in Agent mode");
  MIREL_TRY(require_argument_object(arguments));
  auto path_text = required_path_argument(arguments, "create_xlsx");
  MIREL_TRY(path_text);
  auto create_parents = bool_argument(arguments, "createParents");
  MIREL_TRY(create_parents);
  const json::Value* sheets = argument_value(arguments, "sheets");
  if (!sheets || !sheets->is_array()) return fail("create_xlsx requires a sheets array");
  if (sheets->empty()) return fail("create_xlsx sheets cannot be empty");
  if (sheets->size() > xlsx::kMaxCreatedSheets)
    return fail("create_xlsx supports at most " + std::to_string(xlsx::kMaxCreatedSheets) + " worksheets");
  if (cancelled && cancelled()) return fail(kCancelled);
  // Every schema error comes before anything about the path.
  auto build = xlsx::write_xlsx_worksheet(*sheets, cancelled);
  MIREL_TRY(build);

  auto resolved = resolve_tool_write_path(context, *path_text, "write");
  MIREL_TRY(resolved);
  const std::filesystem::path& target = resolved->path;
  MIREL_TRY(xlsx::require_xlsx_extension(target, "create_xlsx"));
  std::error_code error;
  const auto status = std::filesystem::symlink_status(target, error);
  if (std::filesystem::is_directory(std::filesystem::status(target, error)))
    return fail("create_xlsx target is a directory");
  if (std::filesystem::exists(status))
    return fail("create_xlsx refuses to overwrite an existing file; choose a new output path");
  MIREL_TRY(check_tool_path_rules(context, target, resolved->external));
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty()) return fail("create_xlsx path has no parent directory");
  struct stat parent_info {};
  const bool parent_exists = ::stat(parent.c_str(), &parent_info) == 0;
  if (!parent_exists && !*create_parents)
    return fail("create_xlsx parent directory does not exist: " + resolve_tool_path(context, parent, resolved->external) +
                ". Retry with createParents=true only when the requested path is intentional");
  const std::string display_path = resolve_tool_path(context, target, resolved->external);
  if (auto approval = file_change_approval_target(context, "create_xlsx", arguments, "write", {display_path},
                                                  resolved->external))
    return fail(*approval);
  if (cancelled && cancelled()) return fail(kCancelled);
  if (!parent_exists) {
    std::filesystem::create_directories(parent, error);
    if (error) return fail("Unable to create parent directories: " + platform::system_error_text(error.value()));
  }
  MIREL_TRY(xlsx::create_xlsx_file_without_replacing(*build, target, cancelled));

  auto verification = xlsx::verify_created_workbook(target, build->sheet_names);
  if (!verification) {
    ::unlink(target.c_str());
    return fail("Created XLSX workbook failed verification and was removed: " + verification.error().message);
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0)
    return fail("Unable to inspect created XLSX workbook: " + platform::last_system_error_text());

  json::Value result = json::Value::object();
  result["path"] = display_path;
  result["external"] = resolved->external;
  result["kind"] = "xlsx";
  result["created"] = true;
  result["size"] = static_cast<std::uint64_t>(info.st_size);
  result["sheetCount"] = static_cast<std::uint64_t>(build->sheet_names.size());
  result["sheetNames"] = build->sheet_names;
  result["cellCount"] = build->cell_count;
  result["formulaCellCount"] = build->formula_cell_count;
  result["verification"] = std::move(*verification);
  std::string summary = std::string(kToolResultPrefix) + "created XLSX " + display_path + " (" +
                        std::to_string(build->sheet_names.size()) + " sheets, " + std::to_string(build->cell_count) +
                        " cells, " + std::to_string(build->formula_cell_count) + " formulas, verified)";
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

ToolResult run_create_xlsx_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  return run_create_xlsx(context, arguments, nullptr);
}

}  // namespace mirel::agent::tools
