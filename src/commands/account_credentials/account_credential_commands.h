#pragma once
// IPC commands of the account's protected credentials (password, device trust tokens):
// `account_credential_read` {kind, key} -> the secret or null, `account_credential_write`
// {kind, key, secret} -> null, `account_credential_delete` {kind, key} -> whether one existed.
// Main window only; the bodies talk to the Secret Service, so they run on the blocking pool.

#include <string_view>

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

inline constexpr std::string_view kAccountCredentialsMainWindowOnly =
    "Account credentials are available only in the main window";

Status register_account_credential_commands(CommandRegistry& registry);

}  // namespace mirel::commands
