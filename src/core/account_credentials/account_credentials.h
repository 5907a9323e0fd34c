#pragma once
// The account's secrets on this machine: the account password and the device trust tokens.
//
// They live in the desktop's Secret Service (libsecret; items carry the attributes "kind" and
// "key"), and only where none is reachable, with an unlocked default collection, in a private
// file of the profile folder ("credentials/account.json", 0600 in a 0700 folder, replaced
// atomically under a cross-process lock). A copy left in the file from a start without a
// Secret Service moves into it on the next read. Never in the UI's local storage.
//
// Secrets never appear in a log line or an error text; every copy this module makes is zeroed
// before its memory is released.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/managed_ai/secret_text.h"

namespace mirel::account_credentials {

using managed_ai::SecretText;

// "password": the password of one account configuration; "deviceTrustToken": the token of one
// identity key.
enum class CredentialKind { password, device_trust_token };

struct CredentialAddress {
  CredentialKind kind = CredentialKind::password;
  std::string key;
};

// The wire names and their reading; an unknown name fails with "Unknown account credential kind".
std::string_view credential_kind_name(CredentialKind kind);
Result<CredentialKind> parse_credential_kind(std::string_view name);

// Checks the key and secret of a call: a key of 1 to 4096 bytes and a secret of 1 to 65536 bytes,
// neither holding a NUL.
Status check_credential_key(std::string_view key);
Status check_credential_secret(std::string_view secret);

Result<std::optional<SecretText>> read_account_credential(const CredentialAddress& address);
Status write_account_credential(const CredentialAddress& address, const SecretText& secret);
// Whether a secret existed (in either store).
Result<bool> delete_account_credential(const CredentialAddress& address);

// The private file used without a Secret Service.
Result<std::filesystem::path> account_credential_file_path();

}  // namespace mirel::account_credentials
