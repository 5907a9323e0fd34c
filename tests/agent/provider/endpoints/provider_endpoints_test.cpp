#include "agent/provider/endpoints/provider_endpoints.h"

#include <gtest/gtest.h>

#include "core/managed_ai/managed_ai_fixture.h"

namespace mirel::provider {
namespace {

TEST(ProviderEndpoints, NormalisesBaseUrlsAndRefusesBadOnes) {
  struct Case {
    std::string input;
    std::string expected;  // base URL, or "!" + error text
  };
  const std::vector<Case> cases = {
      {"  https://api.example.com/v1///  ", "https://api.example.com/v1"},
      {"https://api.example.com", "https://api.example.com/v1"},
      {"HTTP://api.example.com", "!Base URL must use http or https"},
      {"ftp://x?y=1", "!Base URL cannot contain query or fragment"},
      {"api.example.com:8080", "!Base URL must include http:// or https://"},
      {"https://user:pw@host:99999/v1", "!Base URL cannot contain embedded credentials"},
      {"https:///v1", "!Base URL host is required"},
      {"http://[::1]:8080/v1", "http://[::1]:8080/v1"},
      {"http://::1:8080/v1", "!IPv6 host must be enclosed in brackets"},
      {"http://[::1/v1", "!IPv6 host must be enclosed in brackets"},
      {"http://host:65536", "!Port is invalid"},
      {"http://host:0", "http://host:0/v1"},
      {"http://host:+80/x", "http://host:+80/x"},
      {"http://host:", "!Host or port is invalid"},
      {"https://Host.Example/chat/completions", "https://Host.Example/v1"},
      {"https://h/api/v3/chat/completions", "https://h/api/v3"},
      {"https://h/api/messages", "https://h/api"},
      {"https://h/responses", "https://h/v1"},
      {"https://h/v1/models", "https://h/v1/models"},
      {"https://h/v1/Chat/Completions", "https://h/v1/Chat/Completions"},
      {"https://h//v1//", "https://h/v1"},
  };
  for (const Case& c : cases) {
    auto endpoints = provider_endpoint_urls(c.input);
    if (c.expected.front() == '!') {
      ASSERT_FALSE(endpoints.ok()) << c.input;
      EXPECT_EQ(endpoints.error().message, c.expected.substr(1)) << c.input;
    } else {
      ASSERT_TRUE(endpoints.ok()) << c.input << ": " << endpoints.error().message;
      EXPECT_EQ(endpoints->base_url, c.expected) << c.input;
    }
  }
  auto endpoints = provider_endpoint_urls("https://h/v1/models");
  EXPECT_EQ(endpoints->models_url, "https://h/v1/models/models");
  EXPECT_EQ(endpoints->for_api(ApiKind::OpenAiChat), "https://h/v1/models/chat/completions");
  EXPECT_EQ(endpoints->for_api(ApiKind::OpenAiResponses), "https://h/v1/models/responses");
  EXPECT_EQ(endpoints->for_api(ApiKind::AnthropicMessages), "https://h/v1/models/messages");
}

TEST(ProviderEndpoints, RedactsTheKeyAndEveryBearerToken) {
  const std::optional<std::string> key = "sk-123";
  EXPECT_EQ(redact_provider_secrets("a sk-123 b sk-123", key), "a [redacted] b [redacted]");
  EXPECT_EQ(redact_provider_secrets("Authorization: BEARER tok extra", std::nullopt),
            "Authorization: BEARER [redacted] extra");
  EXPECT_EQ(redact_provider_secrets("bearer one, Bearer two", std::nullopt), "bearer [redacted] Bearer [redacted]");
  EXPECT_EQ(redact_provider_secrets("bearer  x", std::nullopt), "bearer [redacted] x");
  EXPECT_EQ(redact_provider_secrets("nothing here", std::string()), "nothing here");
}

TEST(ProviderEndpoints, RequiredTextAndCredentialTravel) {
  EXPECT_EQ(*require_non_blank_text(std::string("  m  "), "Model is required"), "m");
  EXPECT_EQ(require_non_blank_text(std::string(" \t"), "Model is required").error().message, "Model is required");
  EXPECT_EQ(require_non_blank_text(std::nullopt, "Base URL is required").error().message, "Base URL is required");

  // Plain http reaches only the user's own machine and network.
  for (std::string_view url :
       {"https://example.com/v1", "http://127.0.0.1:9/v1", "http://localhost/v1", "http://[::1]:80/v1",
        "http://127.3.2.1/v1", "http://10.0.0.1/v1", "http://172.16.5.4:8080/v1", "http://172.31.255.255/v1",
        "http://192.168.1.20/v1", "http://169.254.3.3/v1", "http://[fd12:3456::1]/v1", "http://[fe80::1]/v1",
        "http://[::ffff:192.168.0.2]/v1", "http://gpu-box:11434/v1", "http://GPU-Box./v1", "http://llm.local/v1",
        "http://a.b.lan/v1", "http://models.internal/v1", "http://box.home.arpa/v1", "http://user@nas/v1"}) {
    EXPECT_TRUE(credential_may_travel_to(url)) << url;
  }
  for (std::string_view url :
       {"http://example.com/v1", "http://127.0.0.1.example.com/v1", "http://localhost.evil.example/v1",
        "http://localhostevil.example/v1", "http://8.8.8.8/v1", "http://172.32.0.1/v1", "http://192.169.0.1/v1",
        "http://[2001:db8::1]/v1", "http://[::ffff:8.8.8.8]/v1", "http://134744072/v1", "http://0x08080808/v1",
        "http://evil.local.example/v1", "ftp://10.0.0.1/v1",
        "http://home.arpa/v1", "http://10.0.0.1@evil.com/v1"}) {
    EXPECT_FALSE(credential_may_travel_to(url)) << url;
  }
}

TEST(ProviderEndpoints, AKeyWithALineBreakIsRefusedBeforeAnyRequest) {
  for (std::string key : {std::string("sk-abc\r\nX-Injected: 1"), std::string("sk-abc\nX"), std::string("sk-abc\x7f"),
                          std::string("sk-\0x", 5)}) {
    RequestCredential credential{key, {}, std::nullopt};
    for (ApiKind api : {ApiKind::OpenAiChat, ApiKind::AnthropicMessages}) {
      auto request = streamed_provider_request(api, "https://h/v1/chat/completions", credential, "{}");
      ASSERT_FALSE(request.ok());
      EXPECT_EQ(request.error().message,
                "The API key contains a line break or another control character and was not sent. Enter the key again.");
      EXPECT_EQ(request.error().message.find("sk-"), std::string::npos);
    }
  }
}

TEST(ProviderEndpoints, StreamedRequestHeadersByApiKind) {
  auto names = [](const http::Request& request) {
    std::vector<std::string> out;
    for (const auto& header : request.headers) out.push_back(header.name + "=" + header.value);
    return out;
  };
  RequestCredential plain{std::string("k"), {}, std::nullopt};
  auto chat = streamed_provider_request(ApiKind::OpenAiChat, "https://h/v1/chat/completions", plain, "{}");
  EXPECT_EQ(names(*chat), (std::vector<std::string>{"accept=text/event-stream", "content-type=application/json",
                                                    "authorization=Bearer k"}));
  EXPECT_TRUE(chat->headers.back().sensitive);
  auto anthropic = streamed_provider_request(ApiKind::AnthropicMessages, "https://h/v1/messages", plain, "{}");
  EXPECT_EQ(names(*anthropic), (std::vector<std::string>{"accept=text/event-stream", "content-type=application/json",
                                                         "anthropic-version=2023-06-01", "x-api-key=k"}));
  RequestCredential none;
  auto keyless = streamed_provider_request(ApiKind::AnthropicMessages, "http://example.com/v1/messages", none, "{}");
  EXPECT_EQ(names(*keyless).size(), 3u);
  // A key never travels in clear to another machine.
  auto refused = streamed_provider_request(ApiKind::OpenAiChat, "http://example.com/v1/chat/completions", plain, "{}");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("plain http://"), std::string::npos);

