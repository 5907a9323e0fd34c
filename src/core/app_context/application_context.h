#pragma once
// The fixed description of the desktop program that the shell needs before it
// opens its first window: identity, the main window, the security policy of the
// app's pages, the capability table of built-in shell operations and the
// embedded web UI.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context/asset_table.h"

namespace mirel::app_context {

inline constexpr std::string_view kProductName = "Mirel AI";
inline constexpr std::string_view kIdentifier = "com.mirelai.app";
inline constexpr std::string_view kPackageName = "mirel_ai";
inline constexpr std::string_view kDescription = "A lightweight AI code editor";

// The app's own scheme and the origin every page of the UI is served from.
inline constexpr std::string_view kAppScheme = "mirel";
inline constexpr std::string_view kAppOrigin = "mirel://app";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kCompletionToastWindowLabel = "completion-toast";

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool decorations = true;
  bool drag_drop_enabled = true;
  std::string page;  // path below the app origin, query included
};

struct ApplicationContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Sent with every HTML page of the app. Scripts only from the app itself (the
  // bridge is a user script, which the policy does not govern), no remote
  // frames or images, no plugins.
  std::string content_security_policy;
  AssetTable assets;
};

// Builds the context around the given asset table. Never fails: everything
// else is a constant of the build.
ApplicationContext generate_application_context(AssetTable assets);

// The page's Content-Security-Policy; `connect_origins` (scheme://host[:port]) join loopback in
// connect-src.
std::string content_security_policy(const std::vector<std::string>& connect_origins);

// The URL a window of the given page opens, e.g. "mirel://app/index.html".
std::string app_url(std::string_view page);

// True when `url` is a page of the app's own origin.
bool is_app_url(std::string_view url);

// Whether a window with `window_label` may call the built-in shell operation
// `group`/`operation` (e.g. "window", "minimize"). The main and completion-toast
// windows get the fixed set of built-in operations; other windows get none.
// The program's own IPC commands are not governed by this table.
bool is_builtin_operation_allowed(std::string_view window_label, std::string_view group,
                                  std::string_view operation);

}  // namespace mirel::app_context
