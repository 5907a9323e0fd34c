#include "agent/tools/window_capture.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

#include "agent/tools/capture_frame.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_arguments.h"
#include "base/ascii.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "platform/x11_windows.h"

namespace mirel::agent::tools {
namespace {

using platform::RgbaFrame;
using platform::X11Desktop;
using platform::X11WindowState;
using namespace std::chrono_literals;

constexpr std::uint64_t kLargestSourceArea = 33554432;
constexpr auto kMinimizedWaitLimit = 1500ms;
constexpr auto kMinimizedPollStep = 25ms;
constexpr auto kSettleTime = 400ms;
constexpr int kPingWaitMs = 1000;
constexpr char kImageInputText[] = "Window capture requires a selected model with image input enabled";
constexpr char kGone[] = "capture_window target no longer exists";

std::string format_window_id(std::uint64_t id) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(id));
  return buffer;
}

std::string executable_name(std::uint32_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length > 0) {
    target.resize(static_cast<std::size_t>(length));
    // A replaced executable reads "<path> (deleted)".
    if (target.ends_with(" (deleted)")) target.resize(target.size() - 10);
    std::string name = target.substr(target.rfind('/') + 1);
    if (!name.empty() && is_valid_utf8(name)) return name;
  }
  return "PID " + std::to_string(pid);
}

// The window as an application window, or none when it does not qualify.
std::optional<ApplicationWindow> qualify(const X11WindowState& state) {
  if (!state.managed || state.hidden_type) return std::nullopt;
  std::string title(trim_unicode_whitespace(state.title));
  if (title.empty()) return std::nullopt;
  if (state.width <= 0 || state.height <= 0 || state.width > std::numeric_limits<std::int32_t>::max() ||
      state.height > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  if (state.process_id == 0) return std::nullopt;
  ApplicationWindow window;
  window.window_id = format_window_id(state.id);
  window.app_name = executable_name(state.process_id);
  window.title = std::move(title);
  window.bounds = {static_cast<std::int32_t>(state.x), static_cast<std::int32_t>(state.y),
                   static_cast<std::uint32_t>(state.width), static_cast<std::uint32_t>(state.height)};
  window.process_id = state.process_id;
  window.minimized = state.iconic;
  window.maximized = state.maximized;
  window.focused = state.focused;
  return window;
}

// Polls until the window is (or is no longer) minimised.
Status wait_for_window_minimized_state(X11Desktop& desktop, std::uint64_t id, bool wanted, bool restoring) {
  auto deadline = std::chrono::steady_clock::now() + kMinimizedWaitLimit;
  while (true) {
    auto state = desktop.state(id);
    if (!state) return fail(kGone);
    if (state->iconic == wanted) return {};
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail(restoring ? "capture_window timed out while temporarily restoring the minimized window"
                            : "timed out while minimizing the window again");
    }
    std::this_thread::sleep_for(kMinimizedPollStep);
  }
}

// Gives the focus back to `previous` when showing (or minimising) the window took it.
void hand_focus_back(X11Desktop& desktop, std::uint64_t window, std::optional<std::uint64_t> previous) {
  if (!previous || *previous == window || !desktop.exists(*previous)) return;
  auto state = desktop.state(*previous);
  if (!state || state->iconic || !state->managed) return;
  auto active = desktop.active_window();
  if (active && *active == window) desktop.activate(*previous);
}

Result<WindowCapture> encode_window_capture(const RgbaFrame& frame, const WindowBounds& rect,
                                            std::uint32_t max_dimension, bool restored) {
  std::uint64_t needed = std::uint64_t(frame.width) * frame.height * 4;
  if (frame.pixels.size() < needed) return fail("capture_window produced an invalid image buffer");
  auto [width, height] = capture_target_size(frame.width, frame.height, max_dimension);
  std::string scaled;
  std::string_view pixels = frame.pixels;
  if (width != frame.width || height != frame.height) {
    scaled = scale_rgba_lanczos3(frame.pixels, frame.width, frame.height, width, height);
    pixels = scaled;
  }
  auto png = encode_rgba_png(pixels, width, height);
  if (!png.ok()) return fail("capture_window could not encode PNG: " + png.error().message);
  WindowCapture capture;
  capture.data_url = "data:image/png;base64," + base64_encode(*png);
  capture.source_rect = rect;
  capture.width = width;
  capture.height = height;
  capture.source_width = frame.width;
  capture.source_height = frame.height;
  capture.temporarily_restored = restored;
  return capture;
}

