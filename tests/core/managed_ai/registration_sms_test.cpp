#include "core/managed_ai/registration_sms.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/json/record.h"
#include "support/account_service_peer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::managed_ai {
namespace {

using mirel::testing::AccountServicePeer;
using namespace std::chrono_literals;

RegistrationSmsRequest request_for(std::string server, std::string phone = "+8613800138000",
                                   std::vector<std::string> fallbacks = {}) {
  return RegistrationSmsRequest{std::move(server), std::move(phone), std::move(fallbacks)};
}

std::string describe(const RegistrationSmsOutcome& outcome) {
  if (auto* error = std::get_if<RegistrationSmsError>(&outcome)) return json::encode_compact(*error);
  return json::encode_compact(std::get<RegistrationSmsResult>(outcome));
}

std::string error_of(std::string code, std::uint32_t resend = 0) {
  return json::encode_compact(RegistrationSmsError{std::move(code), resend});
}

TEST(RegistrationSms, ValidationOrderAndRules) {
  mirel::testing::ScopedEnv env;
  env.set("MIREL_AI_ACCOUNT_SERVICE_URL", "wss://account.maker.test/ws");
  env.set("MIREL_AI_ACCOUNT_SERVICE_FALLBACK_URL", "wss://203.0.113.7:8443/ws");
  const std::string ok_server = "wss://account.maker.test/ws";
  struct Case {
    RegistrationSmsRequest request;
    const char* code;  // nullptr: valid
  };
  const Case cases[] = {
      {request_for(ok_server, "  +8613800138000\t"), nullptr},
      {request_for(ok_server, "+1234567"), nullptr},
      {request_for(ok_server, "+1234567890123456"), "invalid_phone"},
      {request_for(ok_server, "+123456"), "invalid_phone"},
      {request_for(ok_server, "+12345a7"), "invalid_phone"},
      {request_for(ok_server, "+1234+567"), "invalid_phone"},
      {request_for(ok_server, "12345678"), "invalid_phone"},
      {request_for(ok_server, "+0123456789"), "invalid_phone"},
      {request_for(ok_server, "+861380013800"), "invalid_phone"},
      {request_for(ok_server, "+86138001380000"), "invalid_phone"},
      {request_for("ws://127.0.0.1:9/ws"), nullptr},
      {request_for("ws://localhost:9/ws"), nullptr},
      {request_for("ws://[::1]:9/ws"), nullptr},
      {request_for("wss://account.maker.test/ws?client=pc"), nullptr},
      {request_for("ws://account.maker.test/ws"), "sms_connection_failed"},
      {request_for("https://account.maker.test/ws"), "sms_connection_failed"},
      {request_for("wss://user@account.maker.test/ws"), "sms_connection_failed"},
      {request_for("wss://:secret@account.maker.test/ws"), "sms_connection_failed"},
      {request_for("wss://account.maker.test/ws#x"), "sms_connection_failed"},
      {request_for("wss://account.maker.test/" + std::string(2030, 'a')), "sms_connection_failed"},
      {request_for("not a url", "bad phone"), "sms_connection_failed"},
      {request_for(ok_server, "+8613800138000", {"wss://203.0.113.7:8443/ws"}), nullptr},
      {request_for("wss://other.maker.test/ws", "+8613800138000", {"wss://203.0.113.7:8443/ws"}), "sms_connection_failed"},
      {request_for(ok_server, "+8613800138000", {"wss://203.0.113.8:8443/ws"}), "sms_connection_failed"},
      {request_for(ok_server, "+8613800138000", {"wss://203.0.113.7:8443/ws", "wss://203.0.113.7:8443/ws"}),
       "sms_connection_failed"},
  };
  for (const Case& c : cases) {
    auto error = validate_registration_sms_request(c.request);
    if (c.code == nullptr) {
      EXPECT_FALSE(error) << c.request.server_url << " " << c.request.phone << " " << error->code;
    } else {
      ASSERT_TRUE(error) << c.request.server_url << " " << c.request.phone;
      EXPECT_EQ(*error, registration_sms_error(c.code)) << c.request.server_url << " " << c.request.phone;
    }
  }
}

TEST(RegistrationSms, ErrorBodyAndRecords) {
  EXPECT_EQ(json::write_compact(registration_sms_error_body({"sms_code_rate_limited", 30})),
            R"({"code":"sms_code_rate_limited","resendAfterSeconds":30})");
  auto two = json::decode<RegistrationSmsRequest>(json::Value::array({"ws://127.0.0.1:1/ws", "+12345678"}));
  ASSERT_TRUE(two.ok());
  EXPECT_TRUE(two->fallback_server_urls.empty());
  auto null_list = json::decode<RegistrationSmsRequest>(
      json::Value{{"serverUrl", "x"}, {"phone", "y"}, {"fallbackServerUrls", nullptr}});
  EXPECT_FALSE(null_list.ok());
  auto array_result = json::decode<RegistrationSmsResult>(json::Value::array({300, 60, -5}));
  ASSERT_TRUE(array_result.ok());
  EXPECT_EQ(*array_result, (RegistrationSmsResult{300, 60, -5}));
}

TEST(RegistrationSms, AnswersOfTheAccountService) {
  AccountServicePeer peer;
  const std::string ok = json::encode_compact(RegistrationSmsResult{300, 60, 1700000000123});
  struct Case {
    std::string script;
    std::string expected;
  };
  const Case cases[] = {
      {"ok", ok},
      {"ping-first", ok},
      {"error/sms_code_rate_limited/30", error_of("sms_code_rate_limited", 30)},
      {"error/invalid_phone/0", error_of("invalid_phone")},
      {"error/bad_request/absent", error_of("bad_request")},
      {"error/sms_delivery_failed/5", error_of("sms_delivery_failed", 5)},
      {"error/phone_already_exists/0", error_of("phone_already_exists")},
      {"error/email_already_exists/0", error_of("email_already_exists")},
      {"error/registration_disabled/0", error_of("registration_disabled")},
      {"error/sms_destination_unavailable/600", error_of("sms_destination_unavailable", 600)},
      {"error/sms_verification_unavailable/0", error_of("sms_verification_unavailable")},
      {"error/registration_email_domain_restricted/0", error_of("registration_email_domain_restricted")},
      {"error/no_such_code/30", error_of("sms_connection_failed", 30)},
      {"error/sms_code_rate_limited/100000", error_of("sms_code_rate_limited", 86400)},
      {"error/sms_code_rate_limited/4294967295", error_of("sms_code_rate_limited", 86400)},
      {"error/sms_code_rate_limited/5000000000", error_of("sms_code_rate_limited")},
      {"error/sms_code_rate_limited/-1", error_of("sms_code_rate_limited")},
      {"error/sms_code_rate_limited/2.5", error_of("sms_code_rate_limited")},
      {"error/sms_code_rate_limited/\"30\"", error_of("sms_code_rate_limited")},
      {"other-type", error_of("sms_connection_failed")},
      {"not-json", error_of("sms_connection_failed")},
      {"no-server-time", error_of("sms_connection_failed")},
      {"drop", error_of("sms_connection_failed")},
      {"close", error_of("sms_connection_failed")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(request_registration_sms_code(request_for(peer.url(c.script), " +8613800138000 "))), c.expected)
        << c.script;
  }
  auto received = peer.received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front(), R"({"phone":"+8613800138000","role":"pc","type":"auth.register.sms_code"})");
}

