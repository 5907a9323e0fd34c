#pragma once
// The managed AI credential: one in-memory slot per process holding the access token the web UI
// received from the account service. Nothing of it is written to disk, logged or returned to the
// web UI; replaced and removed tokens are zeroed (see SecretText).
//
// Expiry is noticed only when the credential is read: a read that finds it expired removes it
// and fails with "managed_ai_session_expired". The removal happens after the shared lock is
// released, under the exclusive lock, and only when the slot still holds the credential that was
// found expired: a credential the web UI stored in between survives.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "core/managed_ai/managed_ai_records.h"
#include "core/managed_ai/secret_text.h"

namespace mirel::managed_ai {

struct StoredManagedAiCredential {
  SecretText access_token;        // trimmed
  std::string gateway_base_url;   // normalised (normalize_managed_gateway_url)
  std::optional<std::string> connection;  // the route description given at set time
  std::uint64_t expires_at_ms = 0;
  std::uint64_t credential_version = 0;  // never 0
};

// The diagnostic view; taking it never waits and never changes the slot.
struct ManagedAiCredentialSnapshot {
  bool state_readable = false;
  bool credential_available = false;  // held and not yet expired
  std::string gateway_label;          // endpoint_log_label of the held gateway URL, or of none
  std::optional<std::uint64_t> expires_at;
  std::optional<std::uint64_t> credential_version;
  std::optional<std::string> connection;
};

// Where the slot's INFO lines go; the diagnostic log unless a test gives another.
using CredentialLogWriter = std::function<void(std::string_view level, std::string_view message)>;

// The one credential slot. `shared()` is the process's slot; tests build their own with a manual
// clock and a log writer that records.
class ManagedAiCredentialState {
 public:
  explicit ManagedAiCredentialState(const Clock& clock = system_clock(), CredentialLogWriter log = {});
  ManagedAiCredentialState(const ManagedAiCredentialState&) = delete;
  ManagedAiCredentialState& operator=(const ManagedAiCredentialState&) = delete;

  static std::shared_ptr<ManagedAiCredentialState> shared();

  // An update that stops half-way marks the slot damaged; from then on every operation refuses
  // with its "Unable to … managed AI credential state" text. Nothing clears the mark.
  void mark_damaged();

  // Writes one line where this slot's lines go.
  void log(std::string_view level, std::string_view message) const;

 private:
  friend Result<ManagedAiCredentialStatus> set_managed_ai_credential(ManagedAiCredentialState&,
                                                                     const ManagedAiCredentialPayload&,
                                                                     std::optional<std::string>);
  friend Status clear_managed_ai_credential(ManagedAiCredentialState&);
  friend Result<std::optional<StoredManagedAiCredential>> read_managed_ai_credential(ManagedAiCredentialState&);
  friend ManagedAiCredentialSnapshot managed_ai_credential_snapshot(ManagedAiCredentialState&);

  std::uint64_t now_ms() const { return clock_.wall_ms(); }
  // Clears the slot when `only_generation` is absent or still current; true when it cleared.
  Result<bool> clear_slot(std::optional<std::uint64_t> only_generation);

  const Clock& clock_;
  CredentialLogWriter log_;
  mutable std::shared_mutex mutex_;
  bool damaged_ = false;
  std::optional<StoredManagedAiCredential> slot_;
  std::uint64_t generation_ = 0;  // counts stores, so a removal can tell a newer credential apart
};

// Checks and stores a credential (`connection`: the route description of the set's route context)
// and answers its status. A failed check leaves the slot as it was.
Result<ManagedAiCredentialStatus> set_managed_ai_credential(ManagedAiCredentialState& state,
                                                            const ManagedAiCredentialPayload& payload,
                                                            std::optional<std::string> connection);
// Empties the slot (also when already empty) and logs "AI managed credential event=clear".
Status clear_managed_ai_credential(ManagedAiCredentialState& state);
// Nothing, a copy of the held credential, or an error ("managed_ai_session_expired" when expired).
Result<std::optional<StoredManagedAiCredential>> read_managed_ai_credential(ManagedAiCredentialState& state);
Result<ManagedAiCredentialStatus> managed_ai_credential_status(ManagedAiCredentialState& state);
ManagedAiCredentialSnapshot managed_ai_credential_snapshot(ManagedAiCredentialState& state);

}  // namespace mirel::managed_ai
