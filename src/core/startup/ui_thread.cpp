#include "core/startup/ui_thread.h"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "platform/named_worker.h"

namespace mirel::startup {
namespace {

struct UiThreadRun {
  const std::function<int()>* body;
  std::optional<int> code;  // none when the body failed
};

void* ui_thread_main(void* argument) {
  auto* run = static_cast<UiThreadRun*>(argument);
  platform::name_current_thread(kUiThreadName);
  try {
    run->code = (*run->body)();
  } catch (...) {
    run->code.reset();
  }
  return nullptr;
}

}  // namespace

Result<int> run_ui_thread(const std::function<int()>& body) {
  UiThreadRun run{&body, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kUiThreadStackSize);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, ui_thread_main, &run);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return fail_with_code("spawn", std::string("Unable to start the Windows UI thread: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
  if (!run.code) return fail_with_code("panic", "Windows UI thread failed");
  return *run.code;
}

}  // namespace mirel::startup
