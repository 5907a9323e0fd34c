#include "agent/web_search/web_search_broker.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/record.h"
#include "support/search_broker_peer.h"

namespace mirel::agent {
namespace {

AiWebSearchBrokerConfig enabled_at(std::string base_url) {
  AiWebSearchBrokerConfig config;
  config.enabled = true;
  config.base_url = std::move(base_url);
  return config;
}

TEST(WebSearchBroker, ResolvesBaseUrlsOrRefusesThemWithTheirTexts) {
  struct Case {
    std::string base_url;
    std::string expected;  // the search URL, or the error
  };
  const Case cases[] = {
      {"https://broker.example", "https://broker.example/search"},
      {" https://broker.example/ ", "https://broker.example/search"},
      {"https://broker.example/api/search/", "https://broker.example/api/search"},
      {"https://broker.example/api/search", "https://broker.example/api/search"},
      {"https://broker.example/v1", "https://broker.example/v1/search"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x/search"},
      {"", "webSearchBroker.baseUrl is required when enabled"},
      {"https://broker.example/search?x=1", "webSearchBroker.baseUrl cannot contain query or fragment"},
      {"https://broker.example#top", "webSearchBroker.baseUrl cannot contain query or fragment"},
      {"broker.example", "webSearchBroker.baseUrl must include http:// or https://"},
      {"ftp://broker.example", "webSearchBroker.baseUrl must use http or https"},
      {"https:///search", "webSearchBroker.baseUrl host is required"},
      {"https://user@broker.example", "webSearchBroker.baseUrl cannot contain embedded credentials"},
      {"https://user:pw@broker.example", "webSearchBroker.baseUrl cannot contain embedded credentials"},
      {"http://::1/search", "IPv6 host must be enclosed in brackets"},
      {"http://[::1/search", "IPv6 host must be enclosed in brackets"},
      {"http://host:/x", "Host or port is invalid"},
      {"http://host:70000", "Port is invalid"},
      {"http://[::1]:", "Port is invalid"},
  };
  for (const Case& c : cases) {
    auto settings = resolve_web_search_broker(enabled_at(c.base_url));
    std::string got = settings ? settings->search_url : settings.error().message;
    EXPECT_EQ(got, c.expected) << c.base_url;
  }
}

TEST(WebSearchBroker, FallbackModeIsCheckedEvenForADisabledBroker) {
  AiWebSearchBrokerConfig config;
  config.fallback_mode = " never ";
  config.disabled_reason = " remoteAgentLoginRequired ";
  auto settings = resolve_web_search_broker(config);
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->enabled);
  EXPECT_TRUE(settings->login_required);
  EXPECT_EQ(settings->fallback_mode, WebSearchFallbackMode::never);

  config.fallback_mode = "sometimes";
  EXPECT_EQ(resolve_web_search_broker(config).error().message, "webSearchBroker.fallbackMode is invalid");

  auto none = resolve_web_search_broker(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->enabled);
  EXPECT_EQ(none->fallback_mode, WebSearchFallbackMode::when_provider_search_unavailable);
  config = enabled_at("https://b.example");
  config.fallback_mode = "alwaysForWebSearchRequests";
  config.token = "  ";
  ASSERT_TRUE(resolve_web_search_broker(config));
  EXPECT_EQ(resolve_web_search_broker(config)->fallback_mode, WebSearchFallbackMode::always_for_web_search_requests);
  EXPECT_FALSE(resolve_web_search_broker(config)->token);
}

TEST(WebSearchBroker, HealthUrlReplacesTheSearchSegment) {
  EXPECT_EQ(broker_health_url("https://b.example/search"), "https://b.example/healthz");
  EXPECT_EQ(broker_health_url("https://b.example/api/search"), "https://b.example/api/healthz");
  EXPECT_EQ(broker_search_path(""), "/search");
  EXPECT_EQ(broker_search_path("/a//"), "/a/search");
}

TEST(WebSearchBroker, AnswerRecordsReadByTheirRules) {
  auto only_ok = json::decode_text<WebSearchBrokerResponse>(R"({"ok":true})");
  ASSERT_TRUE(only_ok);
  EXPECT_EQ(*only_ok, (WebSearchBrokerResponse{true, std::nullopt, std::nullopt, {}, std::nullopt}));

  auto hit = json::decode_text<WebSearchBrokerResponse>(
      R"({"extra":[1],"ok":true,"results":[{"title":"t","url":"u","snippet":"s","publishedAt":null,"source":"x"}]})");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->results, (std::vector<WebSearchBrokerResult>{{"t", "u", "s", std::nullopt, "x"}}));

  EXPECT_EQ(json::decode_text<WebSearchBrokerResponse>(R"({"results":[]})").error().message,
            "missing field `ok` at line 1 column 14");
  EXPECT_EQ(json::decode_text<WebSearchBrokerResponse>(R"({"ok":true,"results":[{"title":"t","url":"u"}]})")
                .error()
                .message,
            "missing field `snippet` at line 1 column 45");
  EXPECT_TRUE(json::decode_text<WebSearchBrokerResponse>(R"("x")")
                  .error()
                  .message.starts_with("invalid type: string \"x\", expected struct WebSearchBrokerResponse"));
  EXPECT_FALSE(json::decode_text<WebSearchBrokerResponse>(R"({"ok":true,"ok":false})"));

