#pragma once
// Creating image tasks: the checks and normal form of a task request (prompt,
// size, quality, format, background, compression, count, reference images and
// their sizes), the task id, the first manifest, the registration and the start
// of the runner. Also what creation offers the image plugin beside it: whether
// the configured provider can generate images, the workspace's images to pick
// references from, and the references loaded as data URLs for the runner.

#include <filesystem>
#include <string>
#include <vector>

#include "agent/image_tasks/image_task_records.h"
#include "base/result.h"

namespace mirel::image_tasks {

inline constexpr std::size_t kMostPromptCharacters = 16000;
inline constexpr std::uint64_t kReferenceLimitBytes = 20ull * 1024 * 1024;
inline constexpr std::uint64_t kReferencesLimitBytes = 48ull * 1024 * 1024;
inline constexpr std::size_t kMostWorkspaceImages = 500;

// The request as a task keeps it: trimmed, lower-cased, "jpg" as "jpeg", references normalised
// with exact repeats dropped. Nothing is written.
Result<GptImageTaskRequest> normalize_image_task_request(const std::filesystem::path& workspace,
                                                         GptImageTaskRequest request);
// The new task, queued, with its runner started.
Result<GptImageTask> create_image_task(const std::filesystem::path& workspace, GptImageTaskRequest request);
GptImageProfile read_image_generation_profile();
// At most 500 images, sorted by path; links and the usual build and tool folders are left out.
Result<std::vector<GptImageWorkspaceImage>> list_workspace_images(const std::filesystem::path& workspace);
// "data:<MIME type>;base64,…" for each reference, in order.
Result<std::vector<std::string>> load_image_references(const std::filesystem::path& workspace,
                                                       const std::vector<std::string>& reference_paths);

}  // namespace mirel::image_tasks
