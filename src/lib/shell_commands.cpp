#include "lib/shell_commands.h"

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/glue.h"
#include "core/json/record.h"
#include "core/app_context/application_context.h"
#include "lib/gtk/dialogs.h"
#include "lib/gtk/notifications.h"
#include "lib/gtk/window_runtime.h"

namespace mirel::shell {

// The options of the built-in operations, read by the record layer: a wrong type is an argument
// error, never an exception out of a JSON accessor.
struct DialogFilterOptions {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> extensions;
};
MIREL_RECORD(DialogFilterOptions, "DialogFilter",
             field(&DialogFilterOptions::name, "name", optional),
             field(&DialogFilterOptions::extensions, "extensions", optional));

struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<bool> directory;
  std::optional<bool> multiple;
  std::optional<std::string> default_path;
  std::optional<std::vector<DialogFilterOptions>> filters;
};
MIREL_RECORD(FileDialogOptions, "OpenDialogOptions",
             field(&FileDialogOptions::title, "title", optional),
             field(&FileDialogOptions::directory, "directory", optional),
             field(&FileDialogOptions::multiple, "multiple", optional),
             field(&FileDialogOptions::default_path, "defaultPath", optional),
             field(&FileDialogOptions::filters, "filters", optional));

struct MessageDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::optional<std::string> kind;
  std::optional<std::string> buttons;
};
MIREL_RECORD(MessageDialogOptions, "MessageDialogOptions",
             field(&MessageDialogOptions::title, "title", optional),
             field(&MessageDialogOptions::message, "message", optional),
             field(&MessageDialogOptions::kind, "kind", optional),
             field(&MessageDialogOptions::buttons, "buttons", optional));

struct NotificationOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
};
MIREL_RECORD(NotificationOptions, "NotificationOptions",
             field(&NotificationOptions::title, "title", optional),
             field(&NotificationOptions::body, "body", optional));

struct ExitOptions {
  std::optional<std::int32_t> code;
};
MIREL_RECORD(ExitOptions, "ExitOptions", field(&ExitOptions::code, "code", optional));

// Sizes and positions: read in logical pixels, answered in physical ones.
struct PhysicalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
MIREL_RECORD(PhysicalSize, "PhysicalSize", field(&PhysicalSize::width, "width", required),
             field(&PhysicalSize::height, "height", required));

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
MIREL_RECORD(PhysicalPosition, "PhysicalPosition", field(&PhysicalPosition::x, "x", required),
             field(&PhysicalPosition::y, "y", required));

// Monitors as the window operations answer them, in physical pixels.

struct ScreenArea {
  PhysicalPosition position;
  PhysicalSize size;
};
MIREL_RECORD(ScreenArea, "ScreenArea", field(&ScreenArea::position, "position", required),
             field(&ScreenArea::size, "size", required));

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  ScreenArea work_area;
  std::int32_t scale_factor = 1;
};
MIREL_RECORD(MonitorInfo, "Monitor", field(&MonitorInfo::name, "name", optional),
             field(&MonitorInfo::size, "size", required), field(&MonitorInfo::position, "position", required),
             field(&MonitorInfo::work_area, "workArea", required),
             field(&MonitorInfo::scale_factor, "scaleFactor", required));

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

std::vector<gtk::FileFilter> filters_of(const FileDialogOptions& options) {
  std::vector<gtk::FileFilter> filters;
  for (const DialogFilterOptions& entry : options.filters.value_or(std::vector<DialogFilterOptions>{})) {
    filters.push_back({entry.name.value_or(""), entry.extensions.value_or(std::vector<std::string>{})});
  }
  return filters;
}

// The options of "plugin:{group}|{operation}" as a record; the argument error of the other
// commands when they do not read as one.
template <class T>
Result<T> read_options(const std::string& group, const std::string& operation, const json& options) {
  auto read = ::mirel::json::decode<T>(options.is_null() ? json::object() : options);
  if (!read) {
    return fail(commands::detail::invalid_args("options", "plugin:" + group + "|" + operation, read.error().message));
  }
  return read;
}

