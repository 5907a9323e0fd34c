#include "agent/tools/patch_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "agent/runtime/pruned_history_marker.h"
#include "agent/tools/text_replacement.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "base/utf.h"
#include "core/json/writer.h"
#include "core/text_encoding/text_decoding.h"
#include "core/workspace_files/write_registry.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

constexpr char kSchemaInstruction[] =
    "Every edit must contain its own path, oldText and newText. A top-level path does not apply to edits. Return a "
    "corrected provider-native apply_patch call. Empty newText is allowed. Do not guess a target or execute this "
    "placeholder example.";

// The target must be a regular file the user may write; the canonical path holds no links.
Status check_replace_target(const std::filesystem::path& target, std::string_view tool) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0)
    return fail("Unable to inspect " + std::string(tool) + " target: " + platform::last_system_error_text());
  if (!S_ISREG(info.st_mode)) return fail(std::string(tool) + " target is not a file");
  if (::access(target.c_str(), W_OK) != 0) return fail(std::string(tool) + " target is read-only");
  return {};
}

std::optional<std::string> shape_error(const json::Value& arguments) {
  if (!arguments.is_object()) return apply_patch_schema_error_text("argument", "JSON object");
  auto edits = arguments.find("edits");
  if (edits == arguments.end() || !edits->is_array())
    return apply_patch_schema_error_text("edits", "non-empty array of edit objects");
  if (edits->empty() || edits->size() > kApplyPatchEditLimit)
    return apply_patch_schema_error_text("edits", "non-empty array within the edit limit");
  for (std::size_t i = 0; i < edits->size(); ++i) {
    const json::Value& edit = (*edits)[i];
    const std::string entry = "edits[" + std::to_string(i) + "]";
    if (!edit.is_object()) return apply_patch_schema_error_text(entry, "JSON object");
    auto string_member = [&edit](const char* key) -> const json::Value* {
      auto it = edit.find(key);
      return it != edit.end() && it->is_string() ? &*it : nullptr;
    };
    const json::Value* path = string_member("path");
    if (!path || trim_unicode_whitespace(path->get_ref<const std::string&>()).empty())
      return apply_patch_schema_error_text(entry + ".path", "non-empty workspace-relative path string");
    const json::Value* old_text = string_member("oldText");
    if (!old_text || old_text->get_ref<const std::string&>().empty())
      return apply_patch_schema_error_text(entry + ".oldText", "non-empty exact existing text string");
    if (!string_member("newText"))
      return apply_patch_schema_error_text(entry + ".newText", "replacement string, including an empty string");
    auto replace_all = edit.find("replaceAll");
    if (replace_all != edit.end() && !replace_all->is_null() && !replace_all->is_boolean())
      return apply_patch_schema_error_text(entry + ".replaceAll", "boolean");
  }
  return std::nullopt;
}

struct PendingFile {
  std::filesystem::path target;
  std::string display_path;
  std::string initial_text;
  std::string current_text;
  std::string encoding;
  std::uint64_t replacements = 0;
  bool external = false;
};

}  // namespace

json::Value apply_patch_schema_error(std::string_view argument_path, std::string_view expected) {
  json::Value error = json::Value::object();
  error["kind"] = "apply_patch_schema";
  error["retryable"] = true;
  error["argumentPath"] = std::string(argument_path);
  error["expected"] = std::string(expected);
  error["instruction"] = kSchemaInstruction;
  error["requiredShape"] = json::Value{
      {"edits", json::Value::array({json::Value{{"path", "<the intended workspace-relative file>"},
                                                {"oldText", "<exact existing text>"},
                                                {"newText", "<replacement text>"}}})}};
  return error;
}

std::string apply_patch_schema_error_text(std::string_view argument_path, std::string_view expected) {
  return "APPLY_PATCH_SCHEMA_ERROR: " + json::write_compact(apply_patch_schema_error(argument_path, expected));
}