  EXPECT_EQ(broker_error_text(WebSearchBrokerResponse{}), "Search Broker did not return a usable response");
  auto with_code = [](std::string code) {
    WebSearchBrokerResponse response;
    response.error = WebSearchBrokerError{std::move(code), "raw message"};
    return broker_error_text(response);
  };
  EXPECT_EQ(with_code("search_provider_timeout"), "Search Broker search timed out");
  EXPECT_EQ(with_code("search_provider_unconfigured"), "Search Broker search provider is not configured");
  EXPECT_EQ(with_code("unauthorized"), "Search Broker authentication failed");
  EXPECT_EQ(with_code("quota"), "raw message");
}

TEST(WebSearchBroker, QueriesTheLoopbackBrokerWithItsHeadersAndBody) {
  testing::SearchBrokerPeer peer(json::Value{
      {"search",
       {{{"results", {{{"title", "T"}, {"url", "https://x.example"}, {"snippet", "S"}}}}},
        {{"status", 502}, {"error", {{"code", "search_provider_timeout"}, {"message", "m"}}}},
        {{"status", 200}, {"error", {{"code", "quota"}, {"message", "Quota used up"}}}},
        {{"status", 500}, {"results", json::Value::array()}},
        {{"raw", "not json"}}}}});
  AiWebSearchBrokerConfig config = enabled_at(peer.origin() + "/api/");
  config.token = "tok";
  config.account_username = "ann";
  config.account_device_id = "dev";
  auto settings = resolve_web_search_broker(config);
  ASSERT_TRUE(settings);

  auto answer = run_web_search_broker_query(*settings, "  esp32 errata ", "en-US");
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->results.size(), 1u);
  EXPECT_EQ(answer->results[0].title, "T");
  EXPECT_EQ(run_web_search_broker_query(*settings, "q", "zh-CN").error().message, "Search Broker search timed out");
  EXPECT_EQ(run_web_search_broker_query(*settings, "q", "zh-CN").error().message, "Quota used up");
  // ok true but not 2xx.
  EXPECT_EQ(run_web_search_broker_query(*settings, "q", "zh-CN").error().message,
            "Search Broker did not return a usable response");
  EXPECT_EQ(run_web_search_broker_query(*settings, "q", "zh-CN").error().message.substr(0, 40),
            "Search Broker response is not valid JSON");

  json::Value requests = peer.requests();
  ASSERT_EQ(requests.size(), 5u);
  const json::Value& first = requests[0];
  EXPECT_EQ(first["path"], "/api/search");
  EXPECT_EQ(first["body"], R"({"query":"esp32 errata","locale":"en-US","maxResults":6,"includeContent":false})");
  EXPECT_EQ(first["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(first["headers"]["accept"], "application/json");
  for (const char* name : {"x-mirelai-username", "x-ostrel-username", "x-quillrun-username"}) {
    EXPECT_EQ(first["headers"][name], "ann") << name;
  }
  EXPECT_EQ(first["headers"]["x-quillrun-device-id"], "dev");
  EXPECT_FALSE(first["headers"].contains("x-mirelai-device-trust-token"));
}

TEST(WebSearchBroker, RefusesBeforeConnecting) {
  WebSearchBrokerSettings disabled;
  EXPECT_EQ(run_web_search_broker_query(disabled, "q", "en-US").error().message, "Search Broker is not configured");

  // Nothing listens on this address: the refusals below are made before any connection.
  auto settings = resolve_web_search_broker(enabled_at("http://127.0.0.1:9"));
  ASSERT_TRUE(settings);
  std::string at_limit(500, 'q');
  std::string over(499, 'q');
  over += "\xe4\xb8\xad\xe6\x96\x87";  // two characters, six bytes
  EXPECT_EQ(run_web_search_broker_query(*settings, over, "en-US").error().message,
            "web_search query is too long (501 chars). Use a concise query of 500 chars or fewer.");
  EXPECT_EQ(run_web_search_broker_query(*settings, at_limit, "en-US").error().message.substr(0, 34),
            "Unable to connect to Search Broker");

  // The token and the account identity stay off plain http to a host outside the machine.
  AiWebSearchBrokerConfig remote = enabled_at("http://203.0.113.7/search");
  remote.account_device_trust_token = "trust";
  auto remote_settings = resolve_web_search_broker(remote);
  ASSERT_TRUE(remote_settings);
  EXPECT_EQ(run_web_search_broker_query(*remote_settings, "q", "en-US").error().message,
            "Search Broker credentials cannot be sent over plain http:// to a non-loopback host. Use an https:// "
            "base URL.");
  AiWebSearchBrokerConfig broken = enabled_at("http://127.0.0.1:9");
  broken.token = "a\nb";
  EXPECT_EQ(run_web_search_broker_query(*resolve_web_search_broker(broken), "q", "en-US").error().message,
            "Search Broker credentials contain a line break or another control character and were not sent.");
}

}  // namespace
}  // namespace mirel::agent
