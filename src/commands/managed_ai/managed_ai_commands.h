#pragma once
// The managed AI credential, route diagnostic and account sign-up commands:
// ai_set_managed_credential, ai_clear_managed_credential, ai_managed_credential_status,
// ai_record_managed_ai_route_diagnostic and request_registration_sms_code.
//
// The credential commands work on the registry's managed `ManagedAiCredentialState` (the
// process's one slot unless the registry was given another).

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

Status register_managed_ai_commands(CommandRegistry& registry);

}  // namespace mirel::commands
