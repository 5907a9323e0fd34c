#pragma once
// The three handlers that tie the shell's services together: the set-up hook
// (once, when the main loop is ready), the main-window event listener and the
// run-event handler.

#include <string_view>

#include "base/result.h"
#include "lib/gtk/window_runtime.h"

namespace mirel::shell {

Status setup_application();
void handle_main_window_event(std::string_view window_label, gtk::WindowEvent& event);
void handle_run_event(gtk::RunEvent& event);

// Called at exit after the handlers above (closing the single-instance server).
void set_exit_hook(std::function<void()> hook);

}  // namespace mirel::shell
