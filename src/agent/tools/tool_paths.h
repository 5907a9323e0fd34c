#pragma once
// Tool paths and the workspace boundary.
//
// A model names files with a path text, relative to the workspace or absolute. Both "/" and "\"
// separate; a ":" inside a name is refused (it would name an alternate data stream elsewhere);
// drive, UNC and verbatim prefixes mean nothing on Linux and are not recognised. Canonical paths
// come from realpath, and every inside-the-workspace test, approved path and key compares exactly:
// "/w/Proj" is outside "/w/proj".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/tool_context.h"
#include "base/result.h"

namespace mirel::agent::tools {

struct ResolvedToolPath {
  std::filesystem::path path;  // canonical
  bool external = false;       // outside the workspace root
};

// Trims, refuses empty texts, NUL and ":" in a name, and joins a relative text to the root.
// No file system access; "." and ".." are kept.
Result<std::filesystem::path> resolve_workspace_relative_path(const std::filesystem::path& root, std::string_view text);

// The path below the root with "/" separators; "." for the root itself or a path not under it.
std::string workspace_relative_display_path(const std::filesystem::path& root, const std::filesystem::path& path);
inline std::string workspace_display_path(const WorkspaceToolContext& context, const std::filesystem::path& path) {
  return workspace_relative_display_path(context.workspace_root, path);
}
// The display path of a target: the full path when external, else the workspace-relative form.
std::string resolve_tool_path(const WorkspaceToolContext& context, const std::filesystem::path& path, bool external);
// The text glob patterns are matched against.
std::string glob_match_path(const WorkspaceToolContext& context, const std::filesystem::path& path, bool external);
// A plain relative path a command may take as an argument: not empty, not starting with "-" or
// ":", not absolute, no ".." component.
bool is_safe_relative_path_argument(std::string_view text);

// The path lies at or below the root: a component prefix, or the "/"-texts without trailing "/"
// are equal or the path's begins with the root's and "/". Case matters.
bool path_is_within(const std::filesystem::path& root, const std::filesystem::path& path);

// The last component is exactly node_modules, target, .git or dist.
bool is_ignored_walk_name(const std::filesystem::path& path);
// ".env", ".env.*" or "*.pem", ASCII case ignored.
bool is_sensitive_file_name(std::string_view name);

// For targets outside the workspace: sensitive directories anywhere in the path, the profile's
// providers.json (as ".mirel_ai/config/providers.json" or below `profile_folder`), MCP secrets and
// sensitive file names.
Status check_sensitive_tool_path(const std::filesystem::path& path,
                                 const std::optional<std::filesystem::path>& profile_folder = std::nullopt);
// For targets inside the workspace: ignored directories below the root and sensitive file names.
Status check_ignored_directory_path(const WorkspaceToolContext& context, const std::filesystem::path& path);
Status check_tool_path_rules(const WorkspaceToolContext& context, const std::filesystem::path& path, bool external);

// A canonical path outside the workspace that needs no new approval: full external access, a
// path the user approved this turn, or, for reading only, a path below the profile folder.
bool is_external_path_preapproved(const WorkspaceToolContext& context, const std::filesystem::path& path,
                                  std::string_view operation);

// Resolves a path that must exist; a target outside the workspace that may not be used without
// approval fails with the external-file access marker text.
Result<ResolvedToolPath> resolve_tool_read_path(const WorkspaceToolContext& context, std::string_view text,
                                                std::string_view operation);
// Resolves a target that may not exist yet, through its nearest existing ancestor.
Result<ResolvedToolPath> resolve_tool_write_path(const WorkspaceToolContext& context, std::string_view text,
                                                 std::string_view operation);

// Creates (one level) and canonicalises a directory that must stay inside the workspace.
Result<std::filesystem::path> resolve_workspace_image_directory(const std::filesystem::path& root,
                                                                const std::filesystem::path& directory);

// ".ai/docs", ".ai/plans" or ".ai/tmp" when the path lies in that archive folder of the root.
std::optional<std::string> default_excluded_archive(const std::filesystem::path& path, const std::filesystem::path& root);

// The display text of a plugin tool's input path. Linux paths carry no verbatim prefix to strip,
// so this is the lossy text of the path.
std::string plugin_input_display_path(const std::filesystem::path& path);
inline std::string simplified_path_text(const std::filesystem::path& path) { return plugin_input_display_path(path); }

}  // namespace mirel::agent::tools
