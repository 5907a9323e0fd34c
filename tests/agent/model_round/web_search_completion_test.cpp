#include "agent/model_round/web_search_completion.h"

#include <gtest/gtest.h>

#include "support/search_broker_peer.h"
#include "support/sse_peer.h"

namespace mirel::agent {
namespace {

using json::Value;

Value chat_answer(const std::string& text) {
  return {{"style", "openai_chat"}, {"done", true}, {"events", {{{"text", text}}, {{"finish", "stop"}}}}};
}

Value one_hit() {
  return {{"results", {{{"title", "ESP32 errata"}, {"url", "https://docs.example/errata"}, {"snippet", "Rev 3"}}}}};
}

// A round against the loopback provider and broker; the completion within the context budget is
// stood in for by one plain provider call.
struct BrokerRound {
  testing::SsePeer provider_peer;
  testing::SearchBrokerPeer broker_peer;
  WebSearchCompletionInput input;
  provider::ResolvedProviderConfig& provider = input.round.provider;
  AiTurnEventSink sink;
  ModelRoundTurn turn;
  WebSearchCompletionServices services;
  int budget_calls = 0;

  BrokerRound(Value provider_script, Value broker_script)
      : provider_peer(std::move(provider_script)), broker_peer(std::move(broker_script)) {
    provider.base_url = provider_peer.origin() + "/v1";
    provider.model = "m";
    provider.api_key = "sk-test";
    AiWebSearchBrokerConfig broker;
    broker.enabled = true;
    broker.base_url = broker_peer.origin();
    provider.web_search_broker = broker;
    turn.sink = &sink;
    input.search_text = "latest esp32 errata";
    input.round.english = true;
    input.round.session_id = "s1";
    input.round.message_id = "m1";
    input.round.extra_input = "- Workspace: /w";
    input.round.generation = std::make_shared<Generation>();
    ProviderCallServices call_services;
    call_services.loop.wait = [](std::chrono::milliseconds, const std::function<bool()>& stop) { return !stop(); };
    call_services.loop.client = *http::Client::create({});
    services.run_provider_call = single_provider_call(call_services);
    services.complete_within_context_budget = [this](ModelRoundTurn& t, const BudgetCompletionRequest& request) {
      ++budget_calls;
      return services.run_provider_call(t, request);
    };
    services.checks.provider_overloaded = [](std::string_view text) {
      return text.find("HTTP 503") != std::string_view::npos;
    };
  }
  std::vector<std::pair<std::string, std::string>> events() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& event : sink.events()) {
      if (event.type.starts_with("web_search.")) out.emplace_back(event.type, event.text.value_or(""));
    }
    return out;
  }
};

TEST(WebSearchCompletion, SearchesTheBrokerAndAnswersFromItsResults) {
  BrokerRound round(Value{{"responses", {chat_answer("Rev 3 fixes it, see https://docs.example/errata")}}},
                    Value{{"search", {one_hit()}}});
  auto outcome = complete_with_web_search(round.turn, round.input, round.services);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome_answer_text(*outcome), "Rev 3 fixes it, see https://docs.example/errata");
  EXPECT_EQ(round.events(), (std::vector<std::pair<std::string, std::string>>{
                                {"web_search.started", "Using Mirel AI server-assisted web search"},
                                {"web_search.result", "Received 1 search results"}}));
  EXPECT_EQ(round.broker_peer.requests()[0]["body"],
            R"({"query":"latest esp32 errata","locale":"en-US","maxResults":6,"includeContent":false})");
  std::string sent = round.provider_peer.requests()[0]["body"].get<std::string>();
  EXPECT_NE(sent.find("latest esp32 errata\\n\\nUse the Mirel AI server-assisted web search results included in "
                      "the context."),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("- Workspace: /w\\n\\nMirel AI server-assisted web search returned the following external "
                      "search results."),
            std::string::npos);
  EXPECT_NE(sent.find("[1] Title: ESP32 errata\\nURL: https://docs.example/errata\\nSnippet: Rev 3"), std::string::npos);
}