ScreenArea screen_area(const GdkRectangle& area, int scale) {
  return {{area.x * scale, area.y * scale}, {area.width * scale, area.height * scale}};
}

// Monitors in physical pixels, each with the work area that panels leave free.
std::vector<MonitorInfo> monitors_of(GtkWindow* window) {
  GdkDisplay* display = window != nullptr ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  std::vector<MonitorInfo> monitors;
  for (int i = 0; display != nullptr && i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    GdkRectangle work_area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    const ScreenArea whole = screen_area(geometry, scale);
    MonitorInfo entry;
    if (model != nullptr) entry.name = model;
    entry.size = whole.size;
    entry.position = whole.position;
    entry.work_area = screen_area(work_area, scale);
    entry.scale_factor = scale;
    monitors.push_back(std::move(entry));
  }
  return monitors;
}

bool window_state_has(GtkWindow* window, GdkWindowState flag) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native != nullptr && (gdk_window_get_state(native) & flag) != 0;
}

// Sizes and positions: read in physical pixels, set in logical ones ({width, height} / {x, y}).
std::optional<Result<std::string>> window_geometry_operation(GtkWindow* window, const std::string& operation,
                                                      const json& args) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  auto pair_arg = [&args, &operation](const char* first, const char*) -> Result<std::pair<int, int>> {
    if (std::string_view(first) == "width") {
      auto size = read_options<PhysicalSize>("window", operation, args);
      if (!size) return size.failure();
      return std::make_pair(int{size->width}, int{size->height});
    }
    auto position = read_options<PhysicalPosition>("window", operation, args);
    if (!position) return position.failure();
    return std::make_pair(int{position->x}, int{position->y});
  };
  if (operation == "is_minimized") return json_text(json(window_state_has(window, GDK_WINDOW_STATE_ICONIFIED)));
  if (operation == "is_fullscreen") return json_text(json(window_state_has(window, GDK_WINDOW_STATE_FULLSCREEN)));
  if (operation == "scale_factor") return json_text(json(scale));
  if (operation == "outer_size" || operation == "inner_size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return ::mirel::json::encode_compact(PhysicalSize{width * scale, height * scale});
  }
  if (operation == "outer_position" || operation == "inner_position") {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    return ::mirel::json::encode_compact(PhysicalPosition{x * scale, y * scale});
  }
  if (operation == "set_size" || operation == "set_min_size") {
    auto size = pair_arg("width", "height");
    if (!size) return Result<std::string>(size.failure());
    if (operation == "set_size") {
      gtk_window_resize(window, size->first, size->second);
    } else {
      GdkGeometry geometry{};
      geometry.min_width = size->first;
      geometry.min_height = size->second;
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    return json_text(json(nullptr));
  }
  if (operation == "set_position") {
    auto position = pair_arg("x", "y");
    if (!position) return Result<std::string>(position.failure());
    gtk_window_move(window, position->first, position->second);
    return json_text(json(nullptr));
  }
  if (operation == "start_dragging") {
    // The page asks on a pointer press in its title bar; the move follows the pointer from where it is.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return Result<std::string>(fail("No pointer to drag the window with"));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return json_text(json(nullptr));
  }
  return std::nullopt;
}