// Steps after any temporary restore: bounds, frames with repaint retries, the fallbacks.
Result<WindowCapture> capture_shown_window(X11Desktop& desktop, std::uint64_t id, std::uint32_t max_dimension,
                                           bool restored) {
  auto state = desktop.state(id);
  if (!state || state->width <= 0 || state->height <= 0 || state->width > std::numeric_limits<std::int32_t>::max() ||
      state->height > std::numeric_limits<std::int32_t>::max()) {
    return fail("capture_window could not read the restored window bounds");
  }
  WindowBounds rect{static_cast<std::int32_t>(state->x), static_cast<std::int32_t>(state->y),
                    static_cast<std::uint32_t>(state->width), static_cast<std::uint32_t>(state->height)};
  if (std::uint64_t(rect.width) * rect.height > kLargestSourceArea) {
    return fail("capture_window source is too large: " + std::to_string(rect.width) + "x" +
                std::to_string(rect.height) + " pixels");
  }
  auto frame = desktop.window_pixels(id, rect.width, rect.height);
  bool blank = restored && frame && is_blank_capture_frame(frame->pixels);
  constexpr std::array<std::chrono::milliseconds, 2> kRetryWaits{300ms, 700ms};
  for (std::size_t retry = 0; restored && retry < kRetryWaits.size() && (!frame || blank); ++retry) {
    std::this_thread::sleep_for(kRetryWaits[retry]);
    frame = desktop.window_pixels(id, rect.width, rect.height);
    blank = frame && is_blank_capture_frame(frame->pixels);
  }
  if (!frame && restored) {
    return fail(
        "capture_window could not read the window content after waiting for the temporarily restored window to "
        "repaint; restore it manually and try again");
  }
  if (blank) {
    return fail(
        "capture_window still read a blank or low-information frame after waiting for the temporarily restored "
        "window to repaint; restore it manually and try again");
  }
  if (!frame || (!restored && is_near_black_frame(frame->pixels))) {
    MIREL_TRY_ASSIGN(RgbaFrame copy, desktop.screen_pixels(rect.x, rect.y, rect.width, rect.height));
    frame = std::move(copy);
  }
  if (is_near_black_frame(frame->pixels)) {
    return fail("capture_window produced a near-black frame; restore or uncover the window and try again");
  }
  return encode_window_capture(*frame, rect, max_dimension, restored);
}

}  // namespace

Result<std::vector<ApplicationWindow>> enumerate_application_windows() {
  MIREL_TRY_ASSIGN(X11Desktop desktop, X11Desktop::open());
  auto ids = desktop.client_windows();
  if (!ids.ok()) return fail("Unable to enumerate X11 application windows");
  std::vector<ApplicationWindow> windows;
  for (std::uint64_t id : *ids) {
    auto state = desktop.state(id);
    if (!state) continue;  // gone meanwhile
    if (auto window = qualify(*state)) windows.push_back(std::move(*window));
  }
  return windows;
}

bool window_matches_query(const ApplicationWindow& window, std::string_view query) {
  if (unicode_lowercase(window.title).find(query) != std::string::npos) return true;
  return unicode_lowercase(window.app_name).find(query) != std::string::npos;
}

json::Value window_bounds_json(const WindowBounds& bounds) {
  return json::Value{{"x", bounds.x}, {"y", bounds.y}, {"width", bounds.width}, {"height", bounds.height}};
}

json::Value window_record_json(const ApplicationWindow& window) {
  return json::Value{{"windowId", window.window_id}, {"processId", window.process_id},
                     {"appName", window.app_name},   {"title", window.title},
                     {"bounds", window_bounds_json(window.bounds)},
                     {"minimized", window.minimized}, {"maximized", window.maximized},
                     {"focused", window.focused}};
}

json::Value window_records_json(const std::vector<ApplicationWindow>& windows) {
  json::Value list = json::Value::array();
  for (const auto& window : windows) list.push_back(window_record_json(window));
  return list;
}

