#include "agent/tools/tool_paths.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "agent/tools/tool_approvals.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "core/agent_config/models_config.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kIgnoredNames = {"node_modules", "target", ".git", "dist"};
constexpr std::array<std::string_view, 6> kSensitiveDirectories = {".git", ".ssh", ".gnupg", "node_modules", "target",
                                                                   "dist"};

// The names of a path, without the root and without empty pieces.
std::vector<std::string_view> names_of(std::string_view text) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool is_absolute_text(std::string_view text) { return !text.empty() && text.front() == '/'; }

// The names of `path` below `root` when root's names are a prefix of them (both absolute or
// both relative); none otherwise.
std::optional<std::vector<std::string_view>> names_below(const std::string& root, const std::string& path) {
  if (is_absolute_text(root) != is_absolute_text(path)) return std::nullopt;
  auto root_names = names_of(root);
  auto path_names = names_of(path);
  if (root_names.size() > path_names.size()) return std::nullopt;
  for (std::size_t i = 0; i < root_names.size(); ++i) {
    if (root_names[i] != path_names[i]) return std::nullopt;
  }
  return std::vector<std::string_view>(path_names.begin() + static_cast<std::ptrdiff_t>(root_names.size()),
                                       path_names.end());
}

std::string trim_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string join_names(const std::vector<std::string_view>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text.push_back('/');
    text += name;
  }
  return text;
}

bool is_ignored_name(std::string_view name) {
  for (auto ignored : kIgnoredNames) {
    if (name == ignored) return true;
  }
  return false;
}

bool is_missing_error(int error) { return error == ENOENT || error == ENOTDIR; }

Result<fs::path> canonical_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return fail(platform::last_system_error_text());
  fs::path canonical(resolved);
  std::free(resolved);
  return canonical;
}

// Steps after the inside test, shared by both resolvers.
Result<ResolvedToolPath> decide_outside(const WorkspaceToolContext& context, fs::path canonical,
                                        std::string_view operation, bool strict_mode_allows) {
  bool allowed = is_external_path_preapproved(context, canonical, operation) ||
                 (strict_mode_allows && context.file_access_mode == FileAccessMode::strict_approval);
  // A sensitive file is refused, never offered for approval.
  MIREL_TRY(check_sensitive_tool_path(canonical, context.profile_folder));
  if (!allowed) return fail(request_external_file_access(operation, canonical));
  return ResolvedToolPath{std::move(canonical), true};
}

}  // namespace

Result<fs::path> resolve_workspace_relative_path(const fs::path& root, std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return fail("Workspace tool path cannot be empty");
  if (trimmed.find('\0') != std::string_view::npos) return fail("Workspace tool path cannot contain NUL characters");
  std::string native(trimmed);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  for (auto name : names_of(native)) {
    if (name.find(':') != std::string_view::npos) {
      return fail("Workspace tools do not support NTFS alternate data streams");
    }
  }
  if (is_absolute_text(native)) return fs::path(native);
  return root / native;
}

