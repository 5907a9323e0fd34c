#include "agent/image_tasks/image_task_registry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "agent/image_tasks/image_task_environment.h"
#include "agent/image_tasks/image_task_files.h"
#include "agent/image_tasks/image_task_outputs.h"
#include "agent/image_tasks/image_task_store.h"
#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "platform/contained_path.h"
#include "platform/system_error.h"

namespace mirel::image_tasks {
namespace fs = std::filesystem;
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, runtime::CancellationToken> entries;
};

Registry& registry() {
  static Registry* const instance = new Registry();  // runners may still end after static teardown began
  return *instance;
}

bool is_registered(const fs::path& workspace, std::string_view task_id) {
  return registered_image_task(image_task_registry_key(workspace, task_id)).has_value();
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string image_task_registry_key(const fs::path& workspace, std::string_view task_id) {
  return utf8_lossy(workspace.native()) + "\n" + std::string(task_id);
}

void register_image_task(const std::string& key, runtime::CancellationToken token) {
  std::lock_guard lock(registry().mutex);
  registry().entries.insert_or_assign(key, std::move(token));
}

void unregister_image_task(const std::string& key) {
  std::lock_guard lock(registry().mutex);
  registry().entries.erase(key);
}

std::optional<runtime::CancellationToken> registered_image_task(const std::string& key) {
  std::lock_guard lock(registry().mutex);
  auto found = registry().entries.find(key);
  if (found == registry().entries.end()) return std::nullopt;
  return found->second;
}

Result<GptImageTask> reconcile_image_task(const fs::path& workspace, const fs::path& task_dir,
                                          const GptImageTask& task) {
  if (!is_active_status(task.status)) return task;
  if (is_registered(workspace, task.task_id)) return task;
  // Decided again under the manifest lock: the runner may have written its end state and left
  // the registry since the manifest was read.
  auto lock = TaskManifestLock::acquire(task_dir);
  if (!lock) return fail("Unable to read GPT image task manifest: " + lock.error().message);
  MIREL_TRY_ASSIGN(GptImageTask current, read_image_task_manifest(task_dir));
  if (!is_active_status(current.status) || is_registered(workspace, current.task_id)) return current;
  const std::uint64_t now = image_task_now_ms();
  current.status = GptImageTaskStatus::interrupted;
  current.completed_at_ms = now;
  current.updated_at_ms = now;
  current.error = std::string(kHostStoppedError);
  MIREL_TRY(write_image_task_manifest(task_dir, current));
  return current;
}

Result<GptImageTask> get_image_task(const fs::path& workspace_path, std::string_view task_id) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  MIREL_TRY_ASSIGN(fs::path task_dir, resolve_image_task_dir(workspace, task_id));
  MIREL_TRY_ASSIGN(GptImageTask task, read_image_task_manifest(task_dir));
  MIREL_TRY_ASSIGN(task, reconcile_image_task(workspace, task_dir, task));
  return attach_image_task_asset_uris(std::move(task));
}

Result<std::vector<GptImageTask>> list_image_tasks(const fs::path& workspace_path) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  MIREL_TRY_ASSIGN(std::optional<fs::path> root, resolve_image_task_root(workspace));
  std::vector<GptImageTask> tasks;
  if (!root) return tasks;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(root->c_str()));
  if (!dir) return fail("Unable to read GPT image task directory: " + platform::last_system_error_text());
  while (tasks.size() < kMostListedTasks) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail("Unable to read GPT image task entry: " + platform::last_system_error_text());
      break;
    }
    const std::string name = entry->d_name;
    if (!is_valid_image_task_id(name)) continue;
    struct stat info {};
    // Links are skipped, whatever they point at.
    if (::lstat((*root / name).c_str(), &info) != 0) {
      return fail("Unable to read GPT image task entry: " + platform::last_system_error_text());
    }
    if (!S_ISDIR(info.st_mode)) continue;
    const fs::path task_dir = *root / name;
    auto task = read_image_task_manifest(task_dir);
    if (!task) {
      write_diagnostic_log("WARN", "Skipping invalid GPT image task task=" + std::string(take_scalars(name, 96)) +
                                       " error=" + single_line_error(task.error().message));
      continue;
    }
    MIREL_TRY_ASSIGN(GptImageTask current, reconcile_image_task(workspace, task_dir, *task));
    tasks.push_back(attach_image_task_asset_uris(std::move(current)));
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const GptImageTask& a, const GptImageTask& b) { return a.created_at_ms > b.created_at_ms; });
  return tasks;
}

