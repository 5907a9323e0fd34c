#include "agent/tools/write_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "agent/runtime/pruned_history_marker.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_arguments.h"
#include "agent/tools/tool_paths.h"
#include "base/utf.h"
#include "core/text_encoding/text_encoding.h"
#include "core/workspace_files/write_registry.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {

ToolResult run_write_file_tool(const WorkspaceToolContext& context, const json::Value& arguments,
                               ModifiedFileRecorder* recorder) {
  if (!context.agent_mode) return fail("write_file is only available in Agent mode");
  MIREL_TRY(require_argument_object(arguments));
  MIREL_TRY_ASSIGN(std::string path_text, required_path_argument(arguments, "write_file"));
  const json::Value* contents_value = argument_value(arguments, "contents");
  if (!contents_value) return fail("write_file requires contents");
  if (!contents_value->is_string()) return fail(argument_must_be("contents", "a string"));
  const std::string contents = contents_value->get<std::string>();
  MIREL_TRY(contains_pruned_history_marker("write_file contents", contents));
  MIREL_TRY_ASSIGN(std::optional<std::string> encoding_argument, optional_string_argument(arguments, "encoding"));
  MIREL_TRY_ASSIGN(bool create_parents, bool_argument(arguments, "createParents"));
  const char* requested_encoding = nullptr;
  if (encoding_argument) {
    auto parsed = parse_text_encoding(*encoding_argument);
    if (!parsed.ok()) return fail("write_file encoding must be utf-8, utf-8-bom, or gbk");
    requested_encoding = *parsed;
  }

  MIREL_TRY_ASSIGN(ResolvedToolPath resolved, resolve_tool_write_path(context, path_text, "write"));
  const std::filesystem::path& target = resolved.path;
  std::error_code error;
  if (std::filesystem::is_directory(target, error)) return fail("write_file target is a directory");
  MIREL_TRY(check_tool_path_rules(context, target, resolved.external));
  const std::string display_path = resolve_tool_path(context, target, resolved.external);
  const std::filesystem::path parent = target.parent_path();
  if (parent.empty()) return fail("write_file path has no parent directory");
  struct stat parent_info {};
  const bool parent_exists = ::stat(parent.c_str(), &parent_info) == 0;
  if (!parent_exists && !create_parents)
    return fail("write_file parent directory does not exist: " + resolve_tool_path(context, parent, resolved.external) +
                ". Retry with createParents=true only when the requested path is intentional");
  if (auto approval =
          file_change_approval_target(context, "write_file", arguments, "write", {display_path}, resolved.external))
    return fail(*approval);
  if (!parent_exists) {
    std::filesystem::create_directories(parent, error);
    if (error) return fail("Unable to create parent directories: " + platform::system_error_text(error.value()));
  }

  std::optional<std::string> before;
  std::optional<std::string> before_encoding;
  struct stat target_info {};
  if (::stat(target.c_str(), &target_info) == 0) {
    // A file that is not decodable text is never overwritten.
    MIREL_TRY_ASSIGN(DecodedText existing, read_text_file_decoded(target));
    before = std::move(existing.text);
    before_encoding = existing.encoding;
  }
  const char* encoding = requested_encoding ? requested_encoding
                         : before_encoding  ? parse_text_encoding(*before_encoding).value()
                                            : kEncodingUtf8;
  MIREL_TRY(encode_text_for_save(target, contents, encoding));
  MIREL_TRY_ASSIGN(DecodedText written, read_text_file_decoded(target));
  struct stat written_info {};
  if (::stat(target.c_str(), &written_info) != 0)
    return fail("Unable to inspect written file: " + platform::last_system_error_text());
  // The record carries the canonical name, so a later restore compares it with what it reads.
  if (recorder) recorder->record_file_change(display_path, before, before_encoding, written.text,
                                             std::string(encoding), resolved.external);

  const std::string shown_encoding = encoding_argument ? *encoding_argument : std::string(encoding);
  const std::uint64_t chars = count_scalars(contents);
  json::Value result = json::Value::object();
  result["path"] = display_path;
  result["external"] = resolved.external;
  result["created"] = !before.has_value();
  result["encoding"] = shown_encoding;
  result["size"] = static_cast<std::uint64_t>(written_info.st_size);
  result["chars"] = chars;
  std::string summary = std::string(kToolResultPrefix) + "wrote " + (resolved.external ? "external file " : "") +
                        display_path + " (" + std::to_string(chars) + " chars, " + shown_encoding + ")";
  return WorkspaceToolOutput{std::move(result), std::move(summary)};
}

ToolResult run_write_file_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  return run_write_file_tool(context, arguments, nullptr);
}

}  // namespace mirel::agent::tools
