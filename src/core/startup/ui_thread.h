#pragma once
// The UI thread: everything of the window framework lives on it while the
// process's first thread only waits for it.

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace mirel::startup {

inline constexpr char kUiThreadName[] = "mirel-ai-ui";
inline constexpr std::size_t kUiThreadStackSize = 8 * 1024 * 1024;

// Runs `body` on a new thread named "mirel-ai-ui" with an 8 MiB stack and waits
// for it. Fails with "Unable to start the Windows UI thread: {error}" when the
// thread cannot be created and with "Windows UI thread failed" when the body
// ended by an exception.
Result<int> run_ui_thread(const std::function<int()>& body);

}  // namespace mirel::startup
