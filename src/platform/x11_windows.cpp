#include "platform/x11_windows.h"

#include "base/utf.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xcomposite.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace mirel::platform {
namespace {

// Xlib reports protocol errors through one process-wide handler. Ours counts them, so that a
// window vanishing between two requests becomes a failed request instead of an exit. It is
// installed while at least one connection of ours is open and the previous handler (GDK's, in the
// desktop program) is put back after the last one closes.
thread_local int g_x_errors = 0;

int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

std::mutex g_handler_lock;
int g_open_connections = 0;
XErrorHandler g_previous_handler = nullptr;

void acquire_error_handler() {
  std::lock_guard lock(g_handler_lock);
  if (g_open_connections++ == 0) g_previous_handler = XSetErrorHandler(&count_x_error);
}

void release_error_handler() {
  std::lock_guard lock(g_handler_lock);
  if (--g_open_connections == 0) XSetErrorHandler(g_previous_handler);
}

// Time a client gets to repaint a window redirected off screen.
constexpr int kRepaintWaitMs = 300;

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  unsigned long value = (pixel & mask) >> shift_of(mask);
  unsigned long top = mask >> shift_of(mask);
  return static_cast<std::uint8_t>(top == 255 ? value : value * 255 / top);
}

RgbaFrame frame_from_image(XImage* image, std::uint32_t width, std::uint32_t height) {
  RgbaFrame frame{width, height, std::string(std::size_t(width) * height * 4, '\0')};
  bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
              image->blue_mask == 0xFF && image->byte_order == LSBFirst;
  for (std::uint32_t y = 0; y < height; ++y) {
    char* out = frame.pixels.data() + std::size_t(y) * width * 4;
    const auto* row = reinterpret_cast<const std::uint8_t*>(image->data + std::size_t(y) * image->bytes_per_line);
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      if (fast) {  // B G R X in memory
        out[0] = static_cast<char>(row[x * 4 + 2]);
        out[1] = static_cast<char>(row[x * 4 + 1]);
        out[2] = static_cast<char>(row[x * 4]);
      } else {
        unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        out[0] = static_cast<char>(channel(pixel, image->red_mask));
        out[1] = static_cast<char>(channel(pixel, image->green_mask));
        out[2] = static_cast<char>(channel(pixel, image->blue_mask));
      }
      out[3] = static_cast<char>(0xFF);
    }
  }
  return frame;
}

}  // namespace

struct X11Desktop::Connection {
  Display* display = nullptr;
  Window root = 0;

  Atom atom(const char* name) { return XInternAtom(display, name, False); }

  // The items of a property of 32-bit format (Xlib hands them out as longs).
  std::vector<unsigned long> cardinals(Window window, const char* name, Atom type) {
    std::vector<unsigned long> items;
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom(name), 0, 4096, False, type, &actual_type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
      }
      XFree(data);
    }
    return items;
  }

  std::optional<std::string> utf8_property(Window window, const char* name) {
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    if (XGetWindowProperty(display, window, atom(name), 0, 65536, False, atom("UTF8_STRING"), &actual_type, &format,
                           &count, &after, &data) == Success &&
        data) {
      if (format == 8 && actual_type == atom("UTF8_STRING")) text = std::string(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  }

  std::string title(Window window) {
    if (auto text = utf8_property(window, "_NET_WM_NAME"); text && !text->empty()) return utf8_lossy(*text);
    XTextProperty property{};
    std::string text;
    if (XGetWMName(display, window, &property) && property.value) {
      char** list = nullptr;
      int count = 0;
      if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
        if (count > 0 && list[0]) text = list[0];
        XFreeStringList(list);
      }
      XFree(property.value);
    }
    return utf8_lossy(text);
  }

  std::uint32_t process_id(Window window) {
    auto pid = cardinals(window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty() && pid[0] != 0 && pid[0] <= 0xFFFFFFFFul) return static_cast<std::uint32_t>(pid[0]);
    int event_base = 0, error_base = 0;
    if (!XResQueryExtension(display, &event_base, &error_base)) return 0;
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::uint32_t found = 0;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
      for (long i = 0; i < count; ++i) {
        pid_t value = XResGetClientPid(&values[i]);
        if (value > 0) found = static_cast<std::uint32_t>(value);
      }
      XResClientIdsDestroy(count, values);
    }
    return found;
  }

  // WM_STATE: 1 Normal, 3 Iconic; none for a withdrawn window.
  std::optional<unsigned long> wm_state(Window window) {
    Atom type = atom("WM_STATE");
    auto items = cardinals(window, "WM_STATE", type);
    if (items.empty()) return std::nullopt;
    return items[0];
  }

  // The child of the root that holds the window (itself for a window without a frame); 0 when gone.
  Window top_level_of(Window window) {
    for (int depth = 0; depth < 64; ++depth) {
      Window root_return = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, window, &root_return, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root || parent == 0) return window;
      window = parent;
    }
    return 0;
  }

  // Asks the window and its subwindows (a bounded number) to repaint all of themselves.
  void expose_subtree(Window top) {
    std::vector<Window> pending{top};
    for (std::size_t visited = 0; !pending.empty() && visited < 1024; ++visited) {
      Window window = pending.back();
      pending.pop_back();
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) && attributes.c_class == InputOutput) {
        XClearArea(display, window, 0, 0, 0, 0, True);
      }
      Window root_return = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, window, &root_return, &parent, &children, &count) && children) {
        pending.insert(pending.end(), children, children + count);
        XFree(children);
      }
    }
  }

  void client_message(Window window, const char* type, std::array<long, 5> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[static_cast<std::size_t>(i)];
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
  }
};