std::string workspace_relative_display_path(const fs::path& root, const fs::path& path) {
  auto below = names_below(root.native(), path.native());
  if (!below || below->empty()) return ".";
  std::string text = utf8_lossy(join_names(*below));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string resolve_tool_path(const WorkspaceToolContext& context, const fs::path& path, bool external) {
  if (external) return agent_config::display_path_string_lossy(path);
  return workspace_relative_display_path(context.workspace_root, path);
}

std::string glob_match_path(const WorkspaceToolContext& context, const fs::path& path, bool external) {
  std::string text = resolve_tool_path(context, path, external);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

bool is_safe_relative_path_argument(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty() || trimmed.front() == '-' || trimmed.front() == ':') return false;
  std::string native(trimmed);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  // A leading "\" is a rooted-relative text elsewhere; here it names a plain relative path.
  if (trimmed.front() != '\\' && is_absolute_text(native)) return false;
  for (auto name : names_of(native)) {
    if (name == "..") return false;
  }
  return true;
}

bool path_is_within(const fs::path& root, const fs::path& path) {
  if (names_below(root.native(), path.native())) return true;
  std::string root_text = trim_trailing_slashes(utf8_lossy(root.native()));
  std::string path_text = trim_trailing_slashes(utf8_lossy(path.native()));
  return path_text == root_text || path_text.starts_with(root_text + "/");
}

bool is_ignored_walk_name(const fs::path& path) {
  auto names = names_of(path.native());
  if (names.empty() || !is_valid_utf8(names.back())) return false;
  return is_ignored_name(names.back());
}

bool is_sensitive_file_name(std::string_view name) {
  if (name.size() < 4) return false;
  std::string lower = ascii_lowercase(name);
  return lower == ".env" || lower.starts_with(".env.") || lower.ends_with(".pem");
}

Status check_sensitive_tool_path(const fs::path& path, const std::optional<fs::path>& profile_folder) {
  auto names = names_of(path.native());
  std::vector<std::string> lower;
  for (auto name : names) {
    if (!is_valid_utf8(name)) {
      lower.emplace_back();  // skipped by every rule
      continue;
    }
    lower.push_back(ascii_lowercase(name));
    for (auto sensitive : kSensitiveDirectories) {
      if (lower.back() == sensitive) return fail("Workspace tool access to sensitive external directories is not allowed");
    }
  }
  constexpr char kProvidersRefusal[] = "Workspace tool access to Mirel AI providers.json is not allowed";
  for (std::size_t i = 0; i + 2 < lower.size(); ++i) {
    if (lower[i] == ".mirel_ai" && lower[i + 1] == "config" && lower[i + 2] == "providers.json") {
      return fail(kProvidersRefusal);
    }
  }
  // The profile folder may be named otherwise (MIREL_AI_HOME); its providers.json is as secret.
  if (profile_folder) {
    auto below = names_below(profile_folder->native(), path.native());
    if (below && below->size() == 2 && equals_ignore_ascii_case((*below)[0], "config") &&
        equals_ignore_ascii_case((*below)[1], "providers.json")) {
      return fail(kProvidersRefusal);
    }
  }
  if (lower.empty()) return {};
  if (lower.back() == "mcp_server_secrets.json") {
    return fail("Workspace tool access to Mirel AI mcp_server_secrets.json is not allowed");
  }
  if (is_valid_utf8(names.back()) && is_sensitive_file_name(names.back())) {
    return fail("Workspace tool access to sensitive external files is not allowed");
  }
  return {};
}

Status check_ignored_directory_path(const WorkspaceToolContext& context, const fs::path& path) {
  auto below = names_below(context.workspace_root.native(), path.native());
  std::vector<std::string_view> names = below ? *below : names_of(path.native());
  for (auto name : names) {
    if (is_valid_utf8(name) && is_ignored_name(name)) {
      return fail("Workspace tool access to ignored directories is not allowed");
    }
  }
  auto all = names_of(path.native());
  if (!all.empty() && is_valid_utf8(all.back()) && is_sensitive_file_name(all.back())) {
    return fail("Workspace tool access to sensitive local files is not allowed");
  }
  return {};
}

Status check_tool_path_rules(const WorkspaceToolContext& context, const fs::path& path, bool external) {
  if (external) return check_sensitive_tool_path(path, context.profile_folder);
  return check_ignored_directory_path(context, path);
}

bool is_external_path_preapproved(const WorkspaceToolContext& context, const fs::path& path,
                                  std::string_view operation) {
  if (context.file_access_mode == FileAccessMode::external_full_access) return true;
  // Only the real profile folder, and only for reading: a folder that merely bears the profile's
  // name, or a write into the profile, still needs the user's approval.
  if (operation == "read" && context.profile_folder && path_is_within(*context.profile_folder, path)) return true;
  std::string text = trim_trailing_slashes(utf8_lossy(path.native()));
  for (const auto& entry : context.approved_entries) {
    std::string approved = utf8_lossy(entry);
    for (char& c : approved) {
      if (c == '\\') c = '/';
    }
    if (trim_trailing_slashes(std::move(approved)) == text) return true;
  }
  return false;
}

Result<ResolvedToolPath> resolve_tool_read_path(const WorkspaceToolContext& context, std::string_view text,
                                                std::string_view operation) {
  auto resolved = resolve_workspace_relative_path(context.workspace_root, text);
  MIREL_TRY(resolved);
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0) {
    if (is_missing_error(errno)) return fail("Workspace path does not exist: " + std::string(text));
    return fail("Unable to inspect path: " + platform::last_system_error_text());
  }
  auto canonical = canonical_path(*resolved);
  if (!canonical.ok()) return fail("Unable to resolve path: " + canonical.error().message);
  if (path_is_within(context.workspace_root, *canonical)) return ResolvedToolPath{std::move(*canonical), false};
  return decide_outside(context, std::move(*canonical), operation, /*strict_mode_allows=*/operation != "read");
}

