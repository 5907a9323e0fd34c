#include "lib/gtk/file_drop.h"

#include <glib.h>

#include <memory>
#include "core/json/value.h"

namespace mirel::gtk {
namespace {

using json = mirel::json::Value;

constexpr const char* kUriListTarget = "text/uri-list";
constexpr const char* kStateKey = "mirel-file-drop";

// One file drag over one webview at a time.
struct FileDropState {
  std::function<void(FileDropNotification)> deliver;
  GdkDragContext* context = nullptr;  // the drag being followed; compared, never dereferenced after it ended
  bool entered = false;               // "enter" was delivered
  bool dropping = false;              // dropped; waiting for the paths
  std::vector<std::string> paths;
  int x = 0;
  int y = 0;
  guint pending_leave = 0;

  ~FileDropState() { cancel_leave(); }
  void cancel_leave() {
    if (pending_leave != 0) g_source_remove(pending_leave);
    pending_leave = 0;
  }
  void reset() {
    cancel_leave();
    context = nullptr;
    entered = false;
    dropping = false;
    paths.clear();
  }
};

FileDropState& state_of(GtkWidget* widget) {
  return *static_cast<FileDropState*>(g_object_get_data(G_OBJECT(widget), kStateKey));
}

// A drag from another program that carries a uri list.
bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriListTarget);
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

void deliver(GtkWidget* widget, FileDropState& state, FileDropPhase phase) {
  if (state.deliver) {
    state.deliver(file_drop_notification(phase, state.paths, state.x, state.y, gtk_widget_get_scale_factor(widget)));
  }
}

void finish_drop(GtkWidget* widget, FileDropState& state, guint time) {
  deliver(widget, state, FileDropPhase::drop);
  gtk_drag_finish(state.context, TRUE, FALSE, time);
  state.reset();
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  FileDropState& state = state_of(widget);
  if (context != state.context) {
    if (!is_file_drag(context)) return FALSE;  // the page's own drag: the webview handles it
    state.reset();
    state.context = context;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  }
  state.cancel_leave();
  state.x = x;
  state.y = y;
  if (state.entered) deliver(widget, state, FileDropPhase::over);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer) {
  FileDropState& state = state_of(widget);
  if (context != state.context) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  state.paths = bytes != nullptr && length > 0
                    ? paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes),
                                                           static_cast<std::size_t>(length)))
                    : std::vector<std::string>{};
  if (!state.entered) {
    state.entered = true;
    deliver(widget, state, FileDropPhase::enter);
  }
  if (state.dropping) finish_drop(widget, state, time);
}

gboolean deliver_leave(gpointer data) {
  auto* widget = static_cast<GtkWidget*>(data);
  FileDropState& state = state_of(widget);
  state.pending_leave = 0;
  if (state.entered && !state.dropping) deliver(widget, state, FileDropPhase::leave);
  if (!state.dropping) state.reset();
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  FileDropState& state = state_of(widget);
  if (context != state.context) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK also sends a leave right before a drop: only a leave no drop follows counts.
  state.cancel_leave();
  state.pending_leave = g_idle_add(deliver_leave, widget);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  FileDropState& state = state_of(widget);
  if (context != state.context) return FALSE;
  state.cancel_leave();
  state.dropping = true;
  state.x = x;
  state.y = y;
  if (state.entered) finish_drop(widget, state, time);
  // Otherwise the paths are still on their way; the drop completes when they arrive.
  return TRUE;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  const std::string text(uri_list);
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    // A file of another machine has no path here.
    const bool local = host == nullptr || g_strcmp0(host, "localhost") == 0 || g_strcmp0(host, g_get_host_name()) == 0;
    if (path != nullptr && local) paths.emplace_back(path);
    g_free(host);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

FileDropNotification file_drop_notification(FileDropPhase phase, const std::vector<std::string>& paths, int x, int y,
                                            int scale) {
  const json position = {{"x", x * scale}, {"y", y * scale}};
  json payload;
  std::string_view event;
  switch (phase) {
    case FileDropPhase::enter:
      event = kDragEnterEvent;
      payload = {{"paths", paths}, {"position", position}};
      break;
    case FileDropPhase::over:
      event = kDragOverEvent;
      payload = {{"position", position}};
      break;
    case FileDropPhase::drop:
      event = kDragDropEvent;
      payload = {{"paths", paths}, {"position", position}};
      break;
    case FileDropPhase::leave:
      event = kDragLeaveEvent;
      break;
  }
  // Paths are bytes; one that is not UTF-8 arrives with replacement characters.
  return {event, payload.dump(-1, ' ', false, json::error_handler_t::replace)};
}

void install_file_drop(WebKitWebView* webview, std::function<void(FileDropNotification)> deliver) {
  GtkWidget* widget = GTK_WIDGET(webview);
  auto* state = new FileDropState();
  state->deliver = std::move(deliver);
  g_object_set_data_full(G_OBJECT(widget), kStateKey, state,
                         [](gpointer data) { delete static_cast<FileDropState*>(data); });
  if (gtk_drag_dest_get_target_list(widget) == nullptr) {
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
  }
  // Connected before the webview's own handlers run, so that a file drag never reaches them.
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

}  // namespace mirel::gtk
