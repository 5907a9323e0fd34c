#pragma once
// Log-safe labels for the managed AI routes. A gateway URL other than the built-in endpoints,
// a token, an identifier other than the built-in and generated ones, and a custom model name
// never appear in the diagnostic log in clear: they become a short digest label instead.

#include <optional>
#include <string>
#include <string_view>

#include "core/managed_ai/managed_ai_records.h"

namespace mirel::managed_ai {

// "none" for an absent or empty URL; the URL itself for one of the built-in endpoints (after
// normalisation, without trailing "/"); otherwise "custom_or_invalid:" and 12 hex digits.
std::string endpoint_log_label(std::optional<std::string_view> url);

// Built-in aliases and generated ids pass; anything else is "id:" and 12 hex digits.
std::string identifier_log_label(std::optional<std::string_view> identifier);

// "none", a built-in API model name, or "id:" and 12 hex digits.
std::string api_model_log_label(std::optional<std::string_view> model);

// The route identifier when it is one the service reports, else "not-reported".
std::string credential_route_label(std::optional<std::string_view> route);
std::string login_route_label(std::optional<std::string_view> route);
std::string model_route_label(std::optional<std::string_view> route);

// A lower-case version 4 UUID passes; anything else is "not-reported".
std::string route_probe_label(std::optional<std::string_view> probe);

// The one-line description of a route context: "connection=… storedLogin=… effectiveLogin=…
// customServer=… migratedFrom=… serverEvidence=…".
std::string managed_ai_route_record(const ManagedAiRouteContext& context);

}  // namespace mirel::managed_ai
