#pragma once
// The UI thread: the one thread that runs the GTK main loop and owns every
// window. Other threads hand work to it.

#include <functional>

namespace mirel::gtk {

// Marks the calling thread as the UI thread (call before the main loop runs).
void mark_ui_thread();
bool is_ui_thread();

// Runs `task` on the UI thread's main loop, never inline, in submission order.
void post_to_ui_thread(std::function<void()> task);

// Runs `task` at once when called on the UI thread, else posts it.
void run_on_ui_thread(std::function<void()> task);

}  // namespace mirel::gtk
