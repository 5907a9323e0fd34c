#pragma once
// The records the web UI exchanges with the managed AI and account sign-up commands, declared
// once for the record layer (object and positional array forms, error texts, writing).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::managed_ai {

// The credential the web UI received from the account service.
struct ManagedAiCredentialPayload {
  std::string access_token;
  std::uint64_t expires_at = 0;  // milliseconds since the Unix epoch
  std::string gateway_base_url;
  std::uint64_t credential_version = 0;
};
MIREL_RECORD(ManagedAiCredentialPayload, "ManagedAiCredentialPayload",
             field(&ManagedAiCredentialPayload::access_token, "accessToken", required),
             field(&ManagedAiCredentialPayload::expires_at, "expiresAt", required),
             field(&ManagedAiCredentialPayload::gateway_base_url, "gatewayBaseUrl", required),
             field(&ManagedAiCredentialPayload::credential_version, "credentialVersion", required));

// Where the web UI's connection to the account service goes.
struct ManagedAiRouteContext {
  std::string connection_id;
  std::string stored_server_url;
  std::string effective_server_url;
  bool use_custom_server = false;
  std::optional<std::string> migrated_from;
  std::optional<json::Value> server_route;  // the account service's route probe, kept as received
};
MIREL_RECORD(ManagedAiRouteContext, "ManagedAiRouteContext",
             field(&ManagedAiRouteContext::connection_id, "connectionId", required),
             field(&ManagedAiRouteContext::stored_server_url, "storedServerUrl", required),
             field(&ManagedAiRouteContext::effective_server_url, "effectiveServerUrl", required),
             field(&ManagedAiRouteContext::use_custom_server, "useCustomServer", required),
             field(&ManagedAiRouteContext::migrated_from, "migratedFrom", optional),
             field(&ManagedAiRouteContext::server_route, "serverRoute", optional | with_default));

enum class ManagedAiRoutePhase { connecting, connected, sync_failed, cleared };
MIREL_ENUM(ManagedAiRoutePhase, "ManagedAiRoutePhase",
           variant(ManagedAiRoutePhase::connecting, "connecting"),
           variant(ManagedAiRoutePhase::connected, "connected"),
           variant(ManagedAiRoutePhase::sync_failed, "sync_failed"),
           variant(ManagedAiRoutePhase::cleared, "cleared"));

// What the set and status commands answer; never the token.
struct ManagedAiCredentialStatus {
  bool available = false;
  std::optional<std::uint64_t> expires_at;
  std::optional<std::string> gateway_base_url;
  std::optional<std::uint64_t> credential_version;
  friend bool operator==(const ManagedAiCredentialStatus&, const ManagedAiCredentialStatus&) = default;
};
MIREL_RECORD(ManagedAiCredentialStatus, "ManagedAiCredentialStatus",
             field(&ManagedAiCredentialStatus::available, "available", required),
             field(&ManagedAiCredentialStatus::expires_at, "expiresAt", optional),
             field(&ManagedAiCredentialStatus::gateway_base_url, "gatewayBaseUrl", optional),
             field(&ManagedAiCredentialStatus::credential_version, "credentialVersion", optional));

// The sign-up SMS request of the web UI.
struct RegistrationSmsRequest {
  std::string server_url;
  std::string phone;
  std::vector<std::string> fallback_server_urls;
};
MIREL_RECORD(RegistrationSmsRequest, "RegistrationSmsRequest",
             field(&RegistrationSmsRequest::server_url, "serverUrl", required),
             field(&RegistrationSmsRequest::phone, "phone", required),
             field(&RegistrationSmsRequest::fallback_server_urls, "fallbackServerUrls", with_default));

// The account service's answer to a sent code.
struct RegistrationSmsResult {
  std::uint32_t expires_in_seconds = 0;
  std::uint32_t resend_after_seconds = 0;
  std::int64_t server_time = 0;
  friend bool operator==(const RegistrationSmsResult&, const RegistrationSmsResult&) = default;
};
MIREL_RECORD(RegistrationSmsResult, "RegistrationSmsResult",
             field(&RegistrationSmsResult::expires_in_seconds, "expiresInSeconds", required),
             field(&RegistrationSmsResult::resend_after_seconds, "resendAfterSeconds", required),
             field(&RegistrationSmsResult::server_time, "serverTime", required));

// A coded sign-up failure; the command's error value is this object, not a text.
struct RegistrationSmsError {
  std::string code;
  std::uint32_t resend_after_seconds = 0;
  friend bool operator==(const RegistrationSmsError&, const RegistrationSmsError&) = default;
};
MIREL_RECORD(RegistrationSmsError, "RegistrationSmsError",
             field(&RegistrationSmsError::code, "code", required),
             field(&RegistrationSmsError::resend_after_seconds, "resendAfterSeconds", required));

}  // namespace mirel::managed_ai
