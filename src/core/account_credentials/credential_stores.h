#pragma once
// The two places an account secret may live. Internal to account_credentials.

#include <filesystem>
#include <optional>
#include <string>

#include "core/account_credentials/account_credentials.h"

namespace mirel::account_credentials::stores {

// ---- The desktop's Secret Service.

// None when no session bus is configured, the service does not answer, or its default collection
// is missing or locked (a locked collection would ask the user through a prompt; the caller falls
// back to the file instead). The text says why, without any secret.
std::optional<std::string> secret_service_unavailable_reason();

Result<std::optional<SecretText>> secret_service_read(const CredentialAddress& address);
Status secret_service_write(const CredentialAddress& address, const SecretText& secret);
Result<bool> secret_service_delete(const CredentialAddress& address);

// ---- The private file of the profile folder.

// `home` is the profile folder; the file is "credentials/account.json" below it, reached without
// following links.
Result<std::optional<SecretText>> file_read(const std::filesystem::path& home, const CredentialAddress& address);
Status file_write(const std::filesystem::path& home, const CredentialAddress& address, const SecretText& secret);
Result<bool> file_delete(const std::filesystem::path& home, const CredentialAddress& address);

}  // namespace mirel::account_credentials::stores
