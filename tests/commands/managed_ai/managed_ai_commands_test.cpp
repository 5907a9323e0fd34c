#include <gtest/gtest.h>

#include <chrono>

#include "core/json/value.h"

#include "base/clock.h"
#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/dispatch.h"
#include "core/managed_ai/managed_credentials.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "support/account_service_peer.h"
#include "support/command_answer.h"

namespace mirel::commands {
namespace {

using json = mirel::json::Value;

constexpr const char* kToken = "eyJhbGciOi.eyJzdWIiOiIxMjM0.c2lnbmF0dXJl";

class ManagedAiCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(invoke("ai_clear_managed_credential", json::object()).ok); }
  void TearDown() override { (void)invoke("ai_clear_managed_credential", json::object()); }

  static CommandAnswer invoke(const std::string& name, json args) { return invoke_command(name, std::move(args), {}); }

  static json credential(std::string gateway = "https://Gateway.Example/v1/") {
    return json{{"accessToken", kToken},
                {"expiresAt", system_clock().wall_ms() + 3'600'000},
                {"gatewayBaseUrl", std::move(gateway)},
                {"credentialVersion", 5}};
  }
};

TEST_F(ManagedAiCommands, CredentialCommandsAnswerStatusRecords) {
  EXPECT_EQ(invoke("ai_managed_credential_status", json::object()),
            CommandAnswer::success(R"({"available":false,"expiresAt":null,"gatewayBaseUrl":null,"credentialVersion":null})"));

  const json route = {{"connectionId", "managed-route-1234567"}, {"storedServerUrl", "wss://x.example/ws"},
                      {"effectiveServerUrl", "wss://x.example/ws"}, {"useCustomServer", false}};
  // Absent, null, an object without the optional members, and the five-element array form.
  for (const std::optional<json>& context :
       {std::optional<json>(), std::optional<json>(nullptr), std::optional<json>(route),
        std::optional<json>(json::array({"c", "s", "e", true, nullptr}))}) {
    json args = {{"credential", credential()}};
    if (context) args["routeContext"] = *context;
    const CommandAnswer answer = invoke("ai_set_managed_credential", args);
    ASSERT_TRUE(answer.ok) << args.dump() << " " << answer.json;
    const std::uint64_t expires = args["credential"]["expiresAt"];
    EXPECT_EQ(answer.json, R"({"available":true,"expiresAt":)" + std::to_string(expires) +
                               R"(,"gatewayBaseUrl":"https://gateway.example/v1","credentialVersion":5})");
    EXPECT_EQ(answer.json.find(kToken), std::string::npos);
  }
  const CommandAnswer status = invoke("ai_managed_credential_status", json::object());
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(json::parse(status.json)["gatewayBaseUrl"], "https://gateway.example/v1");

  json bad_token = credential();
  bad_token["accessToken"] = "no-dots-at-all-here";
  EXPECT_EQ(invoke("ai_set_managed_credential", {{"credential", bad_token}}),
            CommandAnswer::error("Managed AI access token is invalid"));
  json negative = credential();
  negative["credentialVersion"] = -1;
  EXPECT_FALSE(invoke("ai_set_managed_credential", {{"credential", negative}}).ok);

  const CommandAnswer short_route = invoke(
      "ai_set_managed_credential", {{"credential", credential()}, {"routeContext", json::array({"c", "s", "e", true})}});
  EXPECT_NE(short_route.error_message().find(
                "invalid args `routeContext` for command `ai_set_managed_credential`: invalid length 4, expected struct "
                "ManagedAiRouteContext with 6 elements"),
            std::string::npos)
      << short_route.json;

  EXPECT_EQ(invoke("ai_clear_managed_credential", json::object()), CommandAnswer::success("null"));
  EXPECT_EQ(json::parse(invoke("ai_managed_credential_status", json::object()).json)["available"], false);
}

TEST_F(ManagedAiCommands, StoredCredentialResolvesOnlyForItsGateway) {
  ASSERT_TRUE(invoke("ai_set_managed_credential", {{"credential", credential("https://gw.example:8443/api/v1")}}).ok);
  auto state = managed_ai::ManagedAiCredentialState::shared();
  const std::string marker(managed_ai::kManagedAccountMarker);

  auto resolved = managed_ai::resolve_managed_ai_request_credential(*state, marker, "https://gw.example:8443/api/v1/chat/completions");
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_EQ(resolved->api_key->reveal(), kToken);
  ASSERT_TRUE(resolved->client_identity);
  auto headers = managed_ai::client_identity_headers(*resolved->client_identity);
  ASSERT_EQ(headers.size(), 6u);
  EXPECT_EQ(headers[0].first, "User-Agent");
  EXPECT_NE(headers[0].second.find("(Linux; x86_64; channel=production; managed-credential=1)"), std::string::npos);
  EXPECT_EQ(headers[2], (std::pair<std::string, std::string>{"X-Mirel-AI-Platform", "linux"}));

  auto foreign = managed_ai::resolve_managed_ai_request_credential(*state, marker, "https://api.other.example/v1/chat/completions");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message, "Managed AI credential cannot be sent to this provider URL");
}

