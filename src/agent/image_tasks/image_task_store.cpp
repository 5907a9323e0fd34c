#include "agent/image_tasks/image_task_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "agent/image_tasks/image_task_files.h"
#include "base/ascii.h"
#include "base/utf.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"

namespace mirel::image_tasks {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTaskIdPrefix = "gpt-image-";
constexpr std::string_view kManifestName = "task.json";
constexpr std::string_view kTaskDirOutsideRoot = "GPT image task directory resolves outside the task root";

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<fs::path> task_dir_below_root(const fs::path& root, const fs::path& candidate) {
  auto canonical = canonical_path(candidate);
  if (!canonical) return fail("Unable to resolve GPT image task directory: " + canonical.error().message);
  if (canonical->parent_path() != root || !is_folder(*canonical)) return fail(std::string(kTaskDirOutsideRoot));
  return *canonical;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_valid_image_task_id(std::string_view text) {
  if (text.size() < 10 || text.size() > 96 || !text.starts_with(kTaskIdPrefix)) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-';
  });
}

Result<fs::path> resolve_active_workspace_dir(const fs::path& workspace) {
  auto canonical = canonical_path(workspace);
  if (!canonical) return fail("Unable to resolve the active workspace: " + canonical.error().message);
  if (!is_folder(*canonical)) return fail("The active workspace is not a directory");
  return *canonical;
}

Result<fs::path> ensure_image_workspace_dir(const fs::path& workspace, const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return fail("Unable to create GPT image workspace directory " + utf8_lossy(folder.native()) + ": " +
                platform::last_system_error_text());
  }
  auto canonical = canonical_path(folder);
  if (!canonical) return fail("Unable to resolve GPT image workspace directory: " + canonical.error().message);
  if (!is_inside(workspace, *canonical) || !is_folder(*canonical)) {
    return fail("GPT image workspace directory resolves outside the workspace");
  }
  return *canonical;
}

Result<fs::path> ensure_image_task_root(const fs::path& workspace) {
  fs::path reached = workspace;
  for (const char* level : {".ai", "images", "gpt-image"}) {
    MIREL_TRY_ASSIGN(reached, ensure_image_workspace_dir(workspace, reached / level));
  }
  return reached;
}

Result<std::optional<fs::path>> resolve_image_task_root(const fs::path& workspace) {
  const fs::path root = workspace / ".ai" / "images" / "gpt-image";
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) return std::optional<fs::path>();
  auto canonical = canonical_path(root);
  if (!canonical) return fail("Unable to resolve GPT image task root: " + canonical.error().message);
  if (!is_inside(workspace, *canonical) || !is_folder(*canonical)) {
    return fail("GPT image task root resolves outside the workspace");
  }
  return std::optional<fs::path>(*canonical);
}

Result<fs::path> create_image_task_dir(const fs::path& workspace, std::string_view task_id) {
  if (!is_valid_image_task_id(task_id)) return fail(std::string(kInvalidTaskId));
  MIREL_TRY_ASSIGN(fs::path root, ensure_image_task_root(workspace));
  const fs::path folder = root / std::string(task_id);
  if (::mkdir(folder.c_str(), 0777) != 0) {
    return fail("Unable to create GPT image task directory: " + platform::last_system_error_text());
  }
  return task_dir_below_root(root, folder);
}

Result<fs::path> resolve_image_task_dir(const fs::path& workspace, std::string_view task_id) {
  if (!is_valid_image_task_id(task_id)) return fail(std::string(kInvalidTaskId));
  MIREL_TRY_ASSIGN(std::optional<fs::path> root, resolve_image_task_root(workspace));
  if (!root) return fail("GPT image task directory does not exist");
  return task_dir_below_root(*root, *root / std::string(task_id));
}

Result<GptImageTask> read_image_task_manifest(const fs::path& task_dir) {
  auto text = read_file_no_follow(task_dir / kManifestName, std::nullopt);
  if (!text) return fail("Unable to read GPT image task manifest: " + text.error().message);
  auto task = parse_image_task_manifest(*text);
  if (!task) return fail("GPT image task manifest is invalid: " + task.error().message);
  if (task->schema_version != 1 || !is_valid_image_task_id(task->task_id)) {
    return fail("GPT image task manifest version or task id is invalid");
  }
  return task;
}

