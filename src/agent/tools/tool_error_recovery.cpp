#include "agent/tools/tool_error_recovery.h"

#include <array>
#include <filesystem>

#include "agent/tools/plugin_business_failure.h"
#include "agent/tools/run_command_policy.h"
#include "agent/tools/tool_support.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/json/reader.h"

namespace mirel::agent::tools {
namespace {

constexpr std::array<std::string_view, 42> kKnownTools = {
    "list_workspace", "list_plugins", "list_mcp_servers", "open_plugin_editor_view", "open_mirelscope_project",
    "read_file", "read_pdf", "read_xlsx", "read_line", "read_many", "find_files", "search_text", "list_symbols",
    "go_to_definition", "find_references", "get_diagnostics", "git_status", "git_diff", "git_log", "update_plan",
    "ui_snapshot", "list_windows", "capture_window", "capture_html_preview", "present_image", "web_search",
    "mirel_knowledge_search", "write_file", "create_xlsx", "edit_xlsx", "replace_text", "apply_patch", "run_command",
    "open_in_editor", "get_workbench_state", "reveal_in_workspace", "show_diff", "open_web_url", "show_diagnostics",
    "reveal_task_output", "present_artifacts", "show_notification"};

constexpr std::array<std::string_view, 16> kPathTools = {
    "read_pdf", "read_file", "read_xlsx", "read_line", "read_many", "edit_xlsx", "find_files", "write_file",
    "search_text", "create_xlsx", "list_symbols", "replace_text", "list_workspace", "find_references",
    "get_diagnostics", "go_to_definition"};

bool contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

json::Value call(std::string name, json::Value arguments) {
  return {{"name", std::move(name)}, {"arguments", std::move(arguments)}};
}

json::Value request(std::string id, std::string name, json::Value arguments) {
  return {{"calls", json::Value::array({{{"id", std::move(id)}, {"name", std::move(name)}, {"arguments", std::move(arguments)}}})}};
}

std::string extension_lowered(std::string_view path) {
  std::string_view name = path;
  if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : ascii_lowercase(name.substr(dot + 1));
}

json::Value member_or_null(const json::Value& object, std::string_view key) {
  auto found = object.find(key);
  return found == object.end() ? json::Value() : *found;
}

json::Value binary_file_recovery(std::string kind, std::string instruction, std::string tool, std::string_view path) {
  return {{"kind", std::move(kind)},
          {"instruction", std::move(instruction)},
          {"providerNativeToolCall", call(std::move(tool), {{"path", std::string(path)}})}};
}

}  // namespace

json::Value workspace_tool_schema_recovery() {
  return {{"kind", "workspace_tool_schema"},
          {"instruction",
           "Retry with the selected workspace tool schema. Call the selected provider-native tool directly and pass only "
           "that tool's JSON arguments; do not wrap them in a calls array. Do not write Markdown fenced, XML-tagged, bare "
           "JSON, or other text mirel_ai_tool requests."},
          {"providerNativeExampleToolCall", provider_native_example_tool_call()},
          {"exampleToolRequest", example_tool_call_json()}};
}

json::Value path_resolution_recovery() {
  const json::Value list = {{"path", "."}, {"recursive", false}, {"maxEntries", 120}};
  // The shell of this system is bash; the model resolves an environment path through it.
  json::Value resolve = {{"command", "bash"}, {"cwd", "."}, {"timeoutSeconds", 30}};
  resolve["args"] = json::Value::array({"-c", "echo \"$HOME\""});
  return {{"kind", "path_resolution"},
          {"instruction",
           "Retry with a workspace-relative path from the current workspace or a resolved absolute path. File/path "
           "tools do not expand environment variables such as $HOME, ${HOME}, or ~. If an environment-derived path is "
           "required, first resolve it with an approved run_command, then call the file tool with the returned absolute "
           "path. Use provider-native tool calls only; if native tools are not presented, state the concrete "
           "provider/tool capability blocker instead of writing a text tool request."},
          {"providerNativeExampleToolCall", call("list_workspace", list)},
          {"exampleToolRequest", request("list-root", "list_workspace", list)},
          {"providerNativeResolveEnvironmentExampleToolCall", call("run_command", resolve)},
          {"resolveEnvironmentExampleToolRequest", request("resolve-userprofile", "run_command", resolve)}};
}

bool is_path_resolution_error(std::string_view error_text) {
  return contains(error_text, "unable to resolve path") || contains(error_text, "path cannot be empty") ||
         contains(error_text, "path is outside");
}

json::Value missing_path_recovery(std::string_view attempted_path) {
  const std::filesystem::path path{std::string(attempted_path)};
  std::string parent = utf8_lossy(path.parent_path().native());
  if (parent.empty()) parent = ".";
  std::string name = path.has_filename() && is_valid_utf8(path.filename().native()) ? path.filename().native()
                                                                                      : std::string(attempted_path);
  return {{"kind", "workspace_path_not_found"},
          {"attemptedPath", std::string(attempted_path)},
          {"instruction",
           "The requested workspace path does not exist. Do not retry the same path or invent optional files/directories. "
           "Treat Workspace root entries and prior list_workspace results as authoritative. Inspect the existing parent "
           "with list_workspace or locate the name with find_files, then wait for those runtime results before issuing "
           "a dependent read. If an optional path such as AGENTS.md or .ai/skills is absent, skip it instead of creating "
           "it solely to satisfy a read."},
          {"dependentCallRule",
           "Do not issue a read_file call in the same model response when its exact path depends on list_workspace or "
           "find_files results."},
          {"providerNativeParentListToolCall",
           call("list_workspace", {{"path", parent}, {"recursive", false}, {"maxEntries", 120}})},
          {"providerNativeFindFilesToolCall",
           call("find_files", {{"path", "."}, {"patterns", json::Value::array({name})}, {"kind", "any"}, {"maxResults", 50}})}};
}

json::Value parent_directory_missing_recovery(std::string_view tool_name, std::string_view attempted_path) {
  return {{"kind", "workspace_parent_directory_missing"},
          {"attemptedPath", std::string(attempted_path)},
          {"instruction", "The write target's parent directory does not exist. If the target path is intentional, retry "
                          "the same provider-native " + std::string(tool_name) +
                              " call with createParents=true. Do not invoke mkdir or a shell command just to prepare a "
                              "workspace write path. If the path was guessed, inspect the workspace first instead of "
                              "creating it."},
          {"requiredArgument", {{"createParents", true}}}};
}

json::Value plugin_business_failure_recovery(const json::Value& failure) {
  return {{"kind", "plugin_business_failure"},
          {"retryable", true},
          {"instruction", member_or_null(failure, "recovery")},
          {"code", member_or_null(failure, "code")},
          {"targetId", member_or_null(failure, "targetId")}};
}

std::optional<std::string> attempted_argument_path(const WorkspaceToolOutcome& outcome) {
  if (!outcome.result.is_object()) return std::nullopt;
  auto attempted = outcome.result.find("attemptedArguments");
  if (attempted == outcome.result.end() || !attempted->is_object()) return std::nullopt;
  auto path = attempted->find("path");
  if (path == attempted->end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

std::optional<json::Value> tool_error_with_recovery(const WorkspaceToolOutcome& outcome) {
  if (outcome.ok || outcome.external_file_request) return std::nullopt;
  // A plugin that refused the operation itself says what to do instead; that beats any reading
  // of the error text.
  if (auto failure = read_business_failure(outcome.result)) {
    return plugin_business_failure_recovery(*failure);
  }
  std::string error = outcome.content;
  if (outcome.result.is_object()) {
    auto member = outcome.result.find("error");
    if (member != outcome.result.end() && member->is_string()) error = member->get<std::string>();
  }
  const std::string lowered = ascii_lowercase(error);
  const std::string& tool = outcome.name;
  const std::optional<std::string> path = attempted_argument_path(outcome);

  constexpr std::string_view kSchemaPrefix = "APPLY_PATCH_SCHEMA_ERROR: ";
  if (tool == "apply_patch" && error.size() > 25 && error.starts_with(kSchemaPrefix)) {
    auto parsed = json::parse(std::string_view(error).substr(kSchemaPrefix.size()));
    if (!parsed.ok()) return std::nullopt;
    if (parsed->is_object() && parsed->value("kind", json::Value()) == "apply_patch_schema") return *parsed;
  }
  if (lowered.starts_with("unknown workspace tool:")) {
    json::Value names = json::Value::array();
    for (std::string_view name : kKnownTools) names.push_back(std::string(name));
    return json::Value{{"kind", "unknown_workspace_tool"},
                       {"instruction",
                        "Retry with one of the registered Mirel AI workspace tools. Do not invent tool names. Call the exact "
                        "registered provider-native tool directly with its JSON arguments. If native tools are not presented, "
                        "state the concrete provider/tool capability blocker instead of writing a text tool request."},
                       {"knownTools", std::move(names)},
                       {"providerNativeExampleToolCall", provider_native_example_tool_call()},
                       {"exampleToolRequest", example_tool_call_json()}};
  }
  if (tool == "run_command") return run_command_policy(lowered);
  if (tool == "read_file") {
    if (contains(lowered, "file is not valid utf-8 or gbk text") && path) {
      const std::string extension = extension_lowered(*path);
      if (extension == "pdf") {
        return binary_file_recovery(
            "pdf_requires_read_pdf",
            "The referenced file is a binary PDF, so read_file cannot decode it as text. Retry with the provider-native "
            "read_pdf tool. When the user attached a PDF selection, its range line number represents the PDF page number "
            "and should be passed as pageStart/pageEnd when available.",
            "read_pdf", *path);
      }
      if (extension == "xlsx") {
        return binary_file_recovery("xlsx_requires_read_xlsx",
                                    "The referenced file is a binary XLSX workbook, so read_file cannot decode it as text. "
                                    "Retry with the provider-native read_xlsx tool and request a worksheet, A1 range, or "
                                    "query as needed.",
                                    "read_xlsx", *path);
      }
    }
    if (contains(lowered, "read_file target is a directory")) {
      if (!path) return std::nullopt;
      return read_file_directory_recovery(*path);
    }
  }
  if (tool == "web_search" && contains(lowered, "web_search query must be 128 unicode characters or fewer")) {
    return json::Value{{"kind", "web_search_query_too_long"},
                       {"retryable", true},
                       {"maxLength", 128},
                       {"instruction",
                        "Retry web_search with one concise standalone public query of at most 128 Unicode characters. "
                        "Preserve the key entity, product, model, version, date, site restriction, and any necessary "
                        "constraints from the user's request. Remove conversational framing, but do not omit the search "
                        "subject or replace the request with a generic single word."}};
  }
  if (contains(lowered, "workspace path does not exist")) {
    if (!path) return std::nullopt;
    return missing_path_recovery(*path);
  }
  if ((tool == "write_file" || tool == "create_xlsx" || tool == "edit_xlsx") &&
      contains(lowered, "parent directory does not exist")) {
    if (!path) return std::nullopt;
    return parent_directory_missing_recovery(tool, *path);
  }
  if (std::find(kPathTools.begin(), kPathTools.end(), tool) != kPathTools.end() && is_path_resolution_error(lowered)) {
    return path_resolution_recovery();
  }
  if (tool == "edit_xlsx" && (contains(lowered, "requires a sheets array") ||
                              (contains(lowered, "worksheet") && contains(lowered, "requires cells, appendrows")))) {
    json::Value sheet = {{"sheetName", "Sheet1"}};
    sheet["appendRows"] = json::Value::array({json::Value::array({"new", "row"})});
    return json::Value{{"kind", "edit_xlsx_schema"},
                       {"instruction",
                        "Retry edit_xlsx with path plus a non-empty sheets array. Each sheet entry must identify sheetName "
                        "or 1-based sheetIndex for multi-sheet workbooks and provide at least one of cells, appendRows, "
                        "appendColumns, mergeCells, or unmergeCells. The source is preserved and the result is written to a "
                        "new suffixed XLSX file."},
                       {"requiredShape", {{"path", "book.xlsx"}, {"sheets", json::Value::array({sheet})}}}};
  }
  if (contains(lowered, "workspace tool argument") || contains(lowered, "requires a") || contains(lowered, "must be a")) {
    return workspace_tool_schema_recovery();
  }
  return std::nullopt;
}

json::Value model_tool_call_result(const WorkspaceToolOutcome& outcome) {
  json::Value result = completed_tool_call_result(outcome);
  if (!outcome.ok) {
    if (auto correction = tool_error_with_recovery(outcome)) result["correction"] = std::move(*correction);
  }
  return result;
}

}  // namespace mirel::agent::tools
