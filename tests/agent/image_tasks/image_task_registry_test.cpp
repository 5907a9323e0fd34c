#include "agent/image_tasks/image_task_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/image_tasks/image_task_fixture.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "support/logged_lines.h"

namespace mirel::image_tasks::testing {
namespace {

using ::testing::HasSubstr;

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

using ImageTaskLifecycle = ImageTaskTest;

TEST_F(ImageTaskLifecycle, ReadingRepairsOnlyActiveTasksWithoutARunner) {
  const fs::path running = put_task(sample_task("gpt-image-1-1", GptImageTaskStatus::running));
  const fs::path done = put_task(sample_task("gpt-image-2-1", GptImageTaskStatus::completed));
  const fs::path waiting = put_task(sample_task("gpt-image-3-1", GptImageTaskStatus::queued));
  const std::string key = image_task_registry_key(workspace_, "gpt-image-3-1");
  register_image_task(key, runtime::CancellationToken());
  const ino_t done_inode = inode_of(done / "task.json");
  const ino_t waiting_inode = inode_of(waiting / "task.json");

  clock_.advance(std::chrono::seconds(1));
  auto repaired = get_image_task(workspace_, "gpt-image-1-1");
  ASSERT_TRUE(repaired.ok()) << error_of(repaired);
  EXPECT_EQ(repaired->status, GptImageTaskStatus::interrupted);
  EXPECT_EQ(repaired->error, std::string(kHostStoppedError));
  EXPECT_EQ(repaired->completed_at_ms, clock_.wall_ms());
  EXPECT_EQ(*read_image_task_manifest(running), *repaired);

  EXPECT_EQ(get_image_task(workspace_, "gpt-image-2-1")->status, GptImageTaskStatus::completed);
  EXPECT_EQ(get_image_task(workspace_, "gpt-image-3-1")->status, GptImageTaskStatus::queued);
  EXPECT_EQ(inode_of(done / "task.json"), done_inode);
  EXPECT_EQ(inode_of(waiting / "task.json"), waiting_inode);
  unregister_image_task(key);
}

TEST_F(ImageTaskLifecycle, FavouriteFailureAndDeletionChangeOnlyWhatTheySay) {
  const fs::path done = put_task(sample_task("gpt-image-1-1"));
  clock_.advance(std::chrono::seconds(2));
  auto marked = set_image_task_favorite(workspace_, "gpt-image-1-1", true);
  ASSERT_TRUE(marked.ok());
  GptImageTask expected = sample_task("gpt-image-1-1");
  expected.favorite = true;
  expected.updated_at_ms = clock_.wall_ms();
  EXPECT_EQ(*marked, expected);

  GptImageTask cancelled = sample_task("gpt-image-2-1", GptImageTaskStatus::cancelled);
  const fs::path cancelled_dir = put_task(cancelled);
  const std::string before = read(cancelled_dir / "task.json");
  ASSERT_TRUE(mark_image_task_failed(workspace_, "gpt-image-2-1", "late").ok());
  EXPECT_EQ(read(cancelled_dir / "task.json"), before);

  put_task(sample_task("gpt-image-3-1", GptImageTaskStatus::running));
  std::string message;
  for (int i = 0; i < 100; ++i) message += "line " + std::to_string(i) + "\r\n";  // 1000+ characters
  ASSERT_TRUE(mark_image_task_failed(workspace_, "gpt-image-3-1", message).ok());
  auto failed = read_image_task_manifest(task_root() / "gpt-image-3-1");
  EXPECT_EQ(failed->status, GptImageTaskStatus::failed);
  ASSERT_TRUE(failed->error.has_value());
  EXPECT_EQ(failed->error->size(), 800u);
  EXPECT_EQ(failed->error->find_first_of("\r\n"), std::string::npos);

  EXPECT_EQ(error_of(delete_image_task(workspace_, "gpt-image-1-1", false)),
            "Deleting a GPT image task requires explicit confirmation");
  write(done / "output-01.png", "x");
  write(task_root() / "exports" / "gpt-image-1-1-output-01.png", "x");
  fs::create_directory_symlink(dir_.path(), done / "link");
  EXPECT_EQ(*delete_image_task(workspace_, "gpt-image-1-1", true), true);
  EXPECT_FALSE(fs::exists(done));
  EXPECT_TRUE(fs::exists(dir_.path() / "ws"));  // the link inside was removed, not followed
  EXPECT_TRUE(fs::exists(task_root() / "exports" / "gpt-image-1-1-output-01.png"));
}

TEST_F(ImageTaskLifecycle, ListingSkipsWhatIsNotATaskAndKeepsTheNewestFiveHundred) {
  EXPECT_TRUE(list_image_tasks(workspace_)->empty());
  EXPECT_FALSE(fs::exists(workspace_ / ".ai"));

  GptImageTask short_id = sample_task("gpt-image-x");
  short_id.created_at_ms = 50;
  put_task(short_id);
  put_task(sample_task("gpt-image-x_y"));
  write(task_root() / "gpt-image-file", image_task_manifest_text(sample_task("gpt-image-file")));
  write(task_root() / "gpt-image-broken" / "task.json", "{\"schemaVersion\":1");
  fs::create_directory_symlink(task_root() / "gpt-image-x", task_root() / "gpt-image-alias");
  auto listed = list_image_tasks(workspace_);
  ASSERT_TRUE(listed.ok()) << error_of(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().task_id, "gpt-image-x");
  ASSERT_TRUE(flush_diagnostic_log(std::chrono::seconds(5)));
  EXPECT_EQ(mirel::testing::runtime_log_lines_with("Skipping invalid GPT image task task=gpt-image-broken error=GPT image "
                                                   "task manifest is invalid: EOF while parsing an object")
                .size(),
            1u);

  for (int i = 0; i < 600; ++i) {
    GptImageTask task = sample_task("gpt-image-n-" + std::to_string(i));
    task.created_at_ms = 1000 + static_cast<std::uint64_t>(i % 7);
    put_task(task);
  }
  listed = list_image_tasks(workspace_);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 500u);
  EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end(),
                             [](const auto& a, const auto& b) { return a.created_at_ms > b.created_at_ms; }));
}

