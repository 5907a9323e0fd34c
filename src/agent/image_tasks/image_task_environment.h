#pragma once
// What image tasks take from their surroundings: the clock their times come
// from, the surroundings of the image request loop (waiting, the HTTP client)
// and where the image provider comes from. The program uses the defaults;
// tests install a manual clock, a loop that does not sleep and a provider.

#include <cstdint>
#include <functional>

#include "agent/provider/request_loop/stream_loop.h"
#include "agent/provider/turn_provider/resolved_provider.h"
#include "base/clock.h"
#include "base/result.h"

namespace mirel::image_tasks {

struct ImageTaskEnvironment {
  Clock* clock = nullptr;  // none: the system clock
  provider::LoopEnvironment loop;
  // None: the program's default provider (`image_provider_for_tasks`).
  std::function<Result<provider::ResolvedProviderConfig>()> image_provider;
};

void install_image_task_environment(ImageTaskEnvironment environment);
ImageTaskEnvironment image_task_environment();

// Milliseconds since 1970 on the installed clock.
std::uint64_t image_task_now_ms();

}  // namespace mirel::image_tasks