TEST(WebSearchCompletion, BrokerFailuresAnswerWithFixedTexts) {
  BrokerRound round(Value{{"responses", {chat_answer("unused")}}},
                    Value{{"search",
                           {{{"results", Value::array()}},
                            {{"status", 504}, {"error", {{"code", "search_provider_timeout"}, {"message", "slow"}}}}}}});
  auto empty = complete_with_web_search(round.turn, round.input, round.services);
  ASSERT_TRUE(empty);
  const std::string no_results =
      "This turn did not receive usable web search results, so online verification cannot be completed.";
  EXPECT_EQ(outcome_answer_text(*empty), no_results);
  round.input.round.english = false;
  round.input.notice = "notice text";
  auto failed = complete_with_web_search(round.turn, round.input, round.services);
  ASSERT_TRUE(failed);
  EXPECT_EQ(outcome_answer_text(*failed), "服务端搜索失败：Search Broker search timed out");
  EXPECT_EQ(round.budget_calls, 0);
  EXPECT_EQ(round.events(), (std::vector<std::pair<std::string, std::string>>{
                                {"web_search.started", "Using Mirel AI server-assisted web search"},
                                {"web_search.failed", no_results},
                                {"web_search.fallback", "notice text"},
                                {"web_search.started", "正在使用 Mirel AI 服务端搜索"},
                                {"web_search.failed", "服务端搜索失败：Search Broker search timed out"}}));

  // A broker waiting for sign-in never reaches the network.
  AiWebSearchBrokerConfig disabled;
  disabled.disabled_reason = "remoteAgentLoginRequired";
  round.provider.web_search_broker = disabled;
  round.input.round.english = true;
  round.input.notice.reset();
  auto sign_in = complete_with_web_search(round.turn, round.input, round.services);
  ASSERT_TRUE(sign_in);
  EXPECT_EQ(outcome_answer_text(*sign_in),
            "web_search is configured but requires signing in and connecting Mirel AI Remote Agent first");
  round.provider.web_search_broker.reset();
  EXPECT_EQ(outcome_answer_text(*complete_with_web_search(round.turn, round.input, round.services)),
            "web_search is not configured");
  EXPECT_EQ(round.broker_peer.requests().size(), 2u);
  EXPECT_TRUE(round.provider_peer.requests().empty());
}

TEST(WebSearchCompletion, LongSearchTextIsRewrittenFirst) {
  BrokerRound round(Value{{"responses",
                           {chat_answer("see https://docs.example"), chat_answer("Query: \u201Cesp32 errata\u201D"),
                            chat_answer("see https://docs.example")}}},
                    Value{{"search", {one_hit()}}});
  round.input.search_text = std::string(128, 'q');
  ASSERT_TRUE(complete_with_web_search(round.turn, round.input, round.services));
  EXPECT_EQ(round.provider_peer.requests().size(), 1u);  // exactly 128 characters: no rewrite
  EXPECT_EQ(round.broker_peer.requests()[0]["body"].get<std::string>().substr(0, 20), R"({"query":"qqqqqqqqqq)");

  round.input.search_text = std::string(128, 'q') + "\u00e9";  // 129 characters
  auto outcome = complete_with_web_search(round.turn, round.input, round.services);
  ASSERT_TRUE(outcome) << outcome.error().message;
  Value requests = round.provider_peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::string rewrite = requests[1]["body"].get<std::string>();
  EXPECT_NE(rewrite.find("Rewrite this original user request into one concise standalone public web search query"),
            std::string::npos);
  EXPECT_EQ(round.broker_peer.requests()[1]["body"],
            R"({"query":"esp32 errata","locale":"en-US","maxResults":6,"includeContent":false})");
  // The rewrite's own events stay off the turn.
  for (const auto& event : round.sink.events()) EXPECT_NE(event.message_id, "m1:web-search-query-rewrite");
}

TEST(WebSearchCompletion, OverloadedAnswerModelGivesTheResultsDirectly) {
  BrokerRound round(Value{{"responses", {{{"status", 503}, {"body", "busy"}}}}}, Value{{"search", {one_hit()}}});
  auto outcome = complete_with_web_search(round.turn, round.input, round.services);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome_answer_text(*outcome),
            "The answer model is temporarily unavailable, so Mirel AI is returning the Search Broker results directly. "
            "These results were not synthesized by the model; verify the sources.\n\n1. ESP32 errata\n"
            "https://docs.example/errata\nRev 3");
  EXPECT_EQ(round.events().back(),
            (std::pair<std::string, std::string>{
                "web_search.fallback",
                "The answer model is temporarily unavailable, so Mirel AI returned the search results directly"}));

  round.input.round.generation->token.cancel();
  EXPECT_EQ(complete_with_web_search(round.turn, round.input, round.services).error().message,
            "AI generation cancelled");
}

TEST(WebSearchCompletion, RewrittenQueriesAreOneCleanLine) {
  struct Case {
    const char* answer;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {"```\nlatest firmware release notes\n```", "latest firmware release notes"},
      {"Query: \u201Cesp32 errata\u201D", "esp32 errata"},
      {"SEARCH QUERY:   stm32   hal  ", "stm32 hal"},
      {"检索词：\u2018最新 固件\u2019", "最新 固件"},
      {"```esp32 errata```", "esp32 errata"},
      {"```\nunclosed", std::nullopt},
      {"one\ntwo", std::nullopt},
      {"\n  \n", std::nullopt},
      {"\u201A q \u201B", "\u201A q \u201B"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rewritten_query(c.answer), c.query) << c.answer;
  EXPECT_EQ(parse_rewritten_query(std::string(129, 'x')), std::nullopt);
}

}  // namespace
}  // namespace mirel::agent
