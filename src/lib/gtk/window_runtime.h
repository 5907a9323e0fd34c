#pragma once
// The window framework of the desktop program: labelled top-level windows with
// one webview each, the bridge between their pages and the back end, window
// and run events, and the main loop. Everything here runs on the UI thread
// unless a function says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "base/result.h"
#include "core/app_context/application_context.h"

namespace mirel::gtk {

// One invoke from a page. `args` is the JSON argument object.
struct InvokeMessage {
  std::string window_label;
  std::string command;
  mirel::json::Value args;
};

// Answers an invoke with compact JSON text: the value when `ok`, else the error
// value (usually a string). Callable once, from any thread.
using InvokeReply = std::function<void(bool ok, std::string json_text)>;
using InvokeHandler = std::function<void(InvokeMessage, InvokeReply)>;

// Events every window's page receives about its own window.
inline constexpr std::string_view kWindowResizedEvent = "mirel://window-resized";  // {width, height}
inline constexpr std::string_view kWindowMovedEvent = "mirel://window-moved";      // {x, y}
inline constexpr std::string_view kWindowFocusEvent = "mirel://window-focus";      // true / false

enum class WindowEventKind { resized, moved, close_requested, destroyed, focus_changed, scale_factor_changed };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;        // focus_changed
  bool prevent_close = false;  // close_requested: set to keep the window
};

enum class RunEventKind { exit_requested, exit };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;
  bool prevent_exit = false;  // exit_requested: set to keep running
};

class WindowRuntime {
 public:
  static WindowRuntime& instance();

  // Prepares the shared web context: the app scheme, and (when `automation`)
  // the remote control a WebDriver session asks for.
  void initialize(const app_context::ApplicationContext* context, bool automation);

  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  void set_window_event_listener(std::function<void(std::string_view label, WindowEvent&)> listener) {
    window_event_listener_ = std::move(listener);
  }
  void set_run_event_handler(std::function<void(RunEvent&)> handler) { run_event_handler_ = std::move(handler); }

  // Creates and shows the window of `config`; fails when the label is taken.
  Result<GtkWindow*> create_window(const app_context::WindowConfig& config);
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* webview(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Shows, un-minimises and raises a window; presented with `startup_id` (a
  // startup-notification id) when one is given.
  Status show_window(std::string_view label, std::string_view startup_id = {});

  // Delivers an event to the page of `label`, or to every window when the
  // label is empty. Any thread; the delivery itself runs on the UI thread.
  // `payload_json` is compact JSON text.
  void emit(std::string_view label, std::string_view event, std::string_view payload_json);
  // Delivers one message (compact JSON text) to a channel of the page of `label`. Any thread.
  // Fails when the page never opened that channel, closed it, or is gone (reloaded, window
  // closed).
  Status send_channel_message(std::string_view label, std::uint64_t channel_id, std::string_view message_json);

  // Runs the main loop until `request_exit` lets it end; returns the exit code.
  int run();
  // Asks to end the main loop; the run-event handler may hold it back.
  void request_exit(int exit_code);
  // Ends the main loop without asking.
  void exit_now(int exit_code);

 private:
  struct WindowRecord;
  WindowRuntime() = default;
  void install_bridge(WindowRecord& record);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  void set_channel_open(const std::string& label, std::uint64_t channel_id, bool open);
  void forget_channels(const std::string& label);
  void dispatch_window_event(const std::string& label, WindowEvent& event);

  const app_context::ApplicationContext* context_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  InvokeHandler invoke_handler_;
  std::function<void(std::string_view, WindowEvent&)> window_event_listener_;
  std::function<void(RunEvent&)> run_event_handler_;
  std::vector<std::unique_ptr<WindowRecord>> windows_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  // Read from any thread by `send_channel_message`; the rest of the runtime is UI-thread only.
  std::mutex channels_mutex_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> open_channels_;
};

}  // namespace mirel::gtk
