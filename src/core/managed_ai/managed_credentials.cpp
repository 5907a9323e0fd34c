#include "core/managed_ai/managed_credentials.h"

#include <algorithm>
#include <mutex>

#include "base/utf.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "core/managed_ai/managed_route_labels.h"

namespace mirel::managed_ai {
namespace {

constexpr std::string_view kSessionExpired = "managed_ai_session_expired";
constexpr std::string_view kTokenInvalid = "Managed AI access token is invalid";
constexpr std::string_view kVersionInvalid = "Managed AI credential version is invalid";
constexpr std::string_view kUnableToUpdate = "Unable to update managed AI credential state";
constexpr std::string_view kUnableToClear = "Unable to clear managed AI credential state";
constexpr std::string_view kUnableToRead = "Unable to read managed AI credential state";

bool token_well_formed(std::string_view token) {
  return token.size() >= 16 && token.size() <= 16384 && std::count(token.begin(), token.end(), '.') == 2;
}

ManagedAiCredentialStatus status_of(const StoredManagedAiCredential& credential) {
  return ManagedAiCredentialStatus{true, credential.expires_at_ms, credential.gateway_base_url,
                                   credential.credential_version};
}

}  // namespace

ManagedAiCredentialState::ManagedAiCredentialState(const Clock& clock, CredentialLogWriter log)
    : clock_(clock), log_(std::move(log)) {}

std::shared_ptr<ManagedAiCredentialState> ManagedAiCredentialState::shared() {
  static const auto state = std::make_shared<ManagedAiCredentialState>();
  return state;
}

void ManagedAiCredentialState::mark_damaged() {
  std::unique_lock lock(mutex_);
  damaged_ = true;
}

void ManagedAiCredentialState::log(std::string_view level, std::string_view message) const {
  if (log_) log_(level, message);
  else write_diagnostic_log(level, message);
}

Result<bool> ManagedAiCredentialState::clear_slot(std::optional<std::uint64_t> only_generation) {
  std::optional<StoredManagedAiCredential> removed;  // zeroed by its destructor, outside the lock
  {
    std::unique_lock lock(mutex_);
    if (damaged_) return fail(std::string(kUnableToClear));
    if (only_generation && *only_generation != generation_) return false;
    removed.swap(slot_);
  }
  log("INFO", "AI managed credential event=clear");
  return true;
}

Result<ManagedAiCredentialStatus> set_managed_ai_credential(ManagedAiCredentialState& state,
                                                            const ManagedAiCredentialPayload& payload,
                                                            std::optional<std::string> connection) {
  std::string_view token = trim_unicode_whitespace(payload.access_token);
  if (!token_well_formed(token)) return fail(std::string(kTokenInvalid));
  if (payload.expires_at <= state.now_ms()) return fail(std::string(kSessionExpired));
  if (payload.credential_version == 0) return fail(std::string(kVersionInvalid));
  auto gateway = normalize_managed_gateway_url(payload.gateway_base_url);
  if (!gateway.ok()) return gateway.failure();

  std::string message = "AI managed credential event=set gateway=" + endpoint_log_label(*gateway) +
                        " expiresAt=" + std::to_string(payload.expires_at) +
                        " credentialVersion=" + std::to_string(payload.credential_version) + " " +
                        connection.value_or("connection=none");
  std::optional<StoredManagedAiCredential> incoming =
      StoredManagedAiCredential{SecretText(token), *gateway, std::move(connection), payload.expires_at,
                                payload.credential_version};
  ManagedAiCredentialStatus answer = status_of(*incoming);
  {
    std::unique_lock lock(state.mutex_);
    if (state.damaged_) return fail(std::string(kUnableToUpdate));
    // The previous credential ends up in `incoming` and is zeroed when it goes out of scope.
    state.slot_.swap(incoming);
    ++state.generation_;
  }
  incoming.reset();
  state.log("INFO", message);
  return answer;
}

Status clear_managed_ai_credential(ManagedAiCredentialState& state) {
  auto cleared = state.clear_slot(std::nullopt);
  if (!cleared.ok()) return cleared.failure();
  return {};
}

Result<std::optional<StoredManagedAiCredential>> read_managed_ai_credential(ManagedAiCredentialState& state) {
  std::uint64_t generation = 0;
  {
    std::shared_lock lock(state.mutex_);
    if (state.damaged_) return fail(std::string(kUnableToRead));
    if (!state.slot_) return std::optional<StoredManagedAiCredential>{};
    if (state.now_ms() < state.slot_->expires_at_ms) return std::optional<StoredManagedAiCredential>{*state.slot_};
    generation = state.generation_;
  }
  auto cleared = state.clear_slot(generation);
  if (!cleared.ok()) return cleared.failure();
  return fail(std::string(kSessionExpired));
}

Result<ManagedAiCredentialStatus> managed_ai_credential_status(ManagedAiCredentialState& state) {
  auto credential = read_managed_ai_credential(state);
  if (!credential.ok()) return credential.failure();
  if (!credential->has_value()) return ManagedAiCredentialStatus{};
  return status_of(**credential);
}

ManagedAiCredentialSnapshot managed_ai_credential_snapshot(ManagedAiCredentialState& state) {
  ManagedAiCredentialSnapshot snapshot;
  std::optional<std::string> gateway;
  {
    std::shared_lock lock(state.mutex_, std::try_to_lock);
    if (!lock.owns_lock() || state.damaged_) {
      snapshot.gateway_label = endpoint_log_label(std::nullopt);
      return snapshot;
    }
    snapshot.state_readable = true;
    if (state.slot_) {
      const StoredManagedAiCredential& held = *state.slot_;
      snapshot.credential_available = held.expires_at_ms > state.now_ms();
      gateway = held.gateway_base_url;
      snapshot.expires_at = held.expires_at_ms;
      snapshot.credential_version = held.credential_version;
      snapshot.connection = held.connection;
    }
  }
  snapshot.gateway_label = gateway ? endpoint_log_label(*gateway) : endpoint_log_label(std::nullopt);
  return snapshot;
}

}  // namespace mirel::managed_ai
