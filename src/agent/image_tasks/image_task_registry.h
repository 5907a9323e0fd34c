#pragma once
// Which image tasks have a runner in this process, and the lifecycle operations
// of the store built on that: reading a task (a queued or running task without
// a runner here is rewritten as interrupted), listing a workspace's tasks, the
// favourite mark, deleting, failing a task, and cancelling one or every task.
//
// The registry maps "<canonical workspace>\n<task id>" to the cancellation
// token of the task's runner: an entry is added before the runner starts and
// removed by the runner as its last act. Its lock is held only for one look-up,
// insertion, removal or copy, never during file work or while tokens are
// raised. The writers of one manifest hold its `TaskManifestLock`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/image_tasks/image_task_records.h"
#include "base/result.h"
#include "core/runtime/cancellation.h"

namespace mirel::image_tasks {

inline constexpr std::string_view kHostStoppedError = "The host stopped before this task completed";
inline constexpr std::string_view kOfficialImagePluginId = "mirel_ai.gpt_image";
inline constexpr std::size_t kMostListedTasks = 500;

std::string image_task_registry_key(const std::filesystem::path& workspace, std::string_view task_id);

// Puts the token under `key`, replacing an entry with that key without raising its token.
void register_image_task(const std::string& key, runtime::CancellationToken token);
void unregister_image_task(const std::string& key);
std::optional<runtime::CancellationToken> registered_image_task(const std::string& key);

// `task` as read from `task_dir`; an active task without a runner here becomes interrupted on disk.
Result<GptImageTask> reconcile_image_task(const std::filesystem::path& workspace, const std::filesystem::path& task_dir,
                                          const GptImageTask& task);
Result<GptImageTask> get_image_task(const std::filesystem::path& workspace, std::string_view task_id);
// At most 500 tasks, newest first.
Result<std::vector<GptImageTask>> list_image_tasks(const std::filesystem::path& workspace);
// Raises the task's token when it has a runner, then reads it as `get_image_task` does.
Result<GptImageTask> cancel_image_task(const std::filesystem::path& workspace, std::string_view task_id);
Result<GptImageTask> set_image_task_favorite(const std::filesystem::path& workspace, std::string_view task_id,
                                             bool favorite);
// True once the task folder is gone; a task with a runner is refused.
Result<bool> delete_image_task(const std::filesystem::path& workspace, std::string_view task_id, bool confirmed);
// A queued or running task becomes failed with `error` on one line of at most 800 characters.
Status mark_image_task_failed(const std::filesystem::path& workspace, std::string_view task_id, std::string_view error);

// Raises the token of every registered task and returns at once; the entries stay until their
// runners end. Runs at program exit and when the official image plugin's host stops.
void cancel_all_image_tasks();
// The extension host of `plugin_id` stopped.
void image_plugin_host_stopped(std::string_view plugin_id);

}  // namespace mirel::image_tasks