Result<ResolvedToolPath> resolve_tool_write_path(const WorkspaceToolContext& context, std::string_view text,
                                                 std::string_view operation) {
  auto resolved = resolve_workspace_relative_path(context.workspace_root, text);
  MIREL_TRY(resolved);
  fs::path parent = resolved->parent_path();
  if (parent.empty() || !resolved->has_relative_path()) return fail("write_file path has no parent directory");

  fs::path ancestor = parent;
  struct stat info {};
  while (::stat(ancestor.c_str(), &info) != 0) {
    fs::path up = ancestor.parent_path();
    if (up.empty() || up == ancestor) return fail("Unable to locate an existing parent directory");
    ancestor = std::move(up);
  }
  auto canonical_ancestor = canonical_path(ancestor);
  if (!canonical_ancestor.ok()) return fail("Unable to resolve parent directory: " + canonical_ancestor.error().message);
  if (!S_ISDIR(info.st_mode)) return fail("write_file parent path crosses a non-directory");

  auto rest = names_below(ancestor.native(), parent.native());
  if (!rest) return fail("Unable to resolve writable parent directory");
  for (auto name : *rest) {
    if (name == "..") return fail("write_file path must not traverse unresolved parent directories");
  }
  fs::path file_name = resolved->filename();
  if (file_name.empty() || file_name == "." || file_name == "..") return fail("write_file path must include a file name");

  fs::path target;
  if (::stat(resolved->c_str(), &info) != 0) {
    if (!is_missing_error(errno)) return fail("Unable to inspect write target: " + platform::last_system_error_text());
    target = *canonical_ancestor;
    for (auto name : *rest) {
      if (name != ".") target /= std::string(name);
    }
    target /= file_name;
  } else {
    auto canonical = canonical_path(*resolved);
    if (!canonical.ok()) return fail("Unable to resolve write target: " + canonical.error().message);
    target = std::move(*canonical);
  }
  if (path_is_within(context.workspace_root, target)) return ResolvedToolPath{std::move(target), false};
  return decide_outside(context, std::move(target), operation, /*strict_mode_allows=*/true);
}

Result<fs::path> resolve_workspace_image_directory(const fs::path& root, const fs::path& directory) {
  if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail("Unable to create workspace image directory " + utf8_lossy(directory.native()) + ": " +
                platform::last_system_error_text());
  }
  auto canonical = canonical_path(directory);
  if (!canonical.ok()) return fail("Unable to resolve workspace image directory: " + canonical.error().message);
  std::error_code error;
  if (names_below(root.native(), canonical->native()) && fs::is_directory(*canonical, error)) return *canonical;
  return fail("Workspace image directory resolves outside the current workspace");
}

std::optional<std::string> default_excluded_archive(const fs::path& path, const fs::path& root) {
  auto below = names_below(root.native(), path.native());
  if (!below) return std::nullopt;
  std::string text = ascii_lowercase(utf8_lossy(join_names(*below)));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  for (std::string_view archive : {".ai/docs", ".ai/plans", ".ai/tmp"}) {
    if (text == archive || text.starts_with(std::string(archive) + "/")) return std::string(archive);
  }
  return std::nullopt;
}

std::string plugin_input_display_path(const fs::path& path) { return utf8_lossy(path.native()); }

}  // namespace mirel::agent::tools
