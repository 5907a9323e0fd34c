#pragma once
// A thread of our own with a name: it runs the tasks posted to it one at a time, in posting order.
// Stopping it is orderly: the tasks posted before the stop still run, a long task sees the stop
// through `wait_for_stop`, and the thread is joined. A worker that must outlive everything else
// (the process spawner, the log writers) is simply never stopped.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "base/task.h"

namespace mirel::platform {

class NamedWorker {
 public:
  // Starts the thread; fails with "Unable to start thread {name}: {reason}".
  static Result<std::unique_ptr<NamedWorker>> start(std::string name);
  // Stops the worker (see `stop`).
  ~NamedWorker();
  NamedWorker(const NamedWorker&) = delete;
  NamedWorker& operator=(const NamedWorker&) = delete;

  // Queues `task`; false (the task is dropped) once a stop was asked.
  bool post(Task task);

  // Asks for the stop, lets the queued tasks run and joins the thread. Idempotent. A task of the
  // worker that calls it only asks: the thread ends after the queue (so a worker is never
  // destroyed by one of its own tasks).
  void stop();

  // For a long task: waits until a stop is asked or `timeout` passed; true when a stop was asked.
  bool wait_for_stop(std::chrono::milliseconds timeout);

 private:
  explicit NamedWorker(std::string name) : name_(std::move(name)) {}
  void run();

  const std::string name_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Names the calling thread. The full name is the one logs show; the OS keeps its first 15 bytes.
void name_current_thread(std::string_view name);

}  // namespace mirel::platform
