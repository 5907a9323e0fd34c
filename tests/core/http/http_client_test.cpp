#include "core/http/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/scoped_env.h"
#include "support/sse_peer.h"

namespace mirel::http {
namespace {

using json = mirel::json::Value;
using testing::ScopedEnv;
using testing::SsePeer;

std::shared_ptr<Client> make_client(ClientOptions options = {}) {
  auto client = Client::create(options);
  EXPECT_TRUE(client.ok());
  return *client;
}

Request post(const SsePeer& peer, std::string path = "/v1/chat/completions") {
  Request request;
  request.method = "POST";
  request.url = peer.origin() + path;
  request.headers = {{"content-type", "application/json"}, {"authorization", "Bearer k", true}};
  request.body = R"({"x":1})";
  return request;
}

TEST(HttpClient, StreamsHeadThenChunksAndSendsHeadersAndBody) {
  SsePeer peer(json{{"responses",
                     {{{"style", "openai_chat"},
                       {"headers", {{"x-extra", "  yes  "}}},
                       {"events", {{{"text", "a"}}, {{"delay_ms", 50}}, {{"text", "b"}}}},
                       {"done", true}}}}});
  auto client = make_client();
  std::vector<std::string> seen;
  ExchangeHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    seen.push_back("head " + std::to_string(head.status) + " " + head.http_version + " " +
                   std::string(head.header("X-EXTRA").value_or("-")));
  };
  std::string body;
  handlers.on_chunk = [&](std::string_view chunk) {
    if (seen.size() == 1) seen.push_back("chunk");
    body.append(chunk);
    return BodyAction::proceed;
  };
  ExchangeOutcome outcome = client->exchange(post(peer), handlers);
  ASSERT_EQ(outcome.end, ExchangeEnd::complete);
  EXPECT_EQ(seen, (std::vector<std::string>{"head 200 HTTP/1.1 yes", "chunk"}));
  EXPECT_NE(body.find(R"("content":"a")"), std::string::npos);
  EXPECT_NE(body.find("[DONE]"), std::string::npos);
  EXPECT_EQ(outcome.body_bytes, body.size());
  json requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"], R"({"x":1})");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer k");
  EXPECT_FALSE(requests[0]["headers"].contains("Expect"));
}

TEST(HttpClient, EndsOnCancellationTimeoutDisconnectAndStop) {
  json stall = {{"style", "openai_chat"}, {"events", {{{"text", "a"}}, {{"stall_ms", 3000}}, {{"text", "b"}}}}};
  json cut = {{"style", "openai_chat"}, {"events", {{{"text", "a"}}, {{"disconnect", true}}}}};
  SsePeer peer(json{{"responses", {stall, stall, cut, stall}}});

  // Cancelled while the body stalls.
  {
    auto client = make_client();
    std::atomic<bool> cancel{false};
    ExchangeHandlers handlers;
    handlers.cancelled = [&] { return cancel.load(); };
    handlers.on_chunk = [&](std::string_view) {
      cancel = true;
      return BodyAction::proceed;
    };
    auto start = std::chrono::steady_clock::now();
    ExchangeOutcome outcome = client->exchange(post(peer), handlers);
    EXPECT_EQ(outcome.end, ExchangeEnd::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  }
  // A stalled body ends by the read time-out.
  {
    ClientOptions options;
    options.read_timeout = std::chrono::milliseconds(300);
    auto client = make_client(options);
    ExchangeOutcome outcome = client->exchange(post(peer), {});
    ASSERT_EQ(outcome.end, ExchangeEnd::failed);
    EXPECT_EQ(outcome.error->kind, TransportErrorKind::timeout);
    EXPECT_TRUE(outcome.error->after_head);
  }
  // A connection dropped in the middle of a chunked body is a read error.
  {
    auto client = make_client();
    ExchangeOutcome outcome = client->exchange(post(peer), {});
    ASSERT_EQ(outcome.end, ExchangeEnd::failed);
    EXPECT_EQ(outcome.error->kind, TransportErrorKind::read);
    EXPECT_GT(outcome.body_bytes, 0u);
  }
  // The body handler stops reading.
  {
    auto client = make_client();
    ExchangeHandlers handlers;
    handlers.on_chunk = [](std::string_view) { return BodyAction::stop; };
    auto start = std::chrono::steady_clock::now();
    ExchangeOutcome outcome = client->exchange(post(peer), handlers);
    EXPECT_EQ(outcome.end, ExchangeEnd::stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  }
}

TEST(HttpClient, ConnectFailureIsAConnectError) {
  auto client = make_client();
  Request request;
  request.url = "http://127.0.0.1:1/v1/models";
  ExchangeOutcome outcome = client->exchange(request, {});
  ASSERT_EQ(outcome.end, ExchangeEnd::failed);
  EXPECT_EQ(outcome.error->kind, TransportErrorKind::connect);
  EXPECT_FALSE(outcome.error->after_head);
}

TEST(HttpClient, HeadersWithControlCharactersAreRefusedBeforeSending) {
  auto client = make_client();
  for (Header bad : {Header{"authorization", "Bearer sk-1\r\nX-Injected: 1", true},
                     Header{"x-api-key", "sk-1\n", true}, Header{"x-api-key", "sk-1\x7f", true},
                     Header{"x-bad\r\nname", "v", false}, Header{"", "v", false}}) {
    Request request;
    request.url = "http://127.0.0.1:1/v1/models";  // nothing listens: a sent request would be a connect error
    request.headers = {{"accept", "text/event-stream\t", false}, bad};
    ExchangeOutcome outcome = client->exchange(request, {});
    ASSERT_EQ(outcome.end, ExchangeEnd::failed);
    EXPECT_EQ(outcome.error->kind, TransportErrorKind::request);
    for (const std::string& text : outcome.error->chain) EXPECT_EQ(text.find("sk-1"), std::string::npos) << text;
  }
}

TEST(HttpClient, UsesTheProxyVariablesOfEitherCase) {
  SsePeer peer(json{{"responses", {{{"status", 200}, {"body", "proxied"}}}}});
  ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "NO_PROXY", "no_proxy"}) {
    env.unset(name);
  }
  env.set("HTTP_PROXY", peer.origin());
  EXPECT_EQ(proxy_for_url("http://provider.invalid/v1"), peer.origin());
  EXPECT_EQ(proxy_for_url("https://provider.invalid/v1"), "");
  auto client = make_client();
  Request request;
  request.url = "http://provider.invalid/v1/models";
  auto response = fetch(*client, request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->body, "proxied");
  EXPECT_EQ(peer.requests()[0]["path"], "http://provider.invalid/v1/models");

  // NO_PROXY sends the request directly, where the host does not resolve.
  env.set("no_proxy", "provider.invalid");
  ExchangeOutcome outcome = client->exchange(request, {});
  ASSERT_EQ(outcome.end, ExchangeEnd::failed);
  EXPECT_EQ(outcome.error->kind, TransportErrorKind::connect);
}

}  // namespace
}  // namespace mirel::http
