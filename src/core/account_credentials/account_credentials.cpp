#include "core/account_credentials/account_credentials.h"

#include <atomic>
#include <mutex>

#include "core/account_credentials/credential_stores.h"
#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::account_credentials {
namespace {

constexpr std::size_t kMaxKeyBytes = 4096;
constexpr std::size_t kMaxSecretBytes = 65536;

// One operation at a time in this process; the file also holds a cross-process lock.
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Whether the Secret Service can take the call; the first fallback of the process is logged.
bool secret_service_usable() {
  static std::atomic<bool> reported{false};
  auto reason = stores::secret_service_unavailable_reason();
  if (!reason) return true;
  if (!reported.exchange(true)) {
    auto file = account_credential_file_path();
    write_diagnostic_log("WARN", "Secret Service unavailable (" + *reason + "); account credentials are kept in " +
                                     (file ? file->string() : std::string("the profile folder")));
  }
  return false;
}

void log_secret_service_failure(std::string_view operation, const Error& error) {
  write_diagnostic_log("WARN", "Account credential " + std::string(operation) +
                                   " through the Secret Service failed; using the profile file: " + error.message);
}

}  // namespace

std::string_view credential_kind_name(CredentialKind kind) {
  return kind == CredentialKind::password ? "password" : "deviceTrustToken";
}

Result<CredentialKind> parse_credential_kind(std::string_view name) {
  if (name == "password") return CredentialKind::password;
  if (name == "deviceTrustToken") return CredentialKind::device_trust_token;
  return fail("Unknown account credential kind");
}

Status check_credential_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes || key.find('\0') != std::string_view::npos) {
    return fail("The account credential key must hold 1 to 4096 bytes without NUL");
  }
  return {};
}

Status check_credential_secret(std::string_view secret) {
  if (secret.empty() || secret.size() > kMaxSecretBytes || secret.find('\0') != std::string_view::npos) {
    return fail("The account credential must hold 1 to 65536 bytes without NUL");
  }
  return {};
}

Result<std::filesystem::path> account_credential_file_path() {
  MIREL_TRY_ASSIGN(auto home, resolve_agent_home_dir());
  return home / "credentials" / "account.json";
}

Result<std::optional<SecretText>> read_account_credential(const CredentialAddress& address) {
  MIREL_TRY(check_credential_key(address.key));
  MIREL_TRY_ASSIGN(auto home, resolve_agent_home_dir());
  std::lock_guard lock(store_mutex());
  const bool service = secret_service_usable();
  if (service) {
    auto found = stores::secret_service_read(address);
    if (found && *found) return found;
    if (!found) log_secret_service_failure("read", found.error());
  }
  MIREL_TRY_ASSIGN(auto from_file, stores::file_read(home, address));
  // A copy written while no Secret Service was reachable moves into it now.
  if (service && from_file && stores::secret_service_write(address, *from_file)) {
    (void)stores::file_delete(home, address);
  }
  return from_file;
}

Status write_account_credential(const CredentialAddress& address, const SecretText& secret) {
  MIREL_TRY(check_credential_key(address.key));
  MIREL_TRY(check_credential_secret(secret.reveal()));
  MIREL_TRY_ASSIGN(auto home, resolve_agent_home_dir());
  std::lock_guard lock(store_mutex());
  if (secret_service_usable()) {
    Status stored = stores::secret_service_write(address, secret);
    if (stored) {
      // No second copy stays behind in the file.
      MIREL_TRY(stores::file_delete(home, address));
      return {};
    }
    log_secret_service_failure("write", stored.error());
  }
  return stores::file_write(home, address, secret);
}

Result<bool> delete_account_credential(const CredentialAddress& address) {
  MIREL_TRY(check_credential_key(address.key));
  MIREL_TRY_ASSIGN(auto home, resolve_agent_home_dir());
  std::lock_guard lock(store_mutex());
  bool existed = false;
  if (secret_service_usable()) {
    auto removed = stores::secret_service_delete(address);
    if (!removed) return removed.failure();
    existed = *removed;
  }
  MIREL_TRY_ASSIGN(bool from_file, stores::file_delete(home, address));
  return existed || from_file;
}

}  // namespace mirel::account_credentials
