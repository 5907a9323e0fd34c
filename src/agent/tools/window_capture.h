#pragma once
// The desktop's application windows for the agent: `list_windows` names them, `capture_window`
// (after the user's approval) hands the model one of them as a PNG. Windows are X11 windows
// (platform/x11_windows.h); without an X11 display both tools answer "Window capture requires
// an X11 display".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_context.h"
#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

struct WindowBounds {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct ApplicationWindow {
  std::string window_id;  // "0x" + upper-case hexadecimal
  std::string app_name;   // executable file name, or "PID <pid>"
  std::string title;      // trimmed, never empty
  WindowBounds bounds;
  std::uint32_t process_id = 0;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
};

struct WindowCapture {
  std::string data_url;  // "data:image/png;base64,…"
  WindowBounds source_rect;
  std::uint32_t width = 0, height = 0;
  std::uint32_t source_width = 0, source_height = 0;
  bool temporarily_restored = false;
};

// Top of the stacking order first.
Result<std::vector<ApplicationWindow>> enumerate_application_windows();
// `query` already trimmed and lower-cased: a substring of the lower-cased title, else of the app name.
bool window_matches_query(const ApplicationWindow& window, std::string_view query);

json::Value window_bounds_json(const WindowBounds& bounds);
json::Value window_record_json(const ApplicationWindow& window);
json::Value window_records_json(const std::vector<ApplicationWindow>& windows);

// The X window of a `windowId` text ("0x1A2B", "1a2b", blanks around).
Result<std::uint64_t> parse_window_id(std::string_view text);
// The window's current record; gone or no longer an application window fails.
Result<ApplicationWindow> resolve_capture_target(std::string_view window_id);
inline Result<ApplicationWindow> find_application_window(std::string_view window_id) {
  return resolve_capture_target(window_id);
}
// Captures the window; a minimised one only with `restore_if_minimized`, shown without focus for
// the moment and minimised again before the call returns.
Result<WindowCapture> capture_window_pixels(std::string_view window_id, std::uint32_t max_dimension,
                                            bool restore_if_minimized);

// The title alone when it equals the app name ignoring ASCII case, else "<app> — <title>".
std::string window_display_label(const ApplicationWindow& window);
// "window-capture:" + SHA-256 over the window's identity and the restore flag.
std::string window_capture_approval_key(const ApplicationWindow& window, bool restore_if_minimized);

ToolResult list_windows_tool(const WorkspaceToolContext& context, const json::Value& arguments);
ToolResult capture_window_tool(const WorkspaceToolContext& context, const json::Value& arguments);

}  // namespace mirel::agent::tools
