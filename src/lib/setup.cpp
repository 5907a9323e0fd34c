#include "lib/setup.h"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "agent/image_tasks/image_task_registry.h"
#include "agent/runtime/generation_registry.h"
#include "core/agent_config/prompt_defaults.h"
#include "core/app_context/application_context.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/webview_health/main_webview_health.h"
#include "core/workspace_files/workspace_watcher.h"
#include "lib/gtk/ui_thread.h"

namespace mirel::shell {
namespace {

// How long the exit waits for running agent turns to end after cancelling them.
constexpr std::chrono::milliseconds kGenerationDrainTimeout{2000};

std::function<void()>& exit_hook() {
  static std::function<void()> hook;
  return hook;
}

// The state the health monitor reads from its own thread, kept current from
// the main window's signals on the UI thread.
class MainWindowObserver : public webview_health::MonitoredWindow {
 public:
  explicit MainWindowObserver(GtkWindow* window) {
    visible_.store(gtk_widget_is_visible(GTK_WIDGET(window)));
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<MainWindowObserver*>(self)->visible_.store(true);
                     }),
                     this);
    g_signal_connect(window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<MainWindowObserver*>(self)->visible_.store(false);
                     }),
                     this);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
                       static_cast<MainWindowObserver*>(self)->minimized_.store(
                           (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<MainWindowObserver*>(self)->exists_.store(false);
                     }),
                     this);
  }
  bool exists() override { return exists_.load(); }
  bool visible() override { return visible_.load(); }
  bool minimized() override { return minimized_.load(); }
  void request_display_recovery() override {
    gtk::post_to_ui_thread([] {
      // Redrawing the view makes WebKit rebuild its compositing surface.
      if (WebKitWebView* view = gtk::WindowRuntime::instance().webview(app_context::kMainWindowLabel)) {
        gtk_widget_queue_resize(GTK_WIDGET(view));
        gtk_widget_queue_draw(GTK_WIDGET(view));
      }
    });
  }

 private:
  std::atomic<bool> exists_{true};
  std::atomic<bool> visible_{false};
  std::atomic<bool> minimized_{false};
};

// 128 × 128 RGBA: a rounded indigo tile with a light "M" stroke.
GdkPixbuf* main_window_icon() {
  constexpr int kSize = 128;
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize);
  const int stride = gdk_pixbuf_get_rowstride(icon);
  guchar* pixels = gdk_pixbuf_get_pixels(icon);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      const int dx = std::max({12 - x, x - (kSize - 13), 0});
      const int dy = std::max({12 - y, y - (kSize - 13), 0});
      const bool inside = dx * dx + dy * dy <= 144;
      const bool leg = (x >= 34 && x < 46) || (x >= 82 && x < 94);
      const int diagonal = x < 64 ? x - 34 : 93 - x;
      const bool stroke = y >= 32 && y < 96 && (leg || (y - 32 >= diagonal - 6 && y - 32 <= diagonal + 6 && x >= 34 && x < 94 && y < 72));
      p[0] = stroke ? 240 : 67;
      p[1] = stroke ? 242 : 56;
      p[2] = stroke ? 255 : 202;
      p[3] = inside ? 255 : 0;
    }
  }
  return icon;
}

}  // namespace

void set_exit_hook(std::function<void()> hook) { exit_hook() = std::move(hook); }

Status setup_application() {
  if (auto error = agent_config::sync_prompt_defaults_for_startup()) {
    write_diagnostic_log("WARN", "Unable to synchronize Agent prompt defaults at startup: " + *error);
  }

  auto& runtime = gtk::WindowRuntime::instance();
  GtkWindow* main = runtime.window(app_context::kMainWindowLabel);
  if (main == nullptr) return {};

  GdkPixbuf* icon = main_window_icon();
  gtk_window_set_icon(main, icon);
  g_object_unref(icon);

  static auto observer = std::make_shared<MainWindowObserver>(main);
  if (Status started = webview_health::start_main_webview_health_monitor(observer, nullptr); !started) {
    write_diagnostic_log("WARN", "Unable to initialize main WebView health monitoring: " + started.error().message);
  }
  return {};
}

void handle_main_window_event(std::string_view window_label, gtk::WindowEvent& event) {
  if (window_label != app_context::kMainWindowLabel) return;
  // Without a tray to hide into and without exit coordination, closing the
  // main window ends the program once the window is gone.
  if (event.kind == gtk::WindowEventKind::destroyed) gtk::WindowRuntime::instance().request_exit(0);
}

void handle_run_event(gtk::RunEvent& event) {
  if (event.kind != gtk::RunEventKind::exit) return;
  webview_health::stop_main_webview_health_monitor();
  (void)workspace_files::stop_workspace_watcher();
  // Running agent turns end before the log is flushed: each sees its
  // cancellation, keeps its partial answer and unregisters.
  auto& generations = agent::GenerationRegistry::shared();
  generations.stop_accepting_and_cancel_all();
  if (!generations.wait_until_empty(kGenerationDrainTimeout)) {
    write_diagnostic_log("WARN", "AI generations still running at exit after " +
                                     std::to_string(kGenerationDrainTimeout.count()) + " ms");
  }
  // Image tasks are only signalled: a runner that has not ended by the exit leaves its task to
  // be read as interrupted by the next start.
  image_tasks::cancel_all_image_tasks();
  if (exit_hook()) exit_hook()();
  flush_diagnostic_log(std::chrono::milliseconds(500));
}

}  // namespace mirel::shell
