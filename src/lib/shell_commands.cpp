#include "lib/shell_commands.h"

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/glue.h"
#include "core/app_context/application_context.h"
#include "lib/gtk/dialogs.h"
#include "lib/gtk/notifications.h"
#include "lib/gtk/window_runtime.h"

namespace mirel::shell {
namespace {

using json = mirel::json::Value;
using commands::CommandContext;

struct Registry {
  std::mutex mutex;
  std::map<std::string, commands::CommandGlue, std::less<>> automation;
  std::function<Status()> restart;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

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

json rectangle(const GdkRectangle& area, int scale) {
  return {{"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
          {"size", {{"width", area.width * scale}, {"height", area.height * scale}}}};
}

// Monitors in physical pixels, each with the work area that panels leave free.
json monitors_of(GtkWindow* window) {
  GdkDisplay* display = window != nullptr ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  json monitors = json::array();
  for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work_area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    json entry = rectangle(geometry, scale);
    entry["name"] = model != nullptr ? json(model) : json(nullptr);
    entry["scaleFactor"] = scale;
    entry["workArea"] = rectangle(work_area, scale);
    monitors.push_back(std::move(entry));
  }
  return monitors;
}

bool window_state_has(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native != nullptr && (gdk_window_get_state(native) & flag) != 0;
}

// Sizes and positions: read in physical pixels, set in logical ones ({width, height} / {x, y}).
std::optional<Result<json>> window_geometry_operation(GtkWindow* window, const std::string& operation,
                                                      const json& args) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  auto pair_arg = [&args](const char* first, const char* second) -> Result<std::pair<int, int>> {
    if (!args.is_object() || !args.contains(first) || !args.contains(second) || !args[first].is_number() ||
        !args[second].is_number()) {
      return fail(std::string("expected numbers `") + first + "` and `" + second + "`");
    }
    return std::make_pair(args[first].get<int>(), args[second].get<int>());
  };
  if (operation == "is_minimized") return json(window_state_has(window, GDK_WINDOW_STATE_ICONIFIED));
  if (operation == "is_fullscreen") return json(window_state_has(window, GDK_WINDOW_STATE_FULLSCREEN));
  if (operation == "scale_factor") return json(scale);
  if (operation == "outer_size" || operation == "inner_size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return json{{"width", width * scale}, {"height", height * scale}};
  }
  if (operation == "outer_position" || operation == "inner_position") {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    return json{{"x", x * scale}, {"y", y * scale}};
  }
  if (operation == "set_size" || operation == "set_min_size") {
    auto size = pair_arg("width", "height");
    if (!size) return Result<json>(size.failure());
    if (operation == "set_size") {
      gtk_window_resize(window, size->first, size->second);
    } else {
      GdkGeometry geometry{};
      geometry.min_width = size->first;
      geometry.min_height = size->second;
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    return json(nullptr);
  }
  if (operation == "set_position") {
    auto position = pair_arg("x", "y");
    if (!position) return Result<json>(position.failure());
    gtk_window_move(window, position->first, position->second);
    return json(nullptr);
  }
  if (operation == "start_dragging") {
    // The page asks on a pointer press in its title bar; the move follows the pointer from where it is.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return Result<json>(fail("No pointer to drag the window with"));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return json(nullptr);
  }
  return std::nullopt;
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
  if (group == "window" && operation == "available_monitors") return monitors_of(window);
  if (group == "window" && window != nullptr) {
    if (auto answer = window_geometry_operation(window, operation, args)) return std::move(*answer);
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

void set_restart_handler(std::function<Status()> handler) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.restart = std::move(handler);
}

void dispatch_invoke(const std::string& command, const json& args, CommandContext context,
                     std::function<void(bool ok, std::string json_text)> answer) {
  auto give = [&answer](Result<json> result) {
    if (result) answer(true, json_text(*result));
    else answer(false, json_text(result.error().message));
  };
  if (auto builtin = split_builtin(command)) {
    const auto& [group, operation] = *builtin;
    if (!app_context::is_builtin_operation_allowed(context.window_label, group, operation)) {
      give(fail(commands::command_not_allowed_message(command)));
      return;
    }
    give(run_builtin(group, operation, args, context));
    return;
  }
  commands::CommandGlue automation;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.automation.find(command); it != r.automation.end()) automation = it->second;
  }
  if (automation) {
    automation(commands::Invocation{command, args, std::move(context),
                                    [answer](commands::CommandAnswer reply) { answer(reply.ok, std::move(reply.json)); }});
    return;
  }
  const bool handled = commands::dispatch_command(
      command, args, context, [answer](commands::CommandAnswer reply) { answer(reply.ok, std::move(reply.json)); });
  if (!handled) answer(false, json_text(commands::command_not_found_message(command)));
}

void enable_automation_commands() {
  using namespace commands;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.automation["mirel_e2e_emit_event"] = make_glue(
      [](std::string event, json payload, CommandContext context) {
        context.sink->emit_event(event, json_text(payload), "");
        return true;
      },
      text("event"), json_object("payload"), commands::context());
  r.automation["mirel_e2e_channel_messages"] = make_glue(
      [](Channel channel, std::uint64_t count) -> Result<std::uint64_t> {
        for (std::uint64_t i = 0; i < count; ++i) MIREL_TRY(channel.send(json{{"index", i}}));
        return count;
      },
      channel("onEvent"), u64("count"));
}

}  // namespace mirel::shell