json::Value patched_files_summary(const std::vector<PatchedFile>& files) {
  json::Value list = json::Value::array();
  for (const PatchedFile& file : files) {
    list.push_back(json::Value{{"path", file.display_path},
                               {"external", file.external},
                               {"replacements", file.replacements},
                               {"encoding", file.encoding},
                               {"chars", static_cast<std::uint64_t>(count_scalars(file.new_text))}});
  }
  return list;
}

ToolResult run_apply_patch_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                ModifiedFileRecorder* recorder) {
  if (!context.agent_mode) return fail("apply_patch is only available in Agent mode");
  if (auto error = shape_error(arguments)) return fail(*error);
  const json::Value& edits = arguments["edits"];

  std::vector<PendingFile> pending;
  std::map<std::string, std::size_t> index_by_path;
  for (const json::Value& edit : edits) {
    const std::string& new_text = edit["newText"].get_ref<const std::string&>();
    const std::string& old_text = edit["oldText"].get_ref<const std::string&>();
    const bool replace_all = edit.contains("replaceAll") && edit["replaceAll"].is_boolean() &&
                             edit["replaceAll"].get<bool>();
    MIREL_TRY(contains_pruned_history_marker("apply_patch edit newText", new_text));
    MIREL_TRY_ASSIGN(ResolvedToolPath resolved,
                     resolve_tool_read_path(context, edit["path"].get_ref<const std::string&>(), "replace"));
    MIREL_TRY(check_replace_target(resolved.path, "apply_patch"));
    MIREL_TRY(check_tool_path_rules(context, resolved.path, resolved.external));
    const std::string key = utf8_lossy(resolved.path.native());
    auto found = index_by_path.find(key);
    if (found == index_by_path.end()) {
      MIREL_TRY_ASSIGN(DecodedText decoded, read_text_file_decoded(resolved.path));
      pending.push_back(PendingFile{resolved.path, resolve_tool_path(context, resolved.path, resolved.external),
                                    decoded.text, decoded.text, decoded.encoding, 0, resolved.external});
      found = index_by_path.emplace(key, pending.size() - 1).first;
    }
    if (found->second >= pending.size()) return fail("apply_patch internal file index error");
    PendingFile& file = pending[found->second];
    auto match = replacement_variants_with_crlf(file.current_text, old_text, new_text);
    if (!match) return fail("apply_patch oldText was not found in " + file.display_path);
    if (match->count >= 2 && !replace_all)
      return fail("apply_patch oldText matched " + std::to_string(match->count) + " times in " + file.display_path +
                  "; provide a more specific oldText or set replaceAll true");
    file.current_text = replace_occurrences(file.current_text, *match, replace_all);
    file.replacements += replace_all ? match->count : 1;
  }

  std::vector<std::string> display_paths;
  bool any_external = false;
  for (const PendingFile& file : pending) {
    display_paths.push_back(file.display_path);
    any_external = any_external || file.external;
  }
  if (auto approval =
          file_change_approval_target(context, "apply_patch", arguments, "replace", display_paths, any_external))
    return fail(*approval);

  // Each write is atomic, so a failed write left its own file as it was; the files written
  // before it get their initial text back.
  std::vector<const PendingFile*> written;
  for (const PendingFile& file : pending) {
    Status saved = encode_text_for_save(file.target, file.current_text, file.encoding);
    if (!saved) {
      for (const PendingFile* done : written) (void)encode_text_for_save(done->target, done->initial_text, done->encoding);
      return fail("Unable to apply patch; written files were restored where possible: " + saved.error().message);
    }
    written.push_back(&file);
  }
  if (recorder) {
    for (const PendingFile& file : pending)
      recorder->record_file_change(file.display_path, file.initial_text, file.encoding, file.current_text,
                                   file.encoding, file.external);
  }

  std::vector<PatchedFile> summary_files;
  for (const PendingFile& file : pending)
    summary_files.push_back(
        PatchedFile{file.display_path, file.external, file.replacements, file.encoding, file.current_text});
  json::Value result = json::Value::object();
  result["edits"] = static_cast<std::uint64_t>(edits.size());
  result["files"] = patched_files_summary(summary_files);
  std::string summary = std::string(kToolResultPrefix) + "applied " + std::to_string(edits.size()) +
                        " patch edits across " + std::to_string(pending.size()) + " files";
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

ToolResult run_apply_patch_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  return run_apply_patch_tool(context, arguments, nullptr);
}

