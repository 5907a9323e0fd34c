#include "agent/tools/tool_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/utf.h"

namespace mirel::agent::tools {

std::string tool_call_id_or_generated(const std::optional<std::string>& id, const Clock& clock) {
  if (id && !trim_unicode_whitespace(*id).empty()) return *id;
  return "tool-" + std::to_string(clock.wall_ms());
}

std::string BatchToolCallIds::next(const std::optional<std::string>& id) {
  std::string chosen = tool_call_id_or_generated(id, clock_);
  bool generated = !(id && !trim_unicode_whitespace(*id).empty());
  if (generated && used_.contains(chosen)) {
    for (std::uint64_t n = 2;; ++n) {
      std::string candidate = chosen + "-" + std::to_string(n);
      if (!used_.contains(candidate)) {
        chosen = std::move(candidate);
        break;
      }
    }
  }
  used_.insert(chosen);
  return chosen;
}

Status check_git_add_staging_all(const std::vector<std::string>& arguments) {
  bool all = !arguments.empty() && (arguments[0] == "-A" || arguments[0] == "--all");
  if (all && (arguments.size() == 1 || (arguments.size() == 2 && arguments[1] == "."))) return {};
  return fail("run_command git add is only approved for staging all workspace changes");
}

std::string resolve_program_on_path(std::string_view name) {
  std::string bare(name);
  if (bare.empty() || bare.find('/') != std::string::npos || bare.find('\\') != std::string::npos) return bare;
  const char* path = std::getenv("PATH");
  if (!path) return bare;
  std::string_view dirs(path);
  while (true) {
    std::size_t end = dirs.find(':');
    std::string_view dir = dirs.substr(0, end);
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + bare;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string_view::npos) break;
    dirs.remove_prefix(end + 1);
  }
  return bare;
}

json::Value read_file_directory_recovery(std::string_view attempted_path) {
  return json::Value{
      {"kind", "workspace_path_is_directory"},
      {"attemptedPath", attempted_path},
      {"instruction",
       "read_file accepts one existing regular file only. The requested path is a directory; call list_workspace "
       "for that path and wait for the directory entries before reading a selected file."},
      {"providerNativeToolCall",
       {{"name", "list_workspace"},
        {"arguments", {{"path", attempted_path}, {"recursive", false}, {"maxEntries", 120}}}}},
  };
}

json::Value provider_native_example_tool_call() {
  return json::Value{{"name", "read_file"}, {"arguments", {{"path", "src/main.ts"}}}};
}

json::Value example_tool_call_json() {
  json::Value call = provider_native_example_tool_call();
  call["id"] = "read-main";
  return json::Value{{"calls", json::Value::array({call})}};
}

std::optional<std::pair<std::string, std::string>> edit_xlsx_result_artifact(std::string_view tool_name,
                                                                             const json::Value& result) {
  if (tool_name != "write_file" && tool_name != "create_xlsx" && tool_name != "edit_xlsx") return std::nullopt;
  if (!result.is_object()) return std::nullopt;
  auto created = result.find("created");
  auto path = result.find("path");
  if (created == result.end() || !created->is_boolean() || !created->get<bool>()) return std::nullopt;
  if (path == result.end() || !path->is_string()) return std::nullopt;
  const std::string& text = path->get_ref<const std::string&>();
  std::size_t slash = text.rfind('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) name = text;
  return std::make_pair(text, name);
}

bool is_parallel_read_tool(std::string_view tool_name) {
  for (std::string_view name :
       {"git_log", "git_diff", "read_file", "read_line", "read_many", "find_files", "git_status", "search_text"}) {
    if (name == tool_name) return true;
  }
  return false;
}

}  // namespace mirel::agent::tools
