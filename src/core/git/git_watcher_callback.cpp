#include "core/git/git_watcher_callback.h"

namespace mirel {

void GitWatcherCallback::on_event(FileSystemEventKind kind) const {
  if (kind == FileSystemEventKind::access) return;
  emit_(kGitChangedEvent, mirel::json::Value(watcher_id_));
}

}  // namespace mirel
