#include "core/git/git_watcher_callback.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mirel {
namespace {

TEST(GitWatcherCallback, AnnouncesChangesButNotReads) {
  std::vector<std::pair<std::string, mirel::json::Value>> emitted;
  GitWatcherCallback callback([&emitted](std::string_view event, const mirel::json::Value& payload) {
    emitted.emplace_back(std::string(event), payload);
  }, "watcher-7");
  callback.on_event(FileSystemEventKind::access);
  callback.on_error();
  callback.on_event(FileSystemEventKind::modify);
  callback.on_event(FileSystemEventKind::other);
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].first, "mirel_ai_git_changed");
  EXPECT_EQ(emitted[0].second, "watcher-7");
}

}  // namespace
}  // namespace mirel
