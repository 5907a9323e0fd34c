#include "lib/gtk/notifications.h"

#include <libnotify/notify.h>

#include <mutex>

namespace mirel::gtk {

Status show_notification(const std::string& title, const std::string& body) {
  static std::once_flag once;
  static bool initialised = false;
  std::call_once(once, [] { initialised = notify_init("Mirel AI"); });
  if (!initialised) return fail("The notification service is not available");
  NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (!shown) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail("Unable to show the notification: " + message);
  }
  return {};
}

}  // namespace mirel::gtk