// Runs on the UI thread (invokes arrive there).
Result<std::string> run_builtin(const std::string& group, const std::string& operation, const json& args,
                         const CommandContext& context) {
  auto& runtime = gtk::WindowRuntime::instance();
  GtkWindow* window = runtime.window(context.window_label);
  const json options = args.is_object() && args.contains("options") ? args["options"] : args;

  if (group == "dialog" && (operation == "open" || operation == "save")) {
    auto read = read_options<FileDialogOptions>(group, operation, options);
    if (!read) return read.failure();
    gtk::FileDialogOptions dialog;
    dialog.title = read->title.value_or("");
    dialog.directory = read->directory.value_or(false);
    dialog.multiple = read->multiple.value_or(false);
    dialog.save = operation == "save";
    dialog.default_path = read->default_path.value_or("");
    dialog.filters = filters_of(*read);
    std::vector<std::string> chosen = gtk::run_file_dialog(window, dialog);
    if (chosen.empty()) return json_text(json(nullptr));
    if (dialog.multiple && !dialog.save) return json_text(json(chosen));
    return json_text(json(chosen.front()));
  }
  if (group == "dialog" && operation == "message") {
    auto read = read_options<MessageDialogOptions>(group, operation, options);
    if (!read) return read.failure();
    const std::string kind = read->kind.value_or("info");
    const std::string buttons = read->buttons.value_or("Ok");
    const bool accepted = gtk::run_message_dialog(
        window, read->title.value_or(""), read->message.value_or(""),
        kind == "error" ? gtk::MessageKind::error : kind == "warning" ? gtk::MessageKind::warning : gtk::MessageKind::info,
        buttons == "OkCancel" ? gtk::MessageButtons::ok_cancel
        : buttons == "YesNo"  ? gtk::MessageButtons::yes_no
                              : gtk::MessageButtons::ok);
    return json_text(json(accepted));
  }
  if (group == "notification" && (operation == "notify" || operation == "show")) {
    auto read = read_options<NotificationOptions>(group, operation, options);
    if (!read) return read.failure();
    Status shown = gtk::show_notification(read->title.value_or(""), read->body.value_or(""));
    if (!shown) return shown.failure();
    return json_text(json(nullptr));
  }
  if (group == "notification" && (operation == "is_permission_granted" || operation == "request_permission")) {
    return json_text(operation == "request_permission" ? json("granted") : json(true));
  }
  if (group == "process" && operation == "exit") {
    auto read = read_options<ExitOptions>(group, operation, args.is_object() ? args : json::object());
    if (!read) return read.failure();
    runtime.request_exit(read->code.value_or(0));
    return json_text(json(nullptr));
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
    return json_text(json(nullptr));
  }
  if (group == "window" && operation == "available_monitors") return ::mirel::json::encode_compact(monitors_of(window));
  if (group == "window" && window != nullptr) {
    if (auto answer = window_geometry_operation(window, operation, args)) return std::move(*answer);
    if (operation == "minimize") return gtk_window_iconify(window), json_text(nullptr);
    if (operation == "maximize") return gtk_window_maximize(window), json_text(nullptr);
    if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      return json_text(json(nullptr));
    }
    if (operation == "close") return gtk_window_close(window), json_text(nullptr);
    if (operation == "is_maximized") return json_text(json(static_cast<bool>(gtk_window_is_maximized(window))));
    if (operation == "is_visible") return json_text(json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(window)))));
    if (operation == "is_focused") return json_text(json(static_cast<bool>(gtk_window_is_active(window))));
    if (operation == "title") return json_text(json(std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : "")));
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
    // Through the dispatcher's exception boundary, like every registered command.
    commands::run_command_guarded(
        [&](commands::Invocation call) {
          Result<std::string> result = run_builtin(group, operation, args, call.context);
          if (result) call.respond(commands::CommandAnswer::success(std::move(*result)));
          else call.respond(commands::CommandAnswer::error(result.error().message));
        },
        commands::Invocation{command, args, std::move(context),
                             [answer](commands::CommandAnswer reply) { answer(reply.ok, std::move(reply.json)); }});
    return;
  }
  commands::CommandGlue automation;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.automation.find(command); it != r.automation.end()) automation = it->second;
  }
  if (automation) {
    commands::run_command_guarded(
        automation, commands::Invocation{command, args, std::move(context), [answer](commands::CommandAnswer reply) {
                                           answer(reply.ok, std::move(reply.json));
                                         }});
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
