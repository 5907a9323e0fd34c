#include "agent/image_tasks/image_task_environment.h"

#include <mutex>

namespace mirel::image_tasks {
namespace {

struct Slot {
  std::mutex mutex;
  ImageTaskEnvironment environment;
};

Slot& slot() {
  static Slot* const instance = new Slot();  // kept to the end: runners may still read it at exit
  return *instance;
}

}  // namespace

void install_image_task_environment(ImageTaskEnvironment environment) {
  std::lock_guard lock(slot().mutex);
  slot().environment = std::move(environment);
}

ImageTaskEnvironment image_task_environment() {
  std::lock_guard lock(slot().mutex);
  return slot().environment;
}

std::uint64_t image_task_now_ms() {
  Clock* clock = nullptr;
  {
    std::lock_guard lock(slot().mutex);
    clock = slot().environment.clock;
  }
  return (clock != nullptr ? *clock : system_clock()).wall_ms();
}

}  // namespace mirel::image_tasks
