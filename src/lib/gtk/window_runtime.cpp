#include "lib/gtk/window_runtime.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "lib/gtk/app_scheme.h"
#include "lib/gtk/foreground_handoff.h"
#include "lib/gtk/bridge_script.h"
#include "lib/gtk/file_drop.h"
#include "lib/gtk/ui_thread.h"

namespace mirel::gtk {

struct WindowRuntime::WindowRecord {
  WindowRuntime* runtime = nullptr;
  std::string label;
  std::string token;
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  WebKitUserContentManager* content = nullptr;
};

namespace {

std::string random_token() {
  unsigned char bytes[24];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::string to_json_text(const mirel::json::Value& value) {
  return value.dump(-1, ' ', true, mirel::json::Value::error_handler_t::replace);
}

// Holds what an asynchronous answer needs until it is given on the UI thread.
// Reply values are built in a context of our own, made once on the UI thread and never freed:
// the message's own context dies with its page, and an answer that arrives after a reload or
// navigation would otherwise be built in a context whose global object is gone.
JSCContext* reply_value_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

struct PendingReply {
  WebKitScriptMessageReply* reply;
  explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void answer(const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(reply_value_context(), envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// The page receives {"ok":true,"value":…} or {"ok":false,"error":…} as one JSON text.
std::string envelope(bool ok, const std::string& json_text) {
  return std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + json_text + "}";
}

std::string error_envelope(const std::string& message) { return envelope(false, to_json_text(message)); }

// The pages' local storage, caches and cookies live in the profile folder, so that what the UI
// stores follows the profile (and separate profiles, test runs among them, never share it).
WebKitWebContext* website_data_context() {
  auto home = resolve_agent_home_dir();
  if (!home) return webkit_web_context_get_default();
  const std::string data = (*home / "webview" / "data").string();
  const std::string cache = (*home / "webview" / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

WindowRuntime& WindowRuntime::instance() {
  static WindowRuntime runtime;
  return runtime;
}

void WindowRuntime::initialize(const app_context::ApplicationContext* context, bool automation) {
  context_ = context;
  automation_ = automation;
  web_context_ = website_data_context();
  register_app_scheme(web_context_, context_);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void WindowRuntime::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<WindowRuntime*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app_context::kPackageName).c_str());
  webkit_application_info_set_version(info, 0, 7, 99);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* WindowRuntime::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<WindowRuntime*>(data);
  return self->webview(app_context::kMainWindowLabel);
}

void WindowRuntime::install_bridge(WindowRecord& record) {
  const std::string source = bridge_script(record.label, record.token);
  // Only pages of the app's own origin, and only their top frame, get the bridge.
  const gchar* allow[] = {"mirel://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(record.content, script);
  webkit_user_script_unref(script);
  const std::string handler(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(record.content, handler.c_str(), nullptr);
  g_signal_connect(record.content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), &record);
}

gboolean WindowRuntime::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  auto pending = std::make_shared<PendingReply>(reply);

  // Frames without the bridge (sub-frames, other origins) may still reach the
  // handler by name; they never hold the window's token.
  const char* uri = webkit_web_view_get_uri(record->webview);
  gchar* text = jsc_value_to_json(value, 0);
  mirel::json::Value message = mirel::json::Value::parse(text != nullptr ? text : "null", nullptr, false);
  g_free(text);
  if (uri == nullptr || !app_context::is_app_url(uri) || !message.is_object() ||
      message.value("token", std::string()) != record->token) {
    pending->answer(error_envelope("The desktop bridge is not available to this page"));
    return TRUE;
  }
  if (const auto op = message.find("op"); op != message.end()) {
    const auto id = message.find("id");
    const bool opening = *op == "channel_open";
    if ((!opening && *op != "channel_close") || id == message.end() || !id->is_number_unsigned()) {
      pending->answer(error_envelope("Invalid channel message"));
      return TRUE;
    }
    record->runtime->set_channel_open(record->label, id->get<std::uint64_t>(), opening);
    pending->answer(envelope(true, "null"));
    return TRUE;
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    pending->answer(error_envelope("Invalid command message"));
    return TRUE;
  }
  InvokeMessage invoke;
  invoke.window_label = record->label;
  invoke.command = cmd->get<std::string>();
  invoke.args = message.contains("args") ? message["args"] : mirel::json::Value::object();

  WindowRuntime* runtime = record->runtime;
  if (!runtime->invoke_handler_) {
    pending->answer(error_envelope("Command " + invoke.command + " not found"));
    return TRUE;
  }
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The reply is handed to the UI thread, not shared with the answering thread: WebKit objects are
  // released on the thread that owns them.
  runtime->invoke_handler_(std::move(invoke), [pending, answered](bool ok, std::string json_text) mutable {
    if (answered->exchange(true)) return;
    run_on_ui_thread([pending = std::move(pending), text = envelope(ok, json_text)] { pending->answer(text); });
  });
  return TRUE;
}

gboolean WindowRuntime::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* r = static_cast<WindowRecord*>(data);
  WindowEvent event{WindowEventKind::close_requested};
  r->runtime->dispatch_window_event(r->label, event);
  return event.prevent_close ? TRUE : FALSE;
}

gboolean WindowRuntime::on_configure_event(GtkWidget* widget, GdkEventConfigure* configure, gpointer data) {
  auto* r = static_cast<WindowRecord*>(data);
  // The page learns its window's geometry in physical pixels, as the size and position queries give it.
  const int scale = gtk_widget_get_scale_factor(widget);
  r->runtime->emit(r->label, kWindowResizedEvent,
                   to_json_text({{"width", configure->width * scale}, {"height", configure->height * scale}}));
  r->runtime->emit(r->label, kWindowMovedEvent, to_json_text({{"x", configure->x * scale}, {"y", configure->y * scale}}));
  WindowEvent resized{WindowEventKind::resized};
  r->runtime->dispatch_window_event(r->label, resized);
  WindowEvent moved{WindowEventKind::moved};
  r->runtime->dispatch_window_event(r->label, moved);
  return FALSE;
}

gboolean WindowRuntime::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* r = static_cast<WindowRecord*>(data);
  WindowEvent event{WindowEventKind::focus_changed, true};
  r->runtime->dispatch_window_event(r->label, event);
  r->runtime->emit(r->label, kWindowFocusEvent, "true");
  return FALSE;
}

gboolean WindowRuntime::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* r = static_cast<WindowRecord*>(data);
  WindowEvent event{WindowEventKind::focus_changed, false};
  r->runtime->dispatch_window_event(r->label, event);
  r->runtime->emit(r->label, kWindowFocusEvent, "false");
  return FALSE;
}

void WindowRuntime::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto* r = static_cast<WindowRecord*>(data);
  WindowEvent event{WindowEventKind::scale_factor_changed};
  r->runtime->dispatch_window_event(r->label, event);
}

void WindowRuntime::on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
  // A new document has none of the old one's channels.
  if (load_event != WEBKIT_LOAD_COMMITTED) return;
  auto* r = static_cast<WindowRecord*>(data);
  r->runtime->forget_channels(r->label);
}

void WindowRuntime::set_channel_open(const std::string& label, std::uint64_t channel_id, bool open) {
  std::lock_guard lock(channels_mutex_);
  if (open) {
    open_channels_[label].insert(channel_id);
  } else if (auto it = open_channels_.find(label); it != open_channels_.end()) {
    it->second.erase(channel_id);
  }
}

void WindowRuntime::forget_channels(const std::string& label) {
  std::lock_guard lock(channels_mutex_);
  open_channels_.erase(label);
}

void WindowRuntime::on_destroy(GtkWidget*, gpointer data) {
  auto* r = static_cast<WindowRecord*>(data);
  WindowRuntime* runtime = r->runtime;
  const std::string label = r->label;
  g_signal_handlers_disconnect_by_data(r->webview, r);
  runtime->forget_channels(label);
  // The content manager may outlive the window for a moment; it must not call into a freed record.
  g_signal_handlers_disconnect_by_data(r->content, r);
  g_object_unref(r->content);
  auto& list = runtime->windows_;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [r](const std::unique_ptr<WindowRecord>& w) { return w.get() == r; }),
             list.end());
  WindowEvent event{WindowEventKind::destroyed};
  runtime->dispatch_window_event(label, event);
}

