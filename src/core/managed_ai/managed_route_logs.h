#pragma once
// The managed-route diagnostic lines: which network routes a managed call used and why it failed.
// Every value in them goes through the log-safe labels (managed_route_labels.h). None of these
// operations fails or changes any state; each `*_lines` function composes the lines that its
// writing counterpart sends to the diagnostic log, in order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/managed_ai/managed_ai_records.h"
#include "core/managed_ai/managed_credentials.h"

namespace mirel::managed_ai {

struct ManagedRouteLogLine {
  std::string level;  // "INFO" or "WARN"
  std::string text;
  friend bool operator==(const ManagedRouteLogLine&, const ManagedRouteLogLine&) = default;
};

// The selected provider entry of a request's configuration, as far as the preflight lines read it.
struct ManagedPreflightProvider {
  std::optional<std::string> id;
  std::optional<std::string> base_url;
  bool managed = false;
  std::optional<std::string> auth_mode;
};

// A provider configuration of a request, as far as the preflight lines read it.
struct ManagedPreflightConfig {
  std::string mode;  // "account" is the managed mode
  std::optional<ManagedPreflightProvider> provider;  // none without provider entries
};

struct ManagedPreflightRequest {
  std::optional<ManagedPreflightConfig> main;
  std::optional<ManagedPreflightConfig> subagent;
  std::optional<std::string> session_id;
  std::optional<std::string> message_id;
};

using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// "AI managed route phase=… clientVersion=… networkProfile=production {route context line}".
ManagedRouteLogLine managed_route_phase_line(ManagedAiRoutePhase phase, const ManagedAiRouteContext& context);
void record_managed_ai_route_diagnostic(ManagedAiRoutePhase phase, const ManagedAiRouteContext& context);

// One INFO line per role ("main", then "subagent") in account mode, with the credential snapshot.
std::vector<ManagedRouteLogLine> managed_preflight_context_lines(const ManagedPreflightRequest& request,
                                                                 const ManagedAiCredentialSnapshot& snapshot);
void log_managed_preflight_context(const ManagedPreflightRequest& request, ManagedAiCredentialState& state);

// For a turn that failed with a managed-route error: the context lines again, then a WARN line
// with the reason. Nothing for other errors.
std::vector<ManagedRouteLogLine> managed_preflight_failure_lines(const ManagedPreflightRequest& request,
                                                                 const ManagedAiCredentialSnapshot& snapshot,
                                                                 std::string_view error);
void log_managed_preflight_failure(const ManagedPreflightRequest& request, ManagedAiCredentialState& state,
                                   std::string_view error);

// One INFO line for a response of the direct-address gateway; nothing for any other endpoint.
std::optional<ManagedRouteLogLine> managed_route_response_line(std::string_view request_url,
                                                               const ResponseHeaders& headers,
                                                               std::uint16_t http_status,
                                                               std::optional<std::string_view> session_id,
                                                               std::optional<std::string_view> message_id);
void log_managed_route_response(std::string_view request_url, const ResponseHeaders& headers,
                                std::uint16_t http_status, std::optional<std::string_view> session_id,
                                std::optional<std::string_view> message_id);

// What the built-in preset merge did to the official provider; nothing when `before` is not JSON.
std::optional<ManagedRouteLogLine> managed_provider_migration_line(std::string_view before,
                                                                   std::optional<std::string_view> after);
void log_managed_provider_migration(std::string_view before, std::optional<std::string_view> after);

}  // namespace mirel::managed_ai
