#include "commands/managed_ai/managed_ai_commands.h"

#include "commands/dispatch/glue.h"
#include "core/json/record.h"
#include "core/managed_ai/managed_credentials.h"
#include "core/managed_ai/managed_route_labels.h"
#include "core/managed_ai/managed_route_logs.h"
#include "core/managed_ai/registration_sms.h"
#include "core/runtime/runtime.h"

namespace mirel::commands {
namespace {

using managed_ai::ManagedAiCredentialPayload;
using managed_ai::ManagedAiCredentialState;
using managed_ai::ManagedAiCredentialStatus;
using managed_ai::ManagedAiRouteContext;
using managed_ai::ManagedAiRoutePhase;
using managed_ai::RegistrationSmsError;
using managed_ai::RegistrationSmsOutcome;
using managed_ai::RegistrationSmsRequest;
using managed_ai::RegistrationSmsResult;

Result<ManagedAiCredentialStatus> ai_set_managed_credential(const std::shared_ptr<ManagedAiCredentialState>& state,
                                                            const ManagedAiCredentialPayload& credential,
                                                            const std::optional<ManagedAiRouteContext>& route_context) {
  std::optional<std::string> connection;
  if (route_context) connection = managed_ai::managed_ai_route_record(*route_context);
  return managed_ai::set_managed_ai_credential(*state, credential, std::move(connection));
}

Status ai_clear_managed_credential(const std::shared_ptr<ManagedAiCredentialState>& state) {
  return managed_ai::clear_managed_ai_credential(*state);
}

Result<ManagedAiCredentialStatus> ai_managed_credential_status(const std::shared_ptr<ManagedAiCredentialState>& state) {
  return managed_ai::managed_ai_credential_status(*state);
}

CommandAnswer sms_answer(const RegistrationSmsOutcome& outcome) {
  if (const auto* error = std::get_if<RegistrationSmsError>(&outcome)) {
    // The error value is the coded object itself, so the web UI can honour the resend delay.
    return CommandAnswer{false, json::encode_compact(*error)};
  }
  return CommandAnswer::success(json::encode_compact(std::get<RegistrationSmsResult>(outcome)));
}

// The exchange answers later from the runtime's event loop; no thread waits for it.
void request_registration_sms_code(Invocation call) {
  auto request = record<RegistrationSmsRequest>("request").read(call);
  if (!request.ok()) {
    call.respond(CommandAnswer::error(request.error().message));
    return;
  }
  managed_ai::start_registration_sms_request(
      runtime::shared_runtime().io(), std::move(*request),
      [respond = std::move(call.respond)](RegistrationSmsOutcome outcome) { respond(sms_answer(outcome)); });
}

}  // namespace

Status register_managed_ai_commands(CommandRegistry& registry) {
  if (!registry.managed<ManagedAiCredentialState>()) registry.manage(ManagedAiCredentialState::shared());
  MIREL_TRY(registry.add_sync("ai_set_managed_credential",
                              make_glue(&ai_set_managed_credential, state<ManagedAiCredentialState>(registry),
                                        record<ManagedAiCredentialPayload>("credential"),
                                        optional_record<ManagedAiRouteContext>("routeContext"))));
  MIREL_TRY(registry.add_sync("ai_clear_managed_credential",
                              make_glue(&ai_clear_managed_credential, state<ManagedAiCredentialState>(registry))));
  MIREL_TRY(registry.add_sync("ai_managed_credential_status",
                              make_glue(&ai_managed_credential_status, state<ManagedAiCredentialState>(registry))));
  MIREL_TRY(registry.add_sync("ai_record_managed_ai_route_diagnostic",
                              make_glue(&managed_ai::record_managed_ai_route_diagnostic,
                                        record<ManagedAiRoutePhase>("phase"), record<ManagedAiRouteContext>("context"))));
  MIREL_TRY(registry.add_async("request_registration_sms_code", &request_registration_sms_code));
  return {};
}

}  // namespace mirel::commands
