#pragma once
// The `window-foreground-handoff` step of a second launch, and the other half
// of it in the running instance.
//
// X11 has no right that one process could give another to take the
// foreground. What lets the running instance come forward past focus-stealing
// prevention is the startup-notification id of the second launch (its
// DESKTOP_STARTUP_ID, which carries the launching event's time): the second
// launch passes it along with its arguments and the running instance presents
// its window with it.

#include <gtk/gtk.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace mirel::gtk {

// Runs in a second launch once the running instance `target` answered and
// before this launch is handed to it. When `target` is another running process
// of this same program, logs "Second instance foreground handoff target={pid}
// granted={true|false}" (INFO) and returns the granted value: true when this
// launch has a startup-notification id the running instance can present with.
// Returns nothing (and logs nothing) for this process, another program or a
// process that has ended.
std::optional<bool> hand_foreground_to(pid_t target, std::string_view startup_id);

// The event time of a startup-notification id: the digits after its last
// "_TIME"; nothing when it has none or they are not a 32-bit number.
std::optional<std::uint32_t> startup_id_time(std::string_view startup_id);

// Shows, un-minimises and raises `window`; with a startup-notification id the
// window is presented with it and its event time, so that the window manager
// lets it come forward.
void present_window(GtkWindow* window, std::string_view startup_id);

}  // namespace mirel::gtk
