#include "core/managed_ai/managed_gateway_access.h"

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "core/managed_ai/managed_ai_fixture.h"
#include "core/managed_ai/managed_route_labels.h"

namespace mirel::managed_ai {
namespace {

using testing::CredentialSlot;
using testing::kNow;
using testing::kToken;

constexpr const char* kTag = "mirel-ai-managed-credential";

TEST(ManagedGatewayAccess, NormalisesGatewayUrls) {
  struct Case {
    const char* input;
    const char* normalised;  // or the error text
    bool ok;
  };
  const Case cases[] = {
      {"https://gw.example/v1", "https://gw.example/v1", true},
      {" https://GW.Example:443/v1/// ", "https://gw.example/v1", true},
      {"https://gw.example", "https://gw.example", true},
      {"https://gw.example/", "https://gw.example", true},
      {"https://gw.example:8443/api/v1/", "https://gw.example:8443/api/v1", true},
      {"https://gw.example/a/../v1", "https://gw.example/v1", true},
      {"http://gw.example/v1", "Managed AI gateway URL must be an HTTPS origin and path", false},
      {"https://gw.example/v1?x=1", "Managed AI gateway URL must be an HTTPS origin and path", false},
      {"https://gw.example/v1?", "Managed AI gateway URL must be an HTTPS origin and path", false},
      {"https://gw.example/v1#top", "Managed AI gateway URL must be an HTTPS origin and path", false},
      {"gw.example/v1", "Managed AI gateway URL is invalid", false},
      {"https://gw.example:99999/v1", "Managed AI gateway URL is invalid", false},
      {"", "Managed AI gateway URL is invalid", false},
  };
  for (const Case& c : cases) {
    auto result = normalize_managed_gateway_url(c.input);
    ASSERT_EQ(result.ok(), c.ok) << c.input;
    EXPECT_EQ(c.ok ? *result : result.error().message, c.normalised) << c.input;
  }
}

TEST(ManagedGatewayAccess, RequestUrlMustStayOnTheGateway) {
  struct Case {
    const char* request;
    const char* gateway;
    const char* error;  // nullptr: admitted
  };
  const char* off = "Managed AI credential cannot be sent to this provider URL";
  const Case cases[] = {
      {"https://gw.example/api", "https://gw.example/api", nullptr},
      {"https://gw.example/api/chat/completions", "https://gw.example/api", nullptr},
      {"https://GW.example:443/api/models", "https://gw.example/api/", nullptr},
      {"https://gw.example/anything", "https://gw.example", nullptr},
      {"https://gw.example/apis/chat", "https://gw.example/api", off},
      {"https://gw.example:8443/api/chat", "https://gw.example/api", off},
      {"http://gw.example/api/chat", "https://gw.example/api", off},
      {"https://evil.example/api/chat", "https://gw.example/api", off},
      {"https://gw.example.evil.example/api", "https://gw.example/api", off},
      {"no url", "https://gw.example/api", "Managed AI request URL is invalid"},
      {"https://gw.example/api", "::", "Managed AI gateway URL is invalid"},
  };
  for (const Case& c : cases) {
    Status status = check_managed_request_url(c.request, c.gateway);
    if (c.error == nullptr) {
      EXPECT_TRUE(status.ok()) << c.request << " " << status.error().message;
    } else {
      ASSERT_FALSE(status.ok()) << c.request;
      EXPECT_EQ(status.error().message, c.error) << c.request;
    }
  }
}

TEST(ManagedGatewayAccess, ClientIdentityReportsThisPlatform) {
  ManagedGatewayClientIdentity identity = managed_gateway_client_identity();
  const std::string version(app_version());
  EXPECT_EQ(identity.user_agent, "Mirel-AI/" + version + " (Linux; x86_64; channel=production; managed-credential=1)");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(client_identity_headers(identity), (Headers{{"User-Agent", identity.user_agent},
                                                        {"X-Mirel-AI-Client-Version", version},
                                                        {"X-Mirel-AI-Platform", "linux"},
                                                        {"X-Mirel-AI-Architecture", "x86_64"},
                                                        {"X-Mirel-AI-Channel", "production"},
                                                        {"X-Mirel-AI-Managed-Credential-Version", "1"}}));
}

TEST(ManagedGatewayAccess, ResolvesTheAccountMarkerOnlyForItsGateway) {
  CredentialSlot slot;
  const std::string url = "https://gw.example/v1/chat/completions";
  const std::string marker(kManagedAccountMarker);

  auto none = resolve_managed_ai_request_credential(slot.state, std::nullopt, url);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->api_key);
  EXPECT_FALSE(none->client_identity);

