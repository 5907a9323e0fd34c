#include "lib/shell_commands.h"

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "core/app_context/application_context.h"
#include "core/launch/launch_paths.h"
#include "core/webview_health/main_webview_health.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/window_runtime.h"

namespace mirel::shell {
namespace {

using nlohmann::json;
using SyncCommand = std::function<Result<json>(const json& args, const CommandContext&)>;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

template <typename T>
Result<T> required_arg(const json& args, std::string_view key, std::string_view command) {
  if (!args.is_object() || !args.contains(key)) {
    return fail(invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  try {
    return args.at(std::string(key)).get<T>();
  } catch (const json::exception& error) {
    return fail(invalid_args(key, command, error.what()));
  }
}

json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

struct Registry {
  std::mutex mutex;
  std::map<std::string, SyncCommand, std::less<>> sync;
  CommandFallback fallback;
  std::function<Status()> restart;
};

void install_shell_commands(Registry& init) {
    init.sync["startup_workspace_path"] = [](const json&, const CommandContext&) -> Result<json> {
      return optional_text(launch::startup_workspace_path());
    };
    init.sync["take_pending_secondary_workspace_path"] = [](const json&, const CommandContext&) -> Result<json> {
      return optional_text(launch::take_pending_secondary_workspace_path());
    };
    init.sync["take_pending_secondary_file_paths"] = [](const json&, const CommandContext&) -> Result<json> {
      return json(launch::take_pending_secondary_file_paths());
    };
    init.sync["system_device_name"] = [](const json&, const CommandContext&) -> Result<json> {
      return optional_text(launch::system_device_name());
    };
    init.sync["main_webview_heartbeat"] = [](const json& args, const CommandContext&) -> Result<json> {
      auto sequence = required_arg<std::uint64_t>(args, "sequence", "main_webview_heartbeat");
      if (!sequence) return sequence.failure();
      auto active = required_arg<bool>(args, "active", "main_webview_heartbeat");
      if (!active) return active.failure();
      return json(webview_health::main_webview_heartbeat(*sequence, *active));
    };
}

Registry& registry() {
  static Registry* r = [] {
    auto* init = new Registry();
    install_shell_commands(*init);
    return init;
  }();
  return *r;
}

// Built-in operations arrive as "plugin:{group}|{operation}".
std::optional<std::pair<std::string, std::string>> split_builtin(std::string_view command) {
  if (!command.starts_with("plugin:")) return std::nullopt;
  command.remove_prefix(7);
  const auto bar = command.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(command.substr(0, bar)), std::string(command.substr(bar + 1)));
}

std::vector<gtk::FileFilter> filters_of(const json& args) {
  std::vector<gtk::FileFilter> filters;
  if (!args.contains("filters") || !args["filters"].is_array()) return filters;
  for (const json& entry : args["filters"]) {
    gtk::FileFilter filter;
    filter.name = entry.value("name", std::string());
    if (entry.contains("extensions") && entry["extensions"].is_array()) {
      for (const json& ext : entry["extensions"]) {
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      }
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Runs on the UI thread (invokes arrive there).
Result<json> run_builtin(const std::string& group, const std::string& operation, const json& args,
                         const CommandContext& context) {
  auto& runtime = gtk::WindowRuntime::instance();
  GtkWindow* window = runtime.window(context.window_label);
  const json options = args.is_object() && args.contains("options") ? args["options"] : args;

  if (group == "dialog" && (operation == "open" || operation == "save")) {
    gtk::FileDialogOptions dialog;
    dialog.title = options.value("title", std::string());
    dialog.directory = options.value("directory", false);
    dialog.multiple = options.value("multiple", false);
    dialog.save = operation == "save";
    dialog.default_path = options.value("defaultPath", std::string());
    dialog.filters = filters_of(options);
    std::vector<std::string> chosen = gtk::run_file_dialog(window, dialog);
    if (chosen.empty()) return json(nullptr);
    if (dialog.multiple && !dialog.save) return json(chosen);
    return json(chosen.front());
  }
  if (group == "dialog" && operation == "message") {
    const std::string kind = options.value("kind", std::string("info"));
    const std::string buttons = options.value("buttons", std::string("Ok"));
    const bool accepted = gtk::run_message_dialog(
        window, options.value("title", std::string()), options.value("message", std::string()),
        kind == "error" ? gtk::MessageKind::error : kind == "warning" ? gtk::MessageKind::warning : gtk::MessageKind::info,
        buttons == "OkCancel" ? gtk::MessageButtons::ok_cancel
        : buttons == "YesNo"  ? gtk::MessageButtons::yes_no
                              : gtk::MessageButtons::ok);
    return json(accepted);
  }
  if (group == "notification" && (operation == "notify" || operation == "show")) {
    Status shown = gtk::show_notification(options.value("title", std::string()), options.value("body", std::string()));
    if (!shown) return shown.failure();
    return json(nullptr);
  }
  if (group == "notification" && (operation == "is_permission_granted" || operation == "request_permission")) {
    return operation == "request_permission" ? json("granted") : json(true);
  }
  if (group == "process" && operation == "exit") {
    runtime.request_exit(args.value("code", 0));
    return json(nullptr);
  }
  if (group == "process" && operation == "restart") {
    std::function<Status()> restart;
    {
      auto& r = registry();
      std::lock_guard lock(r.mutex);
      restart = r.restart;
    }
    if (!restart) return fail("Restart is not available");
    if (Status done = restart(); !done) return done.failure();
    return json(nullptr);
  }
  if (group == "window" && window != nullptr) {
    if (operation == "minimize") return gtk_window_iconify(window), json(nullptr);
    if (operation == "maximize") return gtk_window_maximize(window), json(nullptr);
    if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      return json(nullptr);
    }
    if (operation == "close") return gtk_window_close(window), json(nullptr);
    if (operation == "is_maximized") return json(static_cast<bool>(gtk_window_is_maximized(window)));
    if (operation == "is_visible") return json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(window))));
    if (operation == "is_focused") return json(static_cast<bool>(gtk_window_is_active(window)));
    if (operation == "title") return json(std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
  }
  return fail("Command plugin:" + group + "|" + operation + " not found");
}

}  // namespace

void set_command_fallback(CommandFallback fallback) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.fallback = std::move(fallback);
}

void set_restart_handler(std::function<Status()> handler) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.restart = std::move(handler);
}

