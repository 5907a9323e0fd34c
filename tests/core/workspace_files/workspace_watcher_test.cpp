#include "core/workspace_files/workspace_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/temp_dir.h"

namespace mirel::workspace_files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = WorkspaceChangeBatch::Clock;

TEST(WorkspaceChangeBatch, FiltersPathsAndFlushes) {
  struct Case {
    std::vector<fs::path> paths;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"/w/src/main.c"}, {"/w/src/main.c"}},
      {{"src/rel.c"}, {"/w/src/rel.c"}},
      {{}, {"/w"}},
      {{""}, {"/w"}},
      {{"/w/node_modules/x.js", "/w/a/.GIT/index", "/w/Dist/a", "/w/target/b"}, {}},
      {{"/other/file.c", "/wx/file.c"}, {}},
      {{"/w/a.c", "/w/a.c", "/w/b.c"}, {"/w/a.c", "/w/b.c"}},
  };
  for (const Case& c : cases) {
    WorkspaceChangeBatch batch("/w");
    EXPECT_FALSE(batch.record(c.paths, Clock::time_point{}).has_value());
    auto payload = batch.flush();
    if (c.expected.empty()) {
      EXPECT_FALSE(payload.has_value());
      continue;
    }
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->root, "/w");
    EXPECT_EQ(payload->paths, c.expected);
    EXPECT_FALSE(payload->overflow);
    EXPECT_FALSE(batch.flush().has_value());
  }
}

TEST(WorkspaceChangeBatch, OverflowAndAge) {
  WorkspaceChangeBatch batch("/w");
  const Clock::time_point start{};
  for (int i = 0; i < 513; ++i) {
    ASSERT_FALSE(batch.record({"/w/f" + std::to_string(i)}, start).has_value());
  }
  auto overflowed = batch.flush();
  ASSERT_TRUE(overflowed.has_value());
  EXPECT_TRUE(overflowed->overflow);
  EXPECT_EQ(overflowed->paths, std::vector<std::string>{"/w"});
  EXPECT_EQ(json::encode_compact(*overflowed), R"({"root":"/w","paths":["/w"],"overflow":true})");

  // A notification that finds the batch a second old delivers it at once; one with nothing new
  // does not count.
  EXPECT_FALSE(batch.record({"/w/a"}, start).has_value());
  EXPECT_FALSE(batch.record({"/w/a"}, start + 2s).has_value());
  EXPECT_FALSE(batch.record({"/w/b"}, start + 999ms).has_value());
  auto due = batch.record({"/w/c"}, start + 1s);
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(due->paths, (std::vector<std::string>{"/w/a", "/w/b", "/w/c"}));
}

TEST(WorkspaceWatcher, PathKeysCompareExactly) {
  EXPECT_EQ(workspace_path_key("/w/Proj/"), "/w/Proj");
  EXPECT_EQ(workspace_path_key("/w/Proj//"), "/w/Proj");
  EXPECT_EQ(workspace_path_key("/"), "/");
  EXPECT_NE(workspace_path_key("/w/proj"), workspace_path_key("/w/Proj"));
}

// Collects the events the watcher emits.
class Events {
 public:
  WorkspaceEventEmitter emitter() {
    return [this](std::string_view event, const std::string& payload) {
      std::lock_guard guard(lock_);
      seen_.push_back(std::string(event) + " " + payload);
      changed_.notify_all();
    };
  }
  bool wait_for_text(const std::string& text) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 10s, [&] {
      for (const auto& line : seen_) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard guard(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

// "true", "false" or the error text.
std::string value_of(const Result<bool>& result) {
  if (!result.ok()) return result.error().message;
  return *result ? "true" : "false";
}

TEST(WorkspaceWatcher, StartRefusesWhatIsNoFolder) {
  testing::TempDir dir;
  std::ofstream(dir / "file") << "x";
  auto on_file = start_workspace_watcher((dir / "file").string(), {});
  ASSERT_FALSE(on_file.ok());
  EXPECT_EQ(on_file.error().message, "Workspace watcher path is not a directory");
  auto missing = start_workspace_watcher((dir / "missing").string(), {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Unable to inspect workspace: No such file or directory (os error 2)");
}

TEST(WorkspaceWatcher, ReportsChangesOfTheWatchedFolder) {
  testing::TempDir dir;
  fs::create_directories(dir / "node_modules" / "pkg");
  fs::create_directories(dir / "src");
  Events events;
  ASSERT_EQ(value_of(start_workspace_watcher(dir.path().string(), events.emitter())), "true");
  EXPECT_EQ(value_of(start_workspace_watcher(dir.path().string() + "/", events.emitter())), "false");

  std::ofstream(dir / "node_modules" / "pkg" / "index.js") << "x";
  std::ofstream(dir / "src" / "main.c") << "int main;";
  const std::string main_c = (dir / "src" / "main.c").string();
  EXPECT_TRUE(events.wait_for_text("\"" + main_c + "\"")) << ::testing::PrintToString(events.seen());

  // A folder made after the start is watched too.
  fs::create_directories(dir / "src" / "late");
  std::ofstream(dir / "src" / "late" / "new.h") << "x";
  EXPECT_TRUE(events.wait_for_text((dir / "src" / "late" / "new.h").string()));

  // Another folder replaces the first; the first's pending changes still arrive with its root.
  testing::TempDir other;
  std::ofstream(dir / "pending.txt") << "x";
  ASSERT_EQ(value_of(start_workspace_watcher(other.path().string(), events.emitter())), "true");
  EXPECT_TRUE(events.wait_for_text((dir / "pending.txt").string()));
  std::ofstream(other / "b.c") << "x";
  EXPECT_EQ(value_of(stop_workspace_watcher()), "true");
  EXPECT_EQ(value_of(stop_workspace_watcher()), "false");
  const auto seen = events.seen();
  bool other_seen = false;
  for (const auto& line : seen) {
    EXPECT_EQ(line.find("node_modules"), std::string::npos) << line;
    EXPECT_TRUE(line.starts_with("mirel_ai_workspace_files_changed {\"root\":")) << line;
    if (line.find((other / "b.c").string()) != std::string::npos) {
      other_seen = true;
      EXPECT_NE(line.find("\"root\":\"" + other.path().string() + "\""), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(other_seen) << "stop delivers what is pending";
}

}  // namespace
}  // namespace mirel::workspace_files
