#include "core/app_context/application_context.h"

#include <algorithm>
#include <array>

#include "base/build_info.h"

namespace mirel::app_context {
namespace {

struct OperationGroup {
  std::string_view group;
  std::vector<std::string_view> operations;
};

const std::vector<OperationGroup>& allowed_operations() {
  static const std::vector<OperationGroup> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "app_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title", "close", "maximize",
        "minimize", "toggle_maximize", "start_dragging", "set_size", "set_position", "set_min_size"}},
  };
  return table;
}

// The page reaches the back end through IPC; over the network it talks only to loopback peers, to
// the service origins the installation configures, and to account services over TLS WebSockets
// (the user may name a custom one; plain ws: stays loopback-only).
constexpr std::string_view kLoopbackConnectSources =
    "http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:* wss:";

}  // namespace

std::string content_security_policy(const std::vector<std::string>& connect_origins) {
  std::string connect = "connect-src 'self' " + std::string(kLoopbackConnectSources);
  for (const std::string& origin : connect_origins) {
    // An origin is one token: anything that could end the directive or start another is refused.
    if (origin.empty() || origin.find_first_of(" ;,'\t\r\n") != std::string::npos) continue;
    connect += " " + origin;
  }
  return "default-src 'self'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "worker-src 'self' blob:; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; "
         "font-src 'self' data:; "
         "media-src 'self' data: blob:; " +
         connect +
         "; "
         "frame-src 'self' blob:; "
         "child-src 'self' blob:; "
         "object-src 'none'; "
         "base-uri 'none'; "
         "form-action 'none'";
}

ApplicationContext generate_application_context(AssetTable assets) {
  ApplicationContext context;
  context.product_name = std::string(kProductName);
  context.version = std::string(app_version());
  context.identifier = std::string(kIdentifier);
  WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.title = std::string(kProductName);
  main.width = 1280;
  main.height = 760;
  main.min_width = 980;
  main.min_height = 560;
  main.decorations = false;
  main.drag_drop_enabled = true;
  main.page = "index.html";
  context.windows.push_back(std::move(main));
  context.content_security_policy = content_security_policy({});
  context.assets = assets;
  return context;
}

std::string app_url(std::string_view page) {
  std::string url(kAppOrigin);
  if (page.empty() || page.front() != '/') url += '/';
  url += page;
  return url;
}

bool is_app_url(std::string_view url) {
  const std::string_view origin = kAppOrigin;
  if (url.substr(0, origin.size()) != origin) return false;
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}

bool is_builtin_operation_allowed(std::string_view window_label, std::string_view group,
                                  std::string_view operation) {
  if (window_label != kMainWindowLabel && window_label != kCompletionToastWindowLabel) return false;
  for (const OperationGroup& entry : allowed_operations()) {
    if (entry.group != group) continue;
    return std::find(entry.operations.begin(), entry.operations.end(), operation) != entry.operations.end();
  }
  return false;
}

}  // namespace mirel::app_context