  auto plain = resolve_managed_ai_request_credential(slot.state, marker + " ", url);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->api_key->reveal(), marker + " ");
  EXPECT_FALSE(plain->client_identity);
  auto empty = resolve_managed_ai_request_credential(slot.state, "", url);
  ASSERT_TRUE(empty.ok() && empty->api_key);
  EXPECT_EQ(empty->api_key->reveal(), "");

  EXPECT_EQ(resolve_managed_ai_request_credential(slot.state, std::string(" ") + kTag + "\n", url).error().message,
            "mirel_ai_upgrade_required");
  EXPECT_EQ(managed_credential_tag_error(std::string(kTag)).error().message, "mirel_ai_upgrade_required");
  EXPECT_TRUE(managed_credential_tag_error(std::nullopt).ok());
  EXPECT_EQ(resolve_managed_ai_request_credential(slot.state, marker, url).error().message, "managed_ai_unavailable");

  ASSERT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload("https://gw.example/v1/"), std::nullopt).ok());
  auto resolved = resolve_managed_ai_request_credential(slot.state, marker, url);
  ASSERT_TRUE(resolved.ok()) << resolved.error().message;
  EXPECT_EQ(resolved->api_key->reveal(), kToken);
  EXPECT_EQ(resolved->client_identity, managed_gateway_client_identity());

  auto foreign = resolve_managed_ai_request_credential(slot.state, marker, "https://api.other.example/v1/chat/completions");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().message, "Managed AI credential cannot be sent to this provider URL");
  EXPECT_EQ(foreign.error().message.find(kToken), std::string::npos);

  slot.clock.advance(std::chrono::minutes(2));
  EXPECT_EQ(resolve_managed_ai_request_credential(slot.state, marker, url).error().message,
            "managed_ai_session_expired");
}

TEST(ManagedGatewayAccess, RequireGatewayComparesNormalisedUrls) {
  CredentialSlot slot;
  EXPECT_EQ(require_managed_ai_gateway(slot.state, "https://gw.example/v1").error().message, "managed_ai_unavailable");
  ASSERT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload("https://gw.example/v1"),
                                        std::string("connection=none-recorded"))
                  .ok());
  for (const char* same : {"https://gw.example/v1", "https://gw.example/v1/", "https://GW.EXAMPLE/v1"}) {
    auto held = require_managed_ai_gateway(slot.state, same);
    ASSERT_TRUE(held.ok()) << same;
    EXPECT_EQ(held->credential_version, 7u);
  }
  EXPECT_EQ(require_managed_ai_gateway(slot.state, "http://gw.example/v1").error().message,
            "Managed AI gateway URL must be an HTTPS origin and path");
  auto other = require_managed_ai_gateway(slot.state, "https://gw.example/v2");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "Managed AI provider gateway does not match the authenticated account");
  EXPECT_EQ(slot.log->snapshot().back(),
            "WARN AI managed gateway mismatch configuredGateway=" + endpoint_log_label("https://gw.example/v2") +
                " credentialGateway=" + endpoint_log_label("https://gw.example/v1") +
                " credentialVersion=7 connection=none-recorded");
}

}  // namespace
}  // namespace mirel::managed_ai