void dispatch_invoke(const std::string& command, const json& args, const CommandContext& context,
                     CommandAnswer answer) {
  if (auto builtin = split_builtin(command)) {
    const auto& [group, operation] = *builtin;
    if (!app_context::is_builtin_operation_allowed(context.window_label, group, operation)) {
      answer(fail(group + "." + operation + " not allowed on window \"" + context.window_label + "\""));
      return;
    }
    answer(run_builtin(group, operation, args, context));
    return;
  }
  SyncCommand sync;
  CommandFallback fallback;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.sync.find(command); it != r.sync.end()) sync = it->second;
    fallback = r.fallback;
  }
  if (sync) {
    answer(sync(args, context));
  } else if (fallback) {
    fallback(command, args, context, std::move(answer));
  } else {
    answer(fail("Command " + command + " not found"));
  }
}

void enable_automation_commands() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sync["mirel_e2e_emit_event"] = [](const json& args, const CommandContext& context) -> Result<json> {
    auto event = required_arg<std::string>(args, "event", "mirel_e2e_emit_event");
    if (!event) return event.failure();
    context.sink->emit(*event, args.value("payload", json(nullptr)));
    return json(true);
  };
  r.sync["mirel_e2e_channel_messages"] = [](const json& args, const CommandContext& context) -> Result<json> {
    const std::optional<std::uint64_t> channel = gtk::channel_id_of(args.value("onEvent", json(nullptr)));
    if (!channel) return fail(invalid_args("onEvent", "mirel_e2e_channel_messages", "expected a channel"));
    const int count = args.value("count", 3);
    for (int i = 0; i < count; ++i) context.sink->send_channel(*channel, json{{"index", i}});
    return json(count);
  };
}

}  // namespace mirel::shell