Status write_image_task_manifest(const fs::path& task_dir, const GptImageTask& task) {
  const std::string text = image_task_manifest_text(task);
  const fs::path target = task_dir / kManifestName;
  if (!target.has_parent_path()) return fail("GPT image task manifest has no parent directory");
  platform::AtomicFileOptions options;
  options.bare_errors = true;
  Status written = platform::replace_file_atomically(target, text, options);
  if (written) return {};
  const Error& error = written.error();
  if (error.code == platform::kAtomicStageCreateTemp) {
    return fail("Unable to create temporary GPT image task manifest: " + error.message);
  }
  if (error.code == platform::kAtomicStageWrite) return fail("Unable to write GPT image task manifest: " + error.message);
  return fail("Unable to replace GPT image task manifest: " + error.message);
}

Result<TaskManifestLock> TaskManifestLock::acquire(const fs::path& task_dir) {
  platform::UniqueFd fd(::open(task_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail(platform::last_system_error_text());
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail(platform::last_system_error_text());
  }
  return TaskManifestLock(std::move(fd));
}

Result<std::string> image_workspace_relative_path(const fs::path& workspace, const fs::path& path) {
  if (!is_inside(workspace, path)) return fail("GPT image path resolves outside the workspace");
  std::string relative;
  auto inner = path.begin();
  for (auto it = workspace.begin(); it != workspace.end(); ++it) ++inner;
  for (; inner != path.end(); ++inner) {
    if (inner->empty()) continue;
    if (!relative.empty()) relative += '/';
    relative += inner->native();
  }
  return utf8_lossy(relative);
}

Result<std::string> normalize_image_reference_path(std::string_view text) {
  std::string path(trim_unicode_whitespace(text));
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path.find('\0') != std::string::npos || path.find("://") != std::string::npos) {
    return fail("GPT image reference path is invalid");
  }
  const bool drive = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
  if (drive && path.size() >= 3 && path[2] == '/') return fail("GPT image reference path must be workspace-relative");
  if (path.starts_with("//")) {
    // A network path names a server and a share: //server/share/…
    const std::size_t server_end = path.find('/', 2);
    if (server_end != std::string::npos && server_end > 2 && server_end + 1 < path.size() &&
        path[server_end + 1] != '/') {
      return fail("GPT image reference path must be workspace-relative");
    }
  }
  if (drive || path.starts_with('/')) return fail("GPT image reference path escapes the workspace");
  std::string normalized;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name(path.data() + start, end - start);
    if (name == "..") return fail("GPT image reference path escapes the workspace");
    if (!name.empty() && name != ".") {
      if (!normalized.empty()) normalized += '/';
      normalized += name;
    }
    start = end + 1;
  }
  if (normalized.empty()) return fail("GPT image reference path is empty");
  return normalized;
}

Result<fs::path> resolve_image_reference(const fs::path& workspace, std::string_view text) {
  MIREL_TRY_ASSIGN(std::string normalized, normalize_image_reference_path(text));
  auto canonical = canonical_path(workspace / normalized);
  if (!canonical) {
    return fail("Unable to resolve GPT image reference `" + normalized + "`: " + canonical.error().message);
  }
  struct stat info {};
  if (!is_inside(workspace, *canonical) || ::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !has_image_extension(*canonical)) {
    return fail("GPT image reference `" + normalized + "` must be a PNG, JPEG, or WebP file inside the workspace");
  }
  return *canonical;
}

bool has_image_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!is_valid_utf8(extension)) return false;
  const std::string lower = ascii_lowercase(extension);
  return lower == "png" || lower == "jpg" || lower == "jpeg" || lower == "webp";
}

std::string percent_encode_asset_segment(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    if (is_ascii_letter(c) || (c >= '0' && c <= '9')) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

std::string image_task_asset_uri(std::string_view task_id, std::string_view file_name) {
  return std::string(kAssetPathPrefix) + "task/" + percent_encode_asset_segment(task_id) + "/" +
         percent_encode_asset_segment(file_name);
}

std::string image_reference_asset_uri(std::string_view workspace_relative_path) {
  std::string uri = std::string(kAssetPathPrefix) + "reference/";
  std::size_t start = 0;
  while (true) {
    const std::size_t end = workspace_relative_path.find('/', start);
    uri += percent_encode_asset_segment(workspace_relative_path.substr(start, end - start));
    if (end == std::string_view::npos) break;
    uri += '/';
    start = end + 1;
  }
  return uri;
}

std::string single_line_error(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return std::string(take_scalars(line, 800));
}

}  // namespace mirel::image_tasks