TEST_F(ImageTaskLifecycle, CancellingSignalsRunnersAndLeavesOtherTasksAlone) {
  std::vector<runtime::CancellationToken> tokens(3);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    register_image_task(image_task_registry_key(workspace_, "gpt-image-9-" + std::to_string(i)), tokens[i]);
  }
  cancel_all_image_tasks();
  for (const auto& token : tokens) EXPECT_TRUE(token.is_cancelled());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string key = image_task_registry_key(workspace_, "gpt-image-9-" + std::to_string(i));
    EXPECT_TRUE(registered_image_task(key).has_value());  // entries stay until the runners end
    unregister_image_task(key);
  }
  cancel_all_image_tasks();  // nothing registered: nothing happens

  runtime::CancellationToken token;
  register_image_task(image_task_registry_key(workspace_, "gpt-image-4-1"), token);
  put_task(sample_task("gpt-image-4-1", GptImageTaskStatus::running));
  image_plugin_host_stopped("someone.else");
  EXPECT_FALSE(token.is_cancelled());
  auto cancelled = cancel_image_task(workspace_, "gpt-image-4-1");
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_EQ(cancelled->status, GptImageTaskStatus::running);  // the runner writes the end state
  unregister_image_task(image_task_registry_key(workspace_, "gpt-image-4-1"));

  put_task(sample_task("gpt-image-5-1"));
  EXPECT_EQ(cancel_image_task(workspace_, "gpt-image-5-1")->status, GptImageTaskStatus::completed);
  EXPECT_EQ(error_of(cancel_image_task(workspace_, "gpt-image-")),
            "Unable to resolve GPT image task directory: No such file or directory (os error 2)");
  EXPECT_EQ(error_of(cancel_image_task(workspace_, "gpt-image_")), "GPT image task id is invalid");
}

}  // namespace
}  // namespace mirel::image_tasks::testing
