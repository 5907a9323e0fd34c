#pragma once
// The app's own URI scheme (mirel://app/...): pages, scripts, workers, wasm and
// fonts of the web UI, served from the compiled-in asset table.

#include <webkit2/webkit2.h>

#include "core/app_context/application_context.h"

namespace mirel::gtk {

// Registers the scheme on `context` as secure and CORS-enabled. Every HTML
// answer carries the context's Content-Security-Policy. `context_data` must
// outlive the web context.
void register_app_scheme(WebKitWebContext* context, const app_context::ApplicationContext* context_data);

}  // namespace mirel::gtk
