#include "platform/process_job.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <sstream>

#include "support/process_support.h"

namespace mirel::platform {
namespace {

using std::chrono::seconds;

struct Family {
  Process parent;
  pid_t child = -1;
  pid_t grandchild = -1;
};

// Starts the helper that creates the application job and a child with a grandchild.
Family start_job_parent(bool widen) {
  ProcessOptions options;
  options.argv = {MIREL_TEST_PROCESS_HELPER, "job-parent"};
  if (widen) options.argv.push_back("widen");
  options.stdout_mode = Stdio::pipe;
  auto parent = spawn_process(options);
  EXPECT_TRUE(parent.ok());
  UniqueFd out = parent->take_stdout();
  auto line = testing::read_line(out.get(), seconds(20));
  EXPECT_TRUE(line.has_value());
  Family family{std::move(parent).value()};
  std::istringstream(line.value_or("")) >> family.child >> family.grandchild;
  return family;
}

TEST(ProcessJob, ChildAndGrandchildEndWithinASecondOfTheProgramBeingKilled) {
  Family family = start_job_parent(/*widen=*/false);
  ASSERT_GT(family.child, 0);
  ASSERT_GT(family.grandchild, 0);
  ASSERT_FALSE(testing::process_has_ended(family.grandchild));

  ASSERT_EQ(::kill(family.parent.pid(), SIGKILL), 0);
  auto status = family.parent.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(testing::wait_until_ended(family.child, seconds(1)));
  EXPECT_TRUE(testing::wait_until_ended(family.grandchild, seconds(1)));
}

TEST(ProcessJob, ChildrenStartedDuringAHandOffOutliveTheProgram) {
  Family family = start_job_parent(/*widen=*/true);
  ASSERT_GT(family.grandchild, 0);
  ASSERT_EQ(::kill(family.parent.pid(), SIGKILL), 0);
  ASSERT_TRUE(family.parent.wait().ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(testing::process_has_ended(family.child));
  EXPECT_FALSE(testing::process_has_ended(family.grandchild));
  ::kill(-family.child, SIGKILL);
  EXPECT_TRUE(testing::wait_until_ended(family.grandchild, seconds(1)));
}

TEST(ProcessJob, FailedAssignmentIsStoredAndLeavesNoKeeper) {
  ApplicationJob job([] { return Status(fail("Operation not permitted (os error 1)")); });
  auto created = job.ensure_created();
  ASSERT_FALSE(created.ok());
  const std::string expected = "Unable to assign process to Windows job: Operation not permitted (os error 1)";
  EXPECT_EQ(created.error().message, expected);
  EXPECT_EQ(job.keeper_pid(), std::nullopt);
  auto limits = job.set_limits(kJobLimitKillOnJobClose);
  ASSERT_FALSE(limits.ok());
  EXPECT_EQ(limits.error().message, expected);
  EXPECT_FALSE(job.breakaway_enabled());
}

TEST(ProcessJob, LimitChangesReplaceAllFlagsAndCreateTheJobWhenNeeded) {
  ApplicationJob job([] { return Status(); });
  EXPECT_EQ(job.keeper_pid(), std::nullopt);
  ASSERT_TRUE(job.set_limits(kJobLimitsDuringHandOff).ok());  // creates the job first
  EXPECT_TRUE(job.keeper_pid().has_value());
  EXPECT_TRUE(job.breakaway_enabled());
  ASSERT_TRUE(job.set_limits(kJobLimitKillOnJobClose).ok());
  EXPECT_FALSE(job.breakaway_enabled());
  auto bad = job.set_limits(0x4);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message.rfind("Unable to configure Windows process job: ", 0), 0u);

  auto per_child = ProcessJob::create(kJobLimitsDuringHandOff);
  ASSERT_TRUE(per_child.ok());
  ASSERT_TRUE(per_child->set_limits(kJobLimitKillOnJobClose).ok());
  EXPECT_EQ(per_child->limit_flags(), kJobLimitKillOnJobClose);
}

TEST(ProcessJob, TerminatingAPerChildJobEndsTheWholeTree) {
  ProcessOptions options;
  options.argv = {"sh", "-c", "sleep 1000 & echo $!; wait"};
  options.stdout_mode = Stdio::pipe;
  auto child = spawn_process(options);
  ASSERT_TRUE(child.ok());
  UniqueFd out = child->take_stdout();
  auto grandchild = std::stoi(testing::read_line(out.get(), seconds(10)).value_or("-1"));

  auto job = ProcessJob::create(kJobLimitKillOnJobClose);
  ASSERT_TRUE(job.ok());
  ASSERT_TRUE(job->assign(*child).ok());
  ASSERT_TRUE(job->terminate(1).ok());
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(testing::wait_until_ended(grandchild, seconds(1)));
}

}  // namespace
}  // namespace mirel::platform
