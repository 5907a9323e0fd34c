#include "lib/gtk/foreground_handoff.h"

#include <unistd.h>

#include <charconv>
#include <string>

#include "agent/image_tasks/host_helpers.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::gtk {

std::optional<bool> hand_foreground_to(pid_t target, std::string_view startup_id) {
  if (target <= 0 || target == ::getpid()) return std::nullopt;
  // The process may have ended since it answered; the check holds its pidfd across the look-up.
  if (!image_tasks::is_same_program_process(static_cast<std::uint32_t>(target))) return std::nullopt;
  const bool granted = !startup_id.empty();
  write_diagnostic_log("INFO", "Second instance foreground handoff target=" + std::to_string(target) +
                                   " granted=" + (granted ? "true" : "false"));
  return granted;
}

std::optional<std::uint32_t> startup_id_time(std::string_view startup_id) {
  const auto at = startup_id.rfind("_TIME");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startup_id.substr(at + 5);
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return time;
}

void present_window(GtkWindow* window, std::string_view startup_id) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  if (startup_id.empty()) {
    gtk_window_present(window);
    return;
  }
  // Also ends the launch feedback (busy cursor) the desktop shows for that id.
  const std::string id(startup_id);
  gtk_window_set_startup_id(window, id.c_str());
  gtk_window_present_with_time(window, startup_id_time(startup_id).value_or(GDK_CURRENT_TIME));
}

}  // namespace mirel::gtk
