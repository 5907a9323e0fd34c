// The provider client verifies the peer's certificate against the system's
// trusted authorities: a self-signed loopback peer is refused before any
// request (and so any credential) is sent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "agent/provider/request_loop/stream_loop.h"
#include "support/python_peer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::provider {
namespace {

TEST(ProviderTls, UnverifiedCertificateIsRefused) {
  mirel::testing::TempDir temp;
  const std::string dir = temp.path().string();
  ASSERT_TRUE(mirel::testing::make_loopback_certificate(dir));
  {
    mirel::testing::PythonPeer peer("managed_gateway.py", {"--token", "header.payload-part.signature", "--cert",
                                                           dir + "/cert.pem", "--key", dir + "/key.pem"});
    const std::string url = "https://127.0.0.1:" + std::to_string(peer.port()) + "/v1/chat/completions";

    auto client = shared_provider_http_client();
    ASSERT_TRUE(client.ok());
    auto request = streamed_provider_request(ApiKind::OpenAiChat, url, RequestCredential{std::string("sk-secret"), {}, std::nullopt}, "{}");
    ASSERT_TRUE(request.ok());
    http::ExchangeOutcome outcome = (*client)->exchange(*request, {});
    EXPECT_FALSE(outcome.head.has_value());
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->kind, http::TransportErrorKind::connect);
    std::string chain;
    for (const std::string& link : outcome.error->chain) chain += link + "\n";
    EXPECT_NE(chain.find("certificate"), std::string::npos) << chain;

    // Through the request loop the refusal is a failed request, never a response.
    ProviderRequestLoopInput input;
    input.body = R"({"model":"m","stream":true})";
    input.model = "m";
    input.endpoint_url = url;
    input.api_key = "sk-secret";
    LoopEnvironment environment;
    int waits = 0;
    environment.wait = [&](std::chrono::milliseconds, const std::function<bool()>&) { return ++waits > 0; };
    auto result = provider_request_loop(std::move(input), environment);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(waits, 2);  // connection failures are retried twice, then reported
    EXPECT_EQ(result.error().message.find("sk-secret"), std::string::npos);
  }
}

// The chain alone is not enough: a certificate that a trusted authority issued for another name
// is refused. The peer's certificate (for 127.0.0.1 only) is made the one trusted authority; the
// same peer reached as "localhost" must be refused, reached as 127.0.0.1 accepted.
TEST(ProviderTls, TrustedCertificateForAnotherNameIsRefused) {
  mirel::testing::TempDir temp;
  const std::string dir = temp.path().string();
  ASSERT_TRUE(mirel::testing::make_loopback_certificate(dir));
  {
    mirel::testing::ScopedEnv env;
    env.set("SSL_CERT_FILE", dir + "/cert.pem");
    env.unset("SSL_CERT_DIR");
    mirel::testing::PythonPeer peer("managed_gateway.py", {"--token", "header.payload-part.signature", "--cert",
                                                           dir + "/cert.pem", "--key", dir + "/key.pem"});
    auto client = shared_provider_http_client();
    ASSERT_TRUE(client.ok());
    auto get = [&](const std::string& host) {
      http::Request request;
      request.url = "https://" + host + ":" + std::to_string(peer.port()) + "/v1/models";
      return (*client)->exchange(request, {});
    };
    http::ExchangeOutcome named = get("127.0.0.1");
    EXPECT_TRUE(named.head.has_value()) << (named.error ? named.error->text() : std::string());

    http::ExchangeOutcome other = get("localhost");
    EXPECT_FALSE(other.head.has_value());
    ASSERT_TRUE(other.error.has_value());
    EXPECT_EQ(other.error->kind, http::TransportErrorKind::connect);
    std::string chain;
    for (const std::string& link : other.error->chain) chain += link + "\n";
    EXPECT_NE(chain.find("localhost"), std::string::npos) << chain;
  }
}

}  // namespace
}  // namespace mirel::provider
