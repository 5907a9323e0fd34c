#include "agent/tools/tool_call_summary.h"

#include <optional>

#include "agent/tools/tool_text.h"

namespace mirel::agent::tools {
namespace {

const json::Value* member(const json::Value& arguments, const char* key) {
  if (!arguments.is_object()) return nullptr;
  auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &*found;
}

std::optional<std::string> non_empty_string(const json::Value& arguments, const char* key) {
  const json::Value* value = member(arguments, key);
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> integer_text(const json::Value& arguments, const char* key) {
  const json::Value* value = member(arguments, key);
  if (!value || json::kind_of(*value) != json::Kind::unsigned_integer) return std::nullopt;
  return value->dump();
}

std::optional<std::size_t> array_size(const json::Value& arguments, const char* key) {
  const json::Value* value = member(arguments, key);
  if (!value || !value->is_array()) return std::nullopt;
  return value->size();
}

std::string pluralize(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

std::optional<std::string> summary_detail(std::string_view name, const json::Value& arguments) {
  if (is_one_of(name, {"read_file", "read_pdf", "read_xlsx", "edit_xlsx", "find_files", "write_file", "create_xlsx",
                       "ui_snapshot", "replace_text", "list_symbols", "list_workspace", "get_diagnostics"})) {
    return non_empty_string(arguments, "path");
  }
  if (name == "read_line") {
    auto path = non_empty_string(arguments, "path");
    auto start = integer_text(arguments, "startLine");
    auto end = integer_text(arguments, "endLine");
    if (!path || !start || !end) return std::nullopt;
    return *path + ":" + *start + "-" + *end;
  }
  if (name == "find_references" || name == "go_to_definition") {
    auto path = non_empty_string(arguments, "path");
    auto line = integer_text(arguments, "line");
    auto column = integer_text(arguments, "column");
    if (!path || !line || !column) return std::nullopt;
    return *path + ":" + *line + ":" + *column;
  }
  if (name == "read_many") {
    if (auto n = array_size(arguments, "files")) return pluralize_files(*n);
    return std::nullopt;
  }
  if (name == "apply_patch") {
    if (auto n = array_size(arguments, "edits")) return pluralize_edits(*n);
    return std::nullopt;
  }
  if (name == "update_plan") {
    if (auto n = array_size(arguments, "items")) return pluralize_items(*n);
    return std::nullopt;
  }
  if (name == "web_search" || name == "list_windows") {
    if (auto query = non_empty_string(arguments, "query")) return quoted_summary_text(*query);
    return std::nullopt;
  }
  if (name == "mirel_knowledge_search") {
    if (auto question = non_empty_string(arguments, "question")) return quoted_summary_text(*question);
    return std::nullopt;
  }
  if (name == "search_text") {
    auto query = non_empty_string(arguments, "query");
    if (!query) return std::nullopt;
    return quoted_summary_text(*query) + " in " + non_empty_string(arguments, "path").value_or(".");
  }
  if (name == "run_command") {
    auto command = non_empty_string(arguments, "command");
    if (!command) return std::nullopt;
    const json::Value* args = member(arguments, "args");
    std::string joined = args && args->is_array() ? join_summary_args(*args) : std::string();
    return truncate_with_ellipsis(*command + " " + joined, 80);
  }
  if (name == "present_image") return non_empty_string(arguments, "imageId");
  if (name == "capture_window") return non_empty_string(arguments, "windowId");
  if (name == "open_mirelscope_project") return non_empty_string(arguments, "projectPath");
  if (name == "git_status") return std::string("git status");
  if (name == "git_diff") return std::string("git diff");
  if (name == "git_log") return std::string("git log");
  return std::nullopt;
}

}  // namespace

std::string quoted_summary_text(std::string_view text) { return "\"" + truncate_with_ellipsis(text, 60) + "\""; }
std::string pluralize_edits(std::size_t count) { return pluralize(count, "edit"); }
std::string pluralize_files(std::size_t count) { return pluralize(count, "file"); }
std::string pluralize_items(std::size_t count) { return pluralize(count, "item"); }

std::string join_summary_args(const json::Value& array) {
  std::string joined;
  std::size_t taken = 0;
  for (const auto& element : array) {
    if (!element.is_string()) continue;
    if (taken == 4) break;
    if (taken++ > 0) joined.push_back(' ');
    joined += element.get_ref<const std::string&>();
  }
  return joined;
}

std::string tool_call_summary(std::string_view tool_name, std::string_view call_id, const json::Value& arguments) {
  std::string summary = "Workspace tool: " + std::string(tool_name);
  if (auto detail = summary_detail(tool_name, arguments)) summary += " " + *detail;
  return summary + " (" + std::string(call_id) + ")";
}

}  // namespace mirel::agent::tools
