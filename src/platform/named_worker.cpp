#include "platform/named_worker.h"

#include <pthread.h>

#include <system_error>

namespace mirel::platform {

namespace {
constexpr std::size_t kOsThreadNameBytes = 15;
}

void name_current_thread(std::string_view name) {
  const std::string kept(name.substr(0, kOsThreadNameBytes));
  ::pthread_setname_np(::pthread_self(), kept.c_str());
}

Result<std::unique_ptr<NamedWorker>> NamedWorker::start(std::string name) {
  std::unique_ptr<NamedWorker> worker(new NamedWorker(std::move(name)));
  try {
    worker->thread_ = std::thread([raw = worker.get()] { raw->run(); });
  } catch (const std::system_error& error) {
    return fail("Unable to start thread " + worker->name_ + ": " + error.what());
  }
  return worker;
}

NamedWorker::~NamedWorker() { stop(); }

bool NamedWorker::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

void NamedWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // asked from one of its own tasks: the thread ends after it
    return;
  }
  thread_.join();
}

bool NamedWorker::wait_for_stop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return stopping_; });
}

void NamedWorker::run() {
  name_current_thread(name_);
  while (true) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and every posted task has run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace mirel::platform
