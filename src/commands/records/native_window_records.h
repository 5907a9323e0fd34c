#pragma once
// Records of the docked native window commands: the host context the web UI shows and its answer
// to a docked application's request to close.

#include <string>

#include "core/json/record.h"

namespace mirel::commands {

// Kept exactly as sent; the command body trims and checks the values. Unknown keys are refused.
struct NativeWindowHostContext {
  std::string theme;   // the command accepts dark, light or system
  std::string locale;  // the command accepts 1 to 32 bytes
  friend bool operator==(const NativeWindowHostContext&, const NativeWindowHostContext&) = default;
};
MIREL_RECORD(NativeWindowHostContext, "NativeWindowHostContext", deny_unknown_fields,
             field(&NativeWindowHostContext::theme, "theme", required),
             field(&NativeWindowHostContext::locale, "locale", required));

// `stale`: the request no longer matches the session's pending close request.
enum class NativeWindowCloseResolution { accepted, blocked, stale };
MIREL_ENUM(NativeWindowCloseResolution, "NativeWindowCloseResolution",
           variant(NativeWindowCloseResolution::accepted, "accepted"),
           variant(NativeWindowCloseResolution::blocked, "blocked"),
           variant(NativeWindowCloseResolution::stale, "stale"));

}  // namespace mirel::commands
