// Drags files onto a point of the screen the way a file manager does: a small
// window of its own starts an XDND drag offering a text/uri-list, then the
// pointer is moved (through the XTest extension) to the target and released.
//
//   mirel_e2e_drag_files [--leave] X Y PATH...
//
// With --leave the pointer goes back to the helper's own window before the
// release, so the drag leaves the target without a drop there.
// Ends with 0 when the drop was taken, 2 when it was refused, 3 on a time-out.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Drag {
  int target_x = 0;
  int target_y = 0;
  std::vector<std::string> uris;
  Display* display = nullptr;
  bool leave = false;
  int step = 0;
  int exit_code = 3;
};

constexpr int kSourceX = 1320;
constexpr int kSourceY = 820;
constexpr int kSteps = 12;

void move_pointer(Drag& drag, int x, int y) {
  XTestFakeMotionEvent(drag.display, -1, x, y, CurrentTime);
  XFlush(drag.display);
}

// Walks the pointer to the target, lingers there, then releases the button.
gboolean walk(gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  ++drag.step;
  if (drag.step <= kSteps) {
    const int x = kSourceX + 20 + (drag.target_x - kSourceX - 20) * drag.step / kSteps;
    const int y = kSourceY + 20 + (drag.target_y - kSourceY - 20) * drag.step / kSteps;
    move_pointer(drag, x, y);
    return G_SOURCE_CONTINUE;
  }
  if (drag.step <= kSteps + 4) {
    move_pointer(drag, drag.target_x + (drag.step % 2), drag.target_y);
    return G_SOURCE_CONTINUE;
  }
  if (drag.leave && drag.step <= kSteps + 6) {
    move_pointer(drag, kSourceX + 20 + (drag.step % 2), kSourceY + 20);
    return G_SOURCE_CONTINUE;
  }
  XTestFakeButtonEvent(drag.display, 1, False, CurrentTime);
  XFlush(drag.display);
  return G_SOURCE_REMOVE;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(event),
                                  static_cast<int>(event->x), static_cast<int>(event->y));
  gtk_target_list_unref(targets);
  g_timeout_add(40, walk, data);
  return TRUE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  std::vector<gchar*> uris;
  for (std::string& uri : drag.uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

void on_end(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  drag.exit_code = gdk_drag_drop_succeeded(context) ? 0 : 2;
  gtk_main_quit();
}

gboolean press_button(gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  move_pointer(drag, kSourceX + 20, kSourceY + 20);
  XTestFakeButtonEvent(drag.display, 1, True, CurrentTime);
  XFlush(drag.display);
  return G_SOURCE_REMOVE;
}

gboolean give_up(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 64;
  Drag drag;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--leave") {
    drag.leave = true;
    ++first;
  }
  if (argc < first + 3) return 64;
  drag.target_x = std::atoi(argv[first]);
  drag.target_y = std::atoi(argv[first + 1]);
  for (int i = first + 2; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (uri == nullptr) return 64;
    drag.uris.emplace_back(uri);
    g_free(uri);
  }
  drag.display = gdk_x11_display_get_xdisplay(gdk_display_get_default());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 40, 40);
  gtk_window_move(GTK_WINDOW(window), kSourceX, kSourceY);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_press), &drag);
  g_signal_connect(window, "drag-data-get", G_CALLBACK(on_data_get), &drag);
  g_signal_connect(window, "drag-end", G_CALLBACK(on_end), &drag);
  gtk_widget_show_all(window);
  g_timeout_add(300, press_button, &drag);
  g_timeout_add(15000, give_up, nullptr);
  gtk_main();
  return drag.exit_code;
}