ToolResult run_replace_text_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                                 ModifiedFileRecorder* recorder) {
  if (!context.agent_mode) return fail("replace_text is only available in Agent mode");
  MIREL_TRY(require_argument_object(arguments));
  MIREL_TRY_ASSIGN(std::string path_text, required_path_argument(arguments, "replace_text"));
  const json::Value* old_value = argument_value(arguments, "oldText");
  if (!old_value) return fail("replace_text requires oldText");
  if (!old_value->is_string()) return fail(argument_must_be("oldText", "a string"));
  const json::Value* new_value = argument_value(arguments, "newText");
  if (!new_value) return fail("replace_text requires newText");
  if (!new_value->is_string()) return fail(argument_must_be("newText", "a string"));
  const std::string& old_text = old_value->get_ref<const std::string&>();
  const std::string& new_text = new_value->get_ref<const std::string&>();
  MIREL_TRY(contains_pruned_history_marker("replace_text newText", new_text));
  MIREL_TRY_ASSIGN(bool replace_all, bool_argument(arguments, "replaceAll"));
  if (old_text.empty()) return fail("replace_text oldText cannot be empty");

  MIREL_TRY_ASSIGN(ResolvedToolPath resolved, resolve_tool_read_path(context, path_text, "replace"));
  MIREL_TRY(check_replace_target(resolved.path, "replace_text"));
  MIREL_TRY(check_tool_path_rules(context, resolved.path, resolved.external));
  MIREL_TRY_ASSIGN(DecodedText decoded, read_text_file_decoded(resolved.path));
  auto match = replacement_variants_with_crlf(decoded.text, old_text, new_text);
  if (!match) return fail("replace_text oldText was not found");
  if (match->count >= 2 && !replace_all)
    return fail("replace_text oldText matched " + std::to_string(match->count) +
                " times; provide a more specific oldText or set replaceAll true");
  const std::string updated = replace_occurrences(decoded.text, *match, replace_all);
  const std::uint64_t replacements = replace_all ? match->count : 1;
  const std::string display_path = resolve_tool_path(context, resolved.path, resolved.external);
  if (auto approval =
          file_change_approval_target(context, "replace_text", arguments, "replace", {display_path}, resolved.external))
    return fail(*approval);
  Status saved = encode_text_for_save(resolved.path, updated, decoded.encoding);
  // The write is atomic: when it failed, the file still holds the text as read.
  if (!saved) {
    return fail("Unable to replace text; original contents were restored: " + saved.error().message);
  }
  if (recorder)
    recorder->record_file_change(display_path, decoded.text, std::string(decoded.encoding), updated,
                                 std::string(decoded.encoding), resolved.external);

  json::Value result = json::Value::object();
  result["path"] = display_path;
  result["external"] = resolved.external;
  result["replacements"] = replacements;
  result["encoding"] = decoded.encoding;
  result["chars"] = static_cast<std::uint64_t>(count_scalars(updated));
  std::string summary = std::string(kToolResultPrefix) + "replaced text in " +
                        (resolved.external ? "external file " : "") + display_path + " (" +
                        std::to_string(replacements) + " replacement" + (replace_all && replacements != 1 ? "s" : "") +
                        ")";
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

ToolResult run_replace_text_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  return run_replace_text_tool(context, arguments, nullptr);
}

}  // namespace mirel::agent::tools
