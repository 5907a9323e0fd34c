#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/process_support.h"
#include "support/temp_dir.h"

namespace mirel::platform {
namespace {

TEST(FileLock, ExcludesOtherHoldersUntilReleased) {
  testing::TempDir dir;
  auto path = dir / ".quota.lock";
  auto first = FileLock::acquire(path);
  ASSERT_TRUE(first.ok()) << first.error().message;

  // flock locks belong to the open file, so a second holder in the same process is refused too.
  auto busy = FileLock::try_acquire(path);
  ASSERT_TRUE(busy.ok());
  EXPECT_FALSE(busy->has_value());

  auto timed = FileLock::try_acquire_for(path, std::chrono::milliseconds(50));
  ASSERT_TRUE(timed.ok());
  EXPECT_FALSE(timed->has_value());

  { auto released = std::move(*first); }
  auto again = FileLock::try_acquire(path);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->has_value());
}

TEST(FileLock, SeesALockHeldByAnotherProcess) {
  testing::TempDir dir;
  auto path = dir / "instance.lock";
  ProcessOptions options;
  options.argv = {"flock", path.string(), "sh", "-c", "echo held; sleep 30"};
  options.stdout_mode = Stdio::pipe;
  auto holder = spawn_process(options);
  ASSERT_TRUE(holder.ok()) << holder.error().message;
  UniqueFd out = holder->take_stdout();
  ASSERT_EQ(testing::read_line(out.get(), std::chrono::seconds(10)), "held");

  auto busy = FileLock::try_acquire_for(path, std::chrono::milliseconds(200));
  ASSERT_TRUE(busy.ok());
  EXPECT_FALSE(busy->has_value());

  ASSERT_TRUE(holder->terminate_group().ok());
  auto free = FileLock::try_acquire_for(path, std::chrono::seconds(5));
  ASSERT_TRUE(free.ok());
  EXPECT_TRUE(free->has_value());
}

}  // namespace
}  // namespace mirel::platform
