#pragma once
// The short, secret-free JSON summary of a request body that the request log
// line carries as `requestPreview`: model, streaming, reasoning controls,
// message and tool counts and the first characters of the last messages.

#include <functional>
#include <string>
#include <string_view>

#include "agent/provider/request_payloads/api_kind.h"

namespace mirel::provider {

// Removes the provider's API key and bearer tokens from a text (the caller
// binds the key of the request).
using SecretRedactor = std::function<std::string(std::string_view)>;

// The preview, written as a JSON string literal. Never fails.
std::string provider_request_preview(std::string_view body, ApiKind api, const SecretRedactor& redact);

}  // namespace mirel::provider