Result<GptImageTask> cancel_image_task(const fs::path& workspace_path, std::string_view task_id) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  if (!is_valid_image_task_id(task_id)) return fail(std::string(kInvalidTaskId));
  if (auto token = registered_image_task(image_task_registry_key(workspace, task_id))) token->cancel();
  return get_image_task(workspace, task_id);
}

Result<GptImageTask> set_image_task_favorite(const fs::path& workspace_path, std::string_view task_id, bool favorite) {
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  MIREL_TRY_ASSIGN(fs::path task_dir, resolve_image_task_dir(workspace, task_id));
  auto lock = TaskManifestLock::acquire(task_dir);
  if (!lock) return fail("Unable to read GPT image task manifest: " + lock.error().message);
  MIREL_TRY_ASSIGN(GptImageTask task, read_image_task_manifest(task_dir));
  task.favorite = favorite;
  task.updated_at_ms = image_task_now_ms();
  MIREL_TRY(write_image_task_manifest(task_dir, task));
  return attach_image_task_asset_uris(std::move(task));
}

Result<bool> delete_image_task(const fs::path& workspace_path, std::string_view task_id, bool confirmed) {
  if (!confirmed) return fail("Deleting a GPT image task requires explicit confirmation");
  MIREL_TRY_ASSIGN(fs::path workspace, resolve_active_workspace_dir(workspace_path));
  MIREL_TRY_ASSIGN(fs::path task_dir, resolve_image_task_dir(workspace, task_id));
  if (is_registered(workspace, task_id)) return fail("Cancel the running GPT image task before deleting it");
  MIREL_TRY_ASSIGN(std::optional<fs::path> root, resolve_image_task_root(workspace));
  if (!root) return fail("GPT image task directory does not exist");
  auto again = canonical_path(task_dir);
  if (!again) return fail("Unable to resolve GPT image task directory: " + again.error().message);
  struct stat info {};
  if (again->parent_path() != *root || ::stat(again->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("GPT image task directory resolves outside the task root");
  }
  // Removed below the root without following any link inside the task folder.
  if (Status removed = platform::remove_below(*root, again->filename()); !removed) {
    return fail("Unable to delete GPT image task: " + removed.error().message);
  }
  return true;
}

Status mark_image_task_failed(const fs::path& workspace, std::string_view task_id, std::string_view error) {
  MIREL_TRY_ASSIGN(fs::path task_dir, resolve_image_task_dir(workspace, task_id));
  auto lock = TaskManifestLock::acquire(task_dir);
  if (!lock) return fail("Unable to read GPT image task manifest: " + lock.error().message);
  MIREL_TRY_ASSIGN(GptImageTask task, read_image_task_manifest(task_dir));
  if (!is_active_status(task.status)) return {};
  const std::uint64_t now = image_task_now_ms();
  task.status = GptImageTaskStatus::failed;
  task.completed_at_ms = now;
  task.updated_at_ms = now;
  task.error = single_line_error(error);
  return write_image_task_manifest(task_dir, task);
}

void cancel_all_image_tasks() {
  std::vector<runtime::CancellationToken> tokens;
  {
    std::lock_guard lock(registry().mutex);
    for (const auto& [key, token] : registry().entries) tokens.push_back(token);
  }
  for (auto& token : tokens) token.cancel();
}

void image_plugin_host_stopped(std::string_view plugin_id) {
  if (plugin_id == kOfficialImagePluginId) cancel_all_image_tasks();
}

}  // namespace mirel::image_tasks