Result<GtkWindow*> WindowRuntime::create_window(const app_context::WindowConfig& config) {
  if (window(config.label) != nullptr) return fail("a window with the label `" + config.label + "` already exists");
  auto record = std::make_unique<WindowRecord>();
  record->runtime = this;
  record->label = config.label;
  record->token = random_token();
  record->content = webkit_user_content_manager_new();
  install_bridge(*record);

  const bool controlled = automation_ && config.label == app_context::kMainWindowLabel;
  record->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                 "user-content-manager", record->content,
                                                 "is-controlled-by-automation", controlled, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(record->webview);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);

  record->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(record->window, config.title.c_str());
  gtk_window_set_default_size(record->window, config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(record->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(record->window, config.decorations ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(record->window), GTK_WIDGET(record->webview));

  WindowRecord* raw = record.get();
  // A page's window.close() (and a WebDriver session's end) closes the window.
  g_signal_connect_swapped(record->webview, "close", G_CALLBACK(gtk_widget_destroy), record->window);
  g_signal_connect(record->window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(record->window, "configure-event", G_CALLBACK(on_configure_event), raw);
  g_signal_connect(record->window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(record->window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(record->window, "notify::scale-factor", G_CALLBACK(on_scale_factor), raw);
  g_signal_connect(record->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(record->webview, "load-changed", G_CALLBACK(on_load_changed), raw);
  if (config.drag_drop_enabled) {
    install_file_drop(record->webview, [this, label = config.label](FileDropNotification notification) {
      emit(label, notification.event, notification.payload_json);
    });
  }

  webkit_web_view_load_uri(record->webview, app_context::app_url(config.page).c_str());
  gtk_widget_show_all(GTK_WIDGET(record->window));
  GtkWindow* created = record->window;
  windows_.push_back(std::move(record));
  return created;
}

void WindowRuntime::dispatch_window_event(const std::string& label, WindowEvent& event) {
  if (window_event_listener_) window_event_listener_(label, event);
}

GtkWindow* WindowRuntime::window(std::string_view label) const {
  for (const auto& record : windows_) {
    if (record->label == label) return record->window;
  }
  return nullptr;
}

WebKitWebView* WindowRuntime::webview(std::string_view label) const {
  for (const auto& record : windows_) {
    if (record->label == label) return record->webview;
  }
  return nullptr;
}

std::vector<std::string> WindowRuntime::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& record : windows_) labels.push_back(record->label);
  return labels;
}

Status WindowRuntime::show_window(std::string_view label, std::string_view startup_id) {
  GtkWindow* target = window(label);
  if (target == nullptr) return fail("window not found: " + std::string(label));
  present_window(target, startup_id);
  return {};
}

void WindowRuntime::emit(std::string_view label, std::string_view event, std::string_view payload_json) {
  std::string script = event_delivery_script(event, payload_json);
  run_on_ui_thread([this, label = std::string(label), script = std::move(script)] {
    for (const auto& record : windows_) {
      if (!label.empty() && record->label != label) continue;
      webkit_web_view_evaluate_javascript(record->webview, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }
  });
}

Status WindowRuntime::send_channel_message(std::string_view label, std::uint64_t channel_id,
                                           std::string_view message_json) {
  {
    std::lock_guard lock(channels_mutex_);
    const auto it = open_channels_.find(label);
    if (it == open_channels_.end() || !it->second.contains(channel_id)) {
      return fail("Channel " + std::to_string(channel_id) + " is closed");
    }
  }
  std::string script = channel_delivery_script(channel_id, message_json);
  run_on_ui_thread([this, label = std::string(label), script = std::move(script)] {
    if (WebKitWebView* view = webview(label)) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
  return {};
}

int WindowRuntime::run() {
  gtk_main();
  RunEvent exit_event{RunEventKind::exit, exit_code_};
  if (run_event_handler_) run_event_handler_(exit_event);
  return exit_code_;
}

void WindowRuntime::request_exit(int exit_code) {
  RunEvent event{RunEventKind::exit_requested, exit_code};
  if (run_event_handler_) run_event_handler_(event);
  if (event.prevent_exit) return;
  exit_now(exit_code);
}

void WindowRuntime::exit_now(int exit_code) {
  exit_code_ = exit_code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace mirel::gtk