  RequestCredential managed{std::string("token"), {{"user-agent", "Mirel-AI/x"}, {"X-Mirel-AI-Channel", "production"}},
                            std::string("identity")};
  auto with_identity = streamed_provider_request(ApiKind::OpenAiResponses, "https://h/v1/responses", managed, "{}");
  EXPECT_EQ(names(*with_identity),
            (std::vector<std::string>{"accept=text/event-stream", "content-type=application/json",
                                      "user-agent=Mirel-AI/x", "X-Mirel-AI-Channel=production",
                                      "authorization=Bearer token"}));
}

TEST(ProviderEndpoints, RequestCredentialComesFromTheManagedCredentialState) {
  managed_ai::testing::CredentialSlot slot;
  const std::string marker(kAccountCredentialMarker);
  auto outcome = [&](const std::optional<std::string>& key, std::string_view url) -> std::string {
    auto credential = resolve_request_credential(key, url, slot.state);
    if (!credential) return "!" + credential.error().message;
    std::string text = credential->key.value_or("<none>");
    for (const auto& [name, value] : credential->identity_headers) text += "|" + name;
    return text;
  };
  EXPECT_EQ(outcome(std::nullopt, "https://h/v1"), "<none>");
  EXPECT_EQ(outcome(std::string(" plain "), "http://example.com/v1"), " plain ");
  EXPECT_EQ(outcome(std::string(" mirel-ai-managed-credential "), "https://h/v1"), "!mirel_ai_upgrade_required");
  EXPECT_EQ(outcome(marker, "https://gateway.example/v1/chat/completions"), "!managed_ai_unavailable");

  ASSERT_TRUE(set_managed_ai_credential(slot.state, managed_ai::testing::CredentialSlot::payload(), std::nullopt).ok());
  EXPECT_EQ(outcome(marker, "https://gateway.example/v1/chat/completions"),
            std::string(managed_ai::testing::kToken) +
                "|User-Agent|X-Mirel-AI-Client-Version|X-Mirel-AI-Platform|X-Mirel-AI-Architecture|X-Mirel-AI-Channel"
                "|X-Mirel-AI-Managed-Credential-Version");
  // The account's token never goes anywhere but its own gateway.
  EXPECT_EQ(outcome(marker, "https://other.example/v1/chat/completions"),
            "!Managed AI credential cannot be sent to this provider URL");
  EXPECT_EQ(outcome(marker, "http://127.0.0.1:9/v1/chat/completions"),
            "!Managed AI credential cannot be sent to this provider URL");

  slot.clock.advance(std::chrono::minutes(2));
  EXPECT_EQ(outcome(marker, "https://gateway.example/v1/chat/completions"), "!managed_ai_session_expired");
}

}  // namespace
}  // namespace mirel::provider