TEST(RegistrationSms, RateLimitCarriesTheResendDelay) {
  AccountServicePeer peer;
  auto first = request_registration_sms_code(request_for(peer.url("rate"), "+12025550123"));
  ASSERT_TRUE(std::holds_alternative<RegistrationSmsResult>(first)) << describe(first);
  EXPECT_EQ(std::get<RegistrationSmsResult>(first).resend_after_seconds, 60u);
  auto again = request_registration_sms_code(request_for(peer.url("rate"), "+12025550123"));
  ASSERT_TRUE(std::holds_alternative<RegistrationSmsError>(again)) << describe(again);
  const auto& error = std::get<RegistrationSmsError>(again);
  EXPECT_EQ(error.code, "sms_code_rate_limited");
  EXPECT_GT(error.resend_after_seconds, 50u);
  EXPECT_LE(error.resend_after_seconds, 61u);
}

TEST(RegistrationSms, TimeLimitsAndFallback) {
  AccountServicePeer peer;
  RegistrationSmsLimits limits{std::chrono::milliseconds(600), std::chrono::milliseconds(300)};
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(describe(request_registration_sms_code(request_for(peer.url("silent")), limits)), error_of("sms_request_timeout"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

  // A first server that accepts the connection but never completes the handshake: the fallback
  // answers once the candidate limit has passed.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor stalled(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string first = "ws://127.0.0.1:" + std::to_string(stalled.local_endpoint().port()) + "/ws";
  mirel::testing::ScopedEnv env;
  env.set("MIREL_AI_ACCOUNT_SERVICE_URL", first);
  env.set("MIREL_AI_ACCOUNT_SERVICE_FALLBACK_URL", peer.url("ok"));
  started = std::chrono::steady_clock::now();
  RegistrationSmsLimits fallback_limits{std::chrono::milliseconds(5000), std::chrono::milliseconds(300)};
  auto outcome = request_registration_sms_code(request_for(first, "+12025550123", {peer.url("ok")}), fallback_limits);
  EXPECT_TRUE(std::holds_alternative<RegistrationSmsResult>(outcome)) << describe(outcome);
  auto spent = std::chrono::steady_clock::now() - started;
  EXPECT_GE(spent, 300ms);
  EXPECT_LT(spent, 3s);

  // Nothing listens on the last candidate.
  stalled.close();
  EXPECT_EQ(describe(request_registration_sms_code(request_for(first), limits)), error_of("sms_connection_failed"));
}

TEST(RegistrationSms, TlsPeerMustBeTrusted) {
  mirel::testing::TempDir temp;
  const std::string dir = temp.path().string();
  ASSERT_TRUE(mirel::testing::make_loopback_certificate(dir));
  {
    AccountServicePeer peer(dir + "/cert.pem", dir + "/key.pem");
    // A self-signed certificate that the system does not trust: the connection is refused.
    EXPECT_EQ(describe(request_registration_sms_code(request_for(peer.url("ok")))), error_of("sms_connection_failed"));
    EXPECT_TRUE(peer.received().empty());
    // Trusted through the standard variable, the same peer answers.
    mirel::testing::ScopedEnv env;
    env.set("SSL_CERT_FILE", dir + "/cert.pem");
    auto trusted = request_registration_sms_code(request_for(peer.url("ok")));
    EXPECT_TRUE(std::holds_alternative<RegistrationSmsResult>(trusted)) << describe(trusted);
  }
}

}  // namespace
}  // namespace mirel::managed_ai