Result<X11Desktop> X11Desktop::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return fail(kNoX11DisplayText);
  Display* display = XOpenDisplay(name);
  if (!display) return fail(kNoX11DisplayText);
  acquire_error_handler();
  auto* connection = new Connection{display, DefaultRootWindow(display)};
  return X11Desktop(connection);
}

X11Desktop::X11Desktop(Connection* connection) : connection_(connection) {}
X11Desktop::X11Desktop(X11Desktop&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
X11Desktop& X11Desktop::operator=(X11Desktop&& other) noexcept {
  std::swap(connection_, other.connection_);
  return *this;
}
X11Desktop::~X11Desktop() {
  if (!connection_) return;
  XCloseDisplay(connection_->display);
  release_error_handler();
  delete connection_;
}

Result<std::vector<X11WindowId>> X11Desktop::client_windows() {
  auto& c = *connection_;
  auto stacking = c.cardinals(c.root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  if (stacking.empty()) stacking = c.cardinals(c.root, "_NET_CLIENT_LIST", XA_WINDOW);
  std::vector<X11WindowId> ids;
  // The stacking list runs bottom to top.
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) ids.push_back(*it);
  if (!ids.empty()) return ids;
  // Without a window manager's list, the root's mapped children stand in for it.
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(c.display, c.root, &root_return, &parent, &children, &count)) {
    return fail("Unable to enumerate X11 application windows");
  }
  for (unsigned int i = count; i > 0; --i) ids.push_back(children[i - 1]);
  if (children) XFree(children);
  return ids;
}

bool X11Desktop::exists(X11WindowId id) {
  XWindowAttributes attributes{};
  g_x_errors = 0;
  Status status = XGetWindowAttributes(connection_->display, static_cast<Window>(id), &attributes);
  XSync(connection_->display, False);
  return status != 0 && g_x_errors == 0;
}

