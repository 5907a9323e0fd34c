#pragma once
// The desktop's application windows on X11, through Xlib: listing the window manager's clients
// (EWMH), reading their state, minimising and showing them without focus, answering the
// window manager's ping, and reading their pixels (XComposite when the server has it, else
// XGetImage). Each `X11Desktop` opens its own display connection and closes it when dropped, so
// no state outlives one operation of the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace mirel::platform {

inline constexpr char kNoX11DisplayText[] = "Window capture requires an X11 display";

using X11WindowId = std::uint64_t;

struct X11WindowState {
  X11WindowId id = 0;
  std::string title;            // _NET_WM_NAME, else WM_NAME; untrimmed, lossy UTF-8
  std::int64_t x = 0, y = 0;    // client area in root coordinates
  std::int64_t width = 0, height = 0;
  std::uint32_t process_id = 0; // _NET_WM_PID, else the X resource extension; 0 when unknown
  bool managed = false;         // WM_STATE Normal or Iconic (a withdrawn window is not)
  bool hidden_type = false;     // a dock, desktop or splash window, never an application window
  bool iconic = false;          // minimised
  bool maximized = false;
  bool focused = false;         // _NET_ACTIVE_WINDOW
};

// Top-down RGBA, 8 bits per channel, alpha 255.
struct RgbaFrame {
  std::uint32_t width = 0, height = 0;
  std::string pixels;
};

class X11Desktop {
 public:
  // DISPLAY is opened; without one, kNoX11DisplayText.
  static Result<X11Desktop> open();
  X11Desktop(X11Desktop&&) noexcept;
  X11Desktop& operator=(X11Desktop&&) noexcept;
  ~X11Desktop();

  // The window manager's clients, top of the stacking order first.
  Result<std::vector<X11WindowId>> client_windows();
  bool exists(X11WindowId id);
  // None when the window is gone.
  std::optional<X11WindowState> state(X11WindowId id);
  std::optional<X11WindowId> active_window();

  // Shows a minimised window without giving it the focus.
  void show_without_focus(X11WindowId id);
  void minimize(X11WindowId id);
  void activate(X11WindowId id);
  // False when the window takes part in _NET_WM_PING and did not answer within the wait.
  bool responds(X11WindowId id, int wait_ms);

  // The window's own content (no frame), or none when it cannot be read that way.
  std::optional<RgbaFrame> window_pixels(X11WindowId id, std::uint32_t width, std::uint32_t height);
  // What the screen shows in the rectangle.
  Result<RgbaFrame> screen_pixels(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height);

 private:
  struct Connection;
  explicit X11Desktop(Connection* connection);
  Connection* connection_;
};

}  // namespace mirel::platform
