#pragma once
// Account sign-up: asks the account service, over a WebSocket (one request message, one
// answer), to send a verification code by SMS. Each request opens its own connection and
// closes it when it answers; nothing is stored. Every failure is a coded RegistrationSmsError,
// so the web UI can show its own message and honour the resend delay.
//
// The default and the fallback account service URLs (managed_service_hosts.h) take part in
// the checks: fallback URLs are accepted only with the default server.

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "core/json/value.h"
#include "core/managed_ai/managed_ai_records.h"

namespace mirel::managed_ai {

using RegistrationSmsOutcome = std::variant<RegistrationSmsResult, RegistrationSmsError>;

// The error with `code` and a resend delay of 0.
RegistrationSmsError registration_sms_error(std::string_view code);
// {"code":…,"resendAfterSeconds":…}: the command's error value.
json::Value registration_sms_error_body(const RegistrationSmsError& error);

// Checks the server URLs, then the phone number; opens no connection.
std::optional<RegistrationSmsError> validate_registration_sms_request(const RegistrationSmsRequest& request);

struct RegistrationSmsLimits {
  std::chrono::milliseconds exchange{15'000};          // the whole exchange
  std::chrono::milliseconds candidate_connect{3'000};  // opening each candidate but the last
};

// Validates, then runs the exchange on `io` under the limits. `done` is called exactly once,
// from a thread running `io`; any number of requests may run at once.
void start_registration_sms_request(boost::asio::io_context& io, RegistrationSmsRequest request,
                                    std::function<void(RegistrationSmsOutcome)> done,
                                    RegistrationSmsLimits limits = {});

// The same, blocking the calling thread on a private event loop.
RegistrationSmsOutcome request_registration_sms_code(RegistrationSmsRequest request, RegistrationSmsLimits limits = {});

}  // namespace mirel::managed_ai