std::optional<X11WindowId> X11Desktop::active_window() {
  auto items = connection_->cardinals(connection_->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (items.empty() || items[0] == 0) return std::nullopt;
  return items[0];
}

std::optional<X11WindowState> X11Desktop::state(X11WindowId id) {
  auto& c = *connection_;
  Window window = static_cast<Window>(id);
  XWindowAttributes attributes{};
  g_x_errors = 0;
  if (!XGetWindowAttributes(c.display, window, &attributes)) return std::nullopt;
  X11WindowState state;
  state.id = id;
  Window child = 0;
  int x = 0, y = 0;
  XTranslateCoordinates(c.display, window, c.root, 0, 0, &x, &y, &child);
  state.x = x;
  state.y = y;
  state.width = attributes.width;
  state.height = attributes.height;
  state.title = c.title(window);
  state.process_id = c.process_id(window);
  auto wm_state = c.wm_state(window);
  if (wm_state) {
    state.managed = *wm_state == NormalState || *wm_state == IconicState;
    state.iconic = *wm_state == IconicState;
  } else {
    state.managed = attributes.map_state == IsViewable;  // no window manager: mapped windows count
  }
  for (unsigned long atom : c.cardinals(window, "_NET_WM_STATE", XA_ATOM)) {
    if (atom == c.atom("_NET_WM_STATE_HIDDEN")) state.iconic = true;
  }
  auto states = c.cardinals(window, "_NET_WM_STATE", XA_ATOM);
  bool vert = false, horz = false;
  for (unsigned long atom : states) {
    vert = vert || atom == c.atom("_NET_WM_STATE_MAXIMIZED_VERT");
    horz = horz || atom == c.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  }
  state.maximized = vert && horz;
  for (unsigned long type : c.cardinals(window, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
    if (type == c.atom("_NET_WM_WINDOW_TYPE_DOCK") || type == c.atom("_NET_WM_WINDOW_TYPE_DESKTOP") ||
        type == c.atom("_NET_WM_WINDOW_TYPE_SPLASH")) {
      state.hidden_type = true;
    }
  }
  auto active = active_window();
  state.focused = active && *active == id;
  XSync(c.display, False);
  if (g_x_errors != 0) return std::nullopt;
  return state;
}

void X11Desktop::show_without_focus(X11WindowId id) {
  auto& c = *connection_;
  Window window = static_cast<Window>(id);
  // A user time of 0 asks the window manager not to focus the window when it is mapped.
  long zero = 0;
  XChangeProperty(c.display, window, c.atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&zero), 1);
  XMapWindow(c.display, window);
  XFlush(c.display);
}

void X11Desktop::minimize(X11WindowId id) {
  auto& c = *connection_;
  XIconifyWindow(c.display, static_cast<Window>(id), DefaultScreen(c.display));
  XFlush(c.display);
}

void X11Desktop::activate(X11WindowId id) {
  // Source 2: a request on the user's behalf (a pager), which window managers honour.
  connection_->client_message(static_cast<Window>(id), "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0, 0});
}

bool X11Desktop::responds(X11WindowId id, int wait_ms) {
  auto& c = *connection_;
  Window window = static_cast<Window>(id);
  Atom* protocols = nullptr;
  int count = 0;
  bool pings = false;
  if (XGetWMProtocols(c.display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i) pings = pings || protocols[i] == c.atom("_NET_WM_PING");
    XFree(protocols);
  }
  if (!pings) return true;
  XSelectInput(c.display, c.root, SubstructureNotifyMask);
  const long stamp = 0x4D49524Cl;  // echoed back by the client
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = c.atom("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(c.atom("_NET_WM_PING"));
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(c.display, window, False, NoEventMask, &event);
  XFlush(c.display);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    while (XPending(c.display)) {
      XEvent reply{};
      XNextEvent(c.display, &reply);
      if (reply.type == ClientMessage && reply.xclient.message_type == c.atom("WM_PROTOCOLS") &&
          static_cast<Atom>(reply.xclient.data.l[0]) == c.atom("_NET_WM_PING") &&
          static_cast<Window>(reply.xclient.data.l[2]) == window) {
        return true;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd descriptor{ConnectionNumber(c.display), POLLIN, 0};
    ::poll(&descriptor, 1, static_cast<int>(left.count()));
  }
}

std::optional<RgbaFrame> X11Desktop::window_pixels(X11WindowId id, std::uint32_t width, std::uint32_t height) {
  auto& c = *connection_;
  Window window = static_cast<Window>(id);
  g_x_errors = 0;
  int event_base = 0, error_base = 0;
  XImage* image = nullptr;
  Window top = c.top_level_of(window);
  if (top != 0 && XCompositeQueryExtension(c.display, &event_base, &error_base)) {
    // A redirected top-level window (the window manager's frame around the client) keeps its
    // whole content in a pixmap of its own, covered or not. The pixmap starts as a copy of the
    // screen, so the whole subtree is exposed and given a moment to paint itself into it.
    XCompositeRedirectWindow(c.display, top, CompositeRedirectAutomatic);
    c.expose_subtree(top);
    XSync(c.display, False);
    g_x_errors = 0;  // a subwindow that vanished meanwhile is of no concern here
    std::this_thread::sleep_for(std::chrono::milliseconds(kRepaintWaitMs));
    Pixmap pixmap = XCompositeNameWindowPixmap(c.display, top);
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(c.display, window, top, 0, 0, &x, &y, &child);
    XSync(c.display, False);
    XWindowAttributes attributes{};
    if (g_x_errors == 0 && XGetWindowAttributes(c.display, top, &attributes)) {
      image = XGetImage(c.display, pixmap, x, y, width, height, AllPlanes, ZPixmap);
      XSync(c.display, False);
      // An image of a pixmap carries no colour masks; they are the window's visual's.
      if (image && attributes.visual) {
        image->red_mask = attributes.visual->red_mask;
        image->green_mask = attributes.visual->green_mask;
        image->blue_mask = attributes.visual->blue_mask;
      }
    }
    if (pixmap) XFreePixmap(c.display, pixmap);
    XCompositeUnredirectWindow(c.display, top, CompositeRedirectAutomatic);
    XSync(c.display, False);
    if (g_x_errors != 0 && image) {
      XDestroyImage(image);
      image = nullptr;
    }
  }
  if (!image) {
    g_x_errors = 0;
    image = XGetImage(c.display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    XSync(c.display, False);
  }
  if (!image) return std::nullopt;
  RgbaFrame frame = frame_from_image(image, width, height);
  XDestroyImage(image);
  return frame;
}

Result<RgbaFrame> X11Desktop::screen_pixels(std::int64_t x, std::int64_t y, std::uint32_t width,
                                            std::uint32_t height) {
  auto& c = *connection_;
  g_x_errors = 0;
  XImage* image = XGetImage(c.display, c.root, static_cast<int>(x), static_cast<int>(y), width, height, AllPlanes,
                            ZPixmap);
  XSync(c.display, False);
  if (!image) return fail("capture_window failed with both the window content and the screen copy");
  RgbaFrame frame = frame_from_image(image, width, height);
  XDestroyImage(image);
  return frame;
}

}  // namespace mirel::platform