TEST_F(ManagedAiCommands, RouteDiagnosticReadsExactPhases) {
  const json context = {{"connectionId", "c-1"}, {"storedServerUrl", "wss://x.example/ws"},
                        {"effectiveServerUrl", "wss://x.example/ws"}, {"useCustomServer", true}};
  for (const char* phase : {"connecting", "connected", "sync_failed", "cleared"}) {
    EXPECT_EQ(invoke("ai_record_managed_ai_route_diagnostic", {{"phase", phase}, {"context", context}}),
              CommandAnswer::success("null"))
        << phase;
  }
  EXPECT_EQ(invoke("ai_record_managed_ai_route_diagnostic", {{"phase", {{"cleared", nullptr}}}, {"context", context}}),
            CommandAnswer::success("null"));
  for (const char* phase : {"CONNECTING", "sync-failed"}) {
    const CommandAnswer refused = invoke("ai_record_managed_ai_route_diagnostic", {{"phase", phase}, {"context", context}});
    EXPECT_NE(refused.error_message().find("unknown variant `" + std::string(phase) +
                                           "`, expected one of `connecting`, `connected`, `sync_failed`, `cleared`"),
              std::string::npos)
        << refused.json;
  }
  EXPECT_FALSE(invoke("ai_record_managed_ai_route_diagnostic", {{"phase", "connected"}}).ok);
}

TEST_F(ManagedAiCommands, RegistrationSmsCodeAnswersAndCodedErrors) {
  mirel::testing::AccountServicePeer peer;
  EXPECT_EQ(invoke("request_registration_sms_code", {{"request", {{"serverUrl", peer.url("ok")}, {"phone", "+12025550123"}}}}),
            CommandAnswer::success(R"({"expiresInSeconds":300,"resendAfterSeconds":60,"serverTime":1700000000123})"));
  EXPECT_EQ(invoke("request_registration_sms_code",
                   {{"request", json::array({peer.url("error/sms_code_rate_limited/30"), "+12025550123"})}}),
            (CommandAnswer{false, R"({"code":"sms_code_rate_limited","resendAfterSeconds":30})"}));
  EXPECT_EQ(invoke("request_registration_sms_code", {{"request", {{"serverUrl", peer.url("ok")}, {"phone", "12"}}}}),
            (CommandAnswer{false, R"({"code":"invalid_phone","resendAfterSeconds":0})"}));
  const CommandAnswer missing = invoke("request_registration_sms_code", json::object());
  EXPECT_NE(missing.error_message().find("missing required key request"), std::string::npos) << missing.json;
}

}  // namespace
}  // namespace mirel::commands
