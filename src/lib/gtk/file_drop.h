#pragma once
// Files dragged onto a window from other programs reach its page as four
// events instead of being opened by the webview: the drag entering (with the
// paths it carries), moving over the page, the drop (with the paths) and the
// drag leaving without a drop. Positions are in physical pixels of the page.
// Drags that start inside the page stay the page's own.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::gtk {

inline constexpr std::string_view kDragEnterEvent = "mirel://drag-enter";  // {paths, position: {x, y}}
inline constexpr std::string_view kDragOverEvent = "mirel://drag-over";    // {position: {x, y}}
inline constexpr std::string_view kDragDropEvent = "mirel://drag-drop";    // {paths, position: {x, y}}
inline constexpr std::string_view kDragLeaveEvent = "mirel://drag-leave";  // null

enum class FileDropPhase { enter, over, drop, leave };

struct FileDropNotification {
  std::string_view event;
  std::string payload_json;  // compact JSON
};

// The native paths of the local `file:` entries of a text/uri-list (other
// entries, files of other hosts and comment lines are skipped), in their order.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// The event and payload of one phase; `x` and `y` are logical pixels that
// `scale` turns physical.
FileDropNotification file_drop_notification(FileDropPhase phase, const std::vector<std::string>& paths, int x, int y,
                                            int scale);

// Takes file drags over `webview` from other programs and hands each phase
// to `deliver` (on the UI thread).
void install_file_drop(WebKitWebView* webview, std::function<void(FileDropNotification)> deliver);

}  // namespace mirel::gtk
