#include "platform/named_worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <memory>
#include <vector>

namespace mirel::platform {
namespace {

using namespace std::chrono_literals;

std::string os_thread_name() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(NamedWorker, RunsMoveOnlyTasksInOrderUnderItsCutName) {
  auto worker = NamedWorker::start("mirel-diagnostic-writer");
  ASSERT_TRUE(worker.ok()) << worker.error().message;
  std::vector<int> order;
  std::promise<std::string> name;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE((*worker)->post([&order, value = std::make_unique<int>(i)] { order.push_back(*value); }));
  }
  (*worker)->post([&name] { name.set_value(os_thread_name()); });
  EXPECT_EQ(name.get_future().get(), "mirel-diagnosti");  // the OS keeps 15 bytes
  (*worker)->stop();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(NamedWorker, StopRunsWhatWasQueuedEndsLongTasksAndRefusesMore) {
  auto worker = std::move(NamedWorker::start("mirel-test-stop")).value();
  NamedWorker* raw = worker.get();
  std::promise<void> looping;
  std::atomic<int> cycles{0};
  std::atomic<bool> queued_ran{false};
  worker->post([raw, &looping, &cycles] {
    looping.set_value();
    while (!raw->wait_for_stop(1ms)) cycles += 1;
  });
  worker->post([&queued_ran] { queued_ran = true; });
  looping.get_future().wait();
  worker->stop();
  EXPECT_TRUE(queued_ran.load());
  EXPECT_TRUE(worker->wait_for_stop(std::chrono::milliseconds(0)));
  EXPECT_FALSE(worker->post([] { ADD_FAILURE() << "ran after stop"; }));
  worker->stop();  // idempotent
}

}  // namespace
}  // namespace mirel::platform
