#pragma once
// Where image tasks live and how the store reaches them: every task is a folder
// `.ai/images/gpt-image/<task id>` of the workspace holding its manifest
// `task.json`, its output images and, beside the tasks, the `exports` folder.
// Every path the store touches is made canonical (realpath) and must stay inside
// the workspace, compared component by component, byte for byte. Manifests are
// replaced whole through a flushed temporary file, so a crash leaves the old or
// the new one; the writers of one task take its manifest lock first.
//
// Errors are the store's user texts ("GPT image …", "Unable to … GPT image …").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/image_tasks/image_task_records.h"
#include "base/result.h"
#include "platform/unique_fd.h"

namespace mirel::image_tasks {

inline constexpr std::string_view kInvalidTaskId = "GPT image task id is invalid";
inline constexpr std::string_view kAssetPathPrefix = "/__mirel_ai_host/gpt-image/";

// 10 to 96 bytes, "gpt-image-" first, only ASCII letters, digits and "-".
bool is_valid_image_task_id(std::string_view text);

// ---- folders ----

Result<std::filesystem::path> resolve_active_workspace_dir(const std::filesystem::path& workspace);
// Creates `folder` (one level) when missing; its canonical form must lie inside the workspace.
Result<std::filesystem::path> ensure_image_workspace_dir(const std::filesystem::path& workspace,
                                                         const std::filesystem::path& folder);
// `.ai/images/gpt-image`, each level made and checked on its own.
Result<std::filesystem::path> ensure_image_task_root(const std::filesystem::path& workspace);
// Never creates anything; none when there is no task root yet.
Result<std::optional<std::filesystem::path>> resolve_image_task_root(const std::filesystem::path& workspace);
// A new task folder; an existing one is refused.
Result<std::filesystem::path> create_image_task_dir(const std::filesystem::path& workspace, std::string_view task_id);
Result<std::filesystem::path> resolve_image_task_dir(const std::filesystem::path& workspace, std::string_view task_id);

// ---- manifests ----

Result<GptImageTask> read_image_task_manifest(const std::filesystem::path& task_dir);
Status write_image_task_manifest(const std::filesystem::path& task_dir, const GptImageTask& task);

// The cross-process lock that every read-modify-write of one task's manifest holds (an flock
// on the task folder itself, so nothing is added to the folder). Released when dropped.
class TaskManifestLock {
 public:
  static Result<TaskManifestLock> acquire(const std::filesystem::path& task_dir);

 private:
  explicit TaskManifestLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
  platform::UniqueFd fd_;
};

// ---- paths and addresses ----

// The path below the workspace with "/" between names; non-UTF-8 bytes become U+FFFD.
Result<std::string> image_workspace_relative_path(const std::filesystem::path& workspace,
                                                  const std::filesystem::path& path);
// Workspace-relative, "/" separated, no empty, "." or ".." names.
Result<std::string> normalize_image_reference_path(std::string_view text);
// The canonical path of a PNG, JPEG or WebP file inside the workspace.
Result<std::filesystem::path> resolve_image_reference(const std::filesystem::path& workspace, std::string_view text);
// The extension, ASCII case ignored, is png, jpg, jpeg or webp.
bool has_image_extension(const std::filesystem::path& path);

// Every byte other than an ASCII letter or digit as "%XX".
std::string percent_encode_asset_segment(std::string_view bytes);
std::string image_task_asset_uri(std::string_view task_id, std::string_view file_name);
std::string image_reference_asset_uri(std::string_view workspace_relative_path);

// CR and LF become spaces, then the first 800 characters.
std::string single_line_error(std::string_view text);

}  // namespace mirel::image_tasks