Result<std::uint64_t> parse_window_id(std::string_view text) {
  std::string_view digits = trim_unicode_whitespace(text);
  if (digits.size() > 1 && (digits.starts_with("0x") || digits.starts_with("0X"))) digits.remove_prefix(2);
  constexpr char kMalformed[] = "capture_window windowId must be a hexadecimal id from list_windows";
  if (digits.empty()) return fail(kMalformed);
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return fail(kMalformed);
  }
  std::size_t significant = digits.find_first_not_of('0');
  if (significant == std::string_view::npos) return fail("capture_window windowId cannot be zero");
  if (digits.size() - significant > 16) return fail("capture_window windowId is outside the platform range");
  std::uint64_t value = 0;
  for (char c : digits.substr(significant)) {
    value = value * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                        ? c - '0'
                                                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  // X resource ids are 29 bits wide.
  if (value > 0xFFFFFFFFull) return fail("capture_window windowId is outside the platform range");
  return value;
}

Result<ApplicationWindow> resolve_capture_target(std::string_view window_id) {
  MIREL_TRY_ASSIGN(std::uint64_t id, parse_window_id(window_id));
  MIREL_TRY_ASSIGN(X11Desktop desktop, X11Desktop::open());
  if (!desktop.exists(id)) return fail(kGone);
  auto state = desktop.state(id);
  if (!state) return fail(kGone);
  auto window = qualify(*state);
  if (!window) return fail("capture_window target is no longer a visible application window");
  return *window;
}

Result<WindowCapture> capture_window_pixels(std::string_view window_id, std::uint32_t max_dimension,
                                            bool restore_if_minimized) {
  MIREL_TRY_ASSIGN(std::uint64_t id, parse_window_id(window_id));
  MIREL_TRY_ASSIGN(X11Desktop desktop, X11Desktop::open());
  auto state = desktop.state(id);
  if (!state) return fail(kGone);
  if (!desktop.responds(id, kPingWaitMs)) return fail("capture_window target is not responding");
  if (!state->iconic) return capture_shown_window(desktop, id, max_dimension, false);

  if (!restore_if_minimized) {
    return fail("capture_window cannot capture a minimized window unless restoreIfMinimized is true");
  }
  auto previous_focus = desktop.active_window();
  desktop.show_without_focus(id);
  if (auto shown = wait_for_window_minimized_state(desktop, id, false, true); !shown.ok()) {
    if (desktop.exists(id)) desktop.minimize(id);
    return shown.failure();
  }
  std::this_thread::sleep_for(kSettleTime);
  hand_focus_back(desktop, id, previous_focus);

  auto capture = capture_shown_window(desktop, id, max_dimension, true);

  // Every outcome passes here: the window the capture showed goes back to minimised.
  std::optional<std::string> restore_error;
  if (desktop.exists(id)) {
    desktop.minimize(id);
    auto minimized = wait_for_window_minimized_state(desktop, id, true, false);
    if (!minimized.ok() && desktop.exists(id)) {
      restore_error = "capture_window could not restore the original minimized state: " + minimized.error().message;
    }
    if (!restore_error) hand_focus_back(desktop, id, previous_focus);
  }
  if (!restore_error) return capture;
  if (!capture.ok()) return fail(capture.error().message + "; additionally, " + *restore_error);
  return fail(*restore_error);
}

std::string window_display_label(const ApplicationWindow& window) {
  if (window.app_name.size() == window.title.size() && ascii_lowercase(window.app_name) == ascii_lowercase(window.title)) {
    return window.title;
  }
  return window.app_name + " \u2014 " + window.title;
}

std::string window_capture_approval_key(const ApplicationWindow& window, bool restore_if_minimized) {
  Sha256 digest;
  const char zero = '\0';
  digest.update(window.window_id);
  digest.update(std::string_view(&zero, 1));
  char pid[4];
  for (int i = 0; i < 4; ++i) pid[i] = static_cast<char>((window.process_id >> (8 * i)) & 0xFF);
  digest.update(std::string_view(pid, 4));
  digest.update(std::string_view(&zero, 1));
  digest.update(window.app_name);
  digest.update(std::string_view(&zero, 1));
  digest.update(window.title);
  if (restore_if_minimized) {
    digest.update(std::string_view(&zero, 1));
    digest.update("restoreIfMinimized");
  }
  return "window-capture:" + digest_hex(digest.finish());
}

ToolResult list_windows_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  if (!context.model_accepts_images) return fail(kImageInputText);
  MIREL_TRY(require_argument_object(arguments));
  std::string query;
  if (const json::Value* value = argument_value(arguments, "query")) {
    if (!value->is_string()) return fail(argument_must_be("query", "a string"));
    query = unicode_lowercase(trim_unicode_whitespace(value->get_ref<const std::string&>()));
  }
  MIREL_TRY_ASSIGN(std::uint64_t limit, positive_integer_argument(arguments, "maxResults", 50, 100));
  auto windows = enumerate_application_windows();
  if (!windows.ok()) {
    if (windows.error().message == platform::kNoX11DisplayText) return windows.failure();
    return fail("Unable to enumerate X11 application windows");
  }
  std::vector<ApplicationWindow> kept;
  std::size_t total = 0;
  for (auto& window : *windows) {
    if (!query.empty() && !window_matches_query(window, query)) continue;
    ++total;
    if (kept.size() < limit) kept.push_back(std::move(window));
  }
  std::size_t count = kept.size();
  WorkspaceToolOutput output;
  output.result = json::Value{{"windows", window_records_json(kept)},
                              {"count", count},
                              {"total", total},
                              {"truncated", count < total}};
  output.summary = std::string(kToolResultPrefix) + "listed " + std::to_string(count) + " visible application windows";
  return output;
}

ToolResult capture_window_tool(const WorkspaceToolContext& context, const json::Value& arguments) {
  if (!context.model_accepts_images) return fail(kImageInputText);
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* id_value = argument_value(arguments, "windowId");
  if (!id_value) return fail("capture_window requires a windowId from list_windows");
  if (!id_value->is_string()) return fail(argument_must_be("windowId", "a string"));
  MIREL_TRY_ASSIGN(std::uint64_t max_dimension, positive_integer_argument(arguments, "maxDimension", 1600, 4096, 512));
  MIREL_TRY_ASSIGN(bool restore, bool_argument(arguments, "restoreIfMinimized"));
  MIREL_TRY_ASSIGN(ApplicationWindow window, find_application_window(id_value->get_ref<const std::string&>()));

  if (context.file_access_mode != FileAccessMode::external_full_access) {
    std::string key = window_capture_approval_key(window, restore);
    if (!is_approved_entry(context, key)) {
      AiExternalFileAccessRequest request;
      request.path = window_display_label(window);
      request.operation = "captureWindow";
      request.reason = restore
                           ? "Window pixels require explicit user confirmation; if minimized, the window will be "
                             "temporarily shown and minimized again after capture, and the desktop or the target "
                             "application may briefly change focus"
                           : "Window pixels require explicit user confirmation before capture";
      request.scope = "window";
      request.approval_key = key;
      return fail(external_file_access_marker_text(request));
    }
  }

  MIREL_TRY_ASSIGN(WindowCapture capture,
                   capture_window_pixels(window.window_id, static_cast<std::uint32_t>(max_dimension), restore));
  WorkspaceToolOutput output;
  output.result = json::Value{
      {"kind", "windowCapture"},
      {"windowId", window.window_id},
      {"processId", window.process_id},
      {"appName", window.app_name},
      {"windowTitle", window.title},
      {"bounds", window_bounds_json(capture.source_rect)},
      {"sourceWidth", capture.source_width},
      {"sourceHeight", capture.source_height},
      {"width", capture.width},
      {"height", capture.height},
      {"temporarilyRestored", capture.temporarily_restored},
      {"mimeType", "image/png"},
      {"__mirel_aiImageAttachment", json::Value{{"mimeType", "image/png"}, {"dataUrl", capture.data_url}}},
  };
  output.summary = std::string(kToolResultPrefix) + "captured window " + window_display_label(window) + " (" +
                   std::to_string(capture.width) + "x" + std::to_string(capture.height) + ")" +
                   (capture.temporarily_restored ? " after temporarily restoring it" : "");
  return output;
}

}  // namespace mirel::agent::tools
