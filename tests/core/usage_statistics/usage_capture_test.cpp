#include "core/usage_statistics/usage_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/usage_statistics/usage_account.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::usage {
namespace {

ModelPrice catalog_price(std::string provider, std::string model, std::string input) {
  return ModelPrice{provider, model, "Model", input, "15", "0.3", std::nullopt, false, false};
}

class UsageCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_HOME", dir_.path().string());
    env_.set("MIREL_AI_PUBLIC_OPENAI_HOST", "api.openai.test");
    forget_usage_query_cache();
    ASSERT_TRUE(set_usage_account("https://accounts.example.test/", std::string("Alice")));
    account_ = *copy_usage_identity().account_key;
  }
  void TearDown() override {
    ASSERT_TRUE(flush_usage_writer());
    ASSERT_TRUE(set_usage_account("", std::nullopt));
    install_usage_pricing(std::nullopt);
  }
  void install_catalog(std::vector<ModelPrice> entries, std::string revision = std::string(64, 'e')) {
    CachedPricing pricing;
    pricing.snapshot.revision = std::move(revision);
    pricing.snapshot.entries = std::move(entries);
    install_usage_pricing(pricing);
  }
  UsageQueryResult all_records() {
    auto result = query_usage({account_, {{0, kMaxUsageTimeMs, "all"}}, {}, {}});
    EXPECT_TRUE(result) << result.error().message;
    return result.ok() ? *result : UsageQueryResult{};
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_;
  std::string account_;
};

TEST_F(UsageCaptureTest, AccountKeysFollowOriginAndLowerCasedName) {
  auto key = [](const char* url, const char* name) { return usage_account_key(url, name); };
  EXPECT_EQ(*key("https://a.test/", "Bob"), *key("https://user:pw@a.test?x=1#f", "bob"));
  EXPECT_NE(*key("https://a.test", "bob"), *key("wss://a.test", "bob"));
  EXPECT_EQ(key("ftp://a.test", "bob").error().message, "Invalid account service origin");
  for (const std::string& name : {std::string(129, 'a'), std::string("a@b"), std::string("a b"), std::string()}) {
    EXPECT_EQ(key("https://a.test", name.c_str()).error().message, "Invalid authenticated usage identity");
  }
  // A refused name still clears the account.
  EXPECT_FALSE(set_usage_account("https://a.test", std::string("a b")));
  EXPECT_EQ(snapshot_usage_identity().error().message, "usage_account_unavailable");
  EXPECT_FALSE(record_provider_usage("https://x.test/v1/chat/completions", "m", "chat", "", "", 1));
}

TEST_F(UsageCaptureTest, EndpointIdentityAndPrices) {
  install_catalog({catalog_price("openai", "gpt-x", "3")});
  auto priced = record_provider_usage("https://api.openai.test/v1/chat/completions?x=1", "gpt-x", "chat", "s", "m", 1);
  ASSERT_TRUE(priced);
  EXPECT_EQ(priced->provider_key, usage_key_digest("https://api.openai.test:443/v1/chat/completions"));
  EXPECT_EQ(priced->provider_label, "api.openai.test \xC2\xB7 " + priced->provider_key.substr(0, 6));
  ASSERT_TRUE(priced->price);
  EXPECT_EQ(priced->price->source, "model-database");
  EXPECT_EQ(priced->status, "pending");
  EXPECT_FALSE(record_provider_usage("https://api.openai.test:8443/v1/chat/completions", "gpt-x", "chat", "", "", 1)->price);
  EXPECT_FALSE(record_provider_usage("http://api.openai.test/v1/chat/completions", "gpt-x", "chat", "", "", 1)->price);
  auto responses = record_provider_usage("https://api.openai.test/v1/responses", "gpt-x", "responses", "", "", 1);
  EXPECT_NE(responses->provider_key, priced->provider_key);
  EXPECT_FALSE(record_provider_usage("not a url", "m", "chat", "", "", 1));

  // A manual mapping wins; a catalog mapping follows the current snapshot while it lists the model.
  UsageIdentity identity = copy_usage_identity();
  PriceSelection manual{"manual-1", "manual", catalog_price("openai", "gpt-x", "9")};
  identity.price_mappings[{priced->provider_key, "gpt-x"}] = manual;
  PriceSelection stored{"old", "model-database", catalog_price("openai", "gpt-y", "1")};
  identity.price_mappings[{priced->provider_key, "gpt-y"}] = stored;
  replace_usage_identity(identity);
  EXPECT_EQ(record_provider_usage("https://api.openai.test/v1/chat/completions", "gpt-x", "chat", "", "", 1)->price, manual);
  EXPECT_EQ(record_provider_usage("https://api.openai.test/v1/chat/completions", "gpt-y", "chat", "", "", 1)->price, stored);
  install_catalog({catalog_price("openai", "gpt-y", "2")}, std::string(64, 'f'));
  auto current = record_provider_usage("https://api.openai.test/v1/chat/completions", "gpt-y", "chat", "", "", 1)->price;
  ASSERT_TRUE(current);
  EXPECT_EQ(current->revision, std::string(64, 'f'));
  EXPECT_EQ(current->price.input_price, "2");
}

TEST_F(UsageCaptureTest, CostArithmetic) {
  auto selection = [](std::optional<std::string> input, std::optional<std::string> write) {
    return PriceSelection{"r", "manual", ModelPrice{"p", "m", "n", input, "1", "1", write, true, true}};
  };
  EXPECT_EQ(usage_cost_nanos(selection("3", {}), {1'000'000, 0, 1'000'000, 0, 0, false}), 3'000'000'000u);
  EXPECT_EQ(usage_cost_nanos(selection("0.0005", {}), {1, 0, 1, 0, 0, false}), 1u);
  EXPECT_EQ(usage_cost_nanos(selection("0.000499999", {}), {1, 0, 1, 0, 0, false}), 0u);
  EXPECT_EQ(usage_cost_nanos(selection("3", {}), {10, 0, 10, 0, 5, false}), std::nullopt);
  EXPECT_EQ(usage_cost_nanos(selection("3", "4"), {10, 0, 10, 0, 5, true}), std::nullopt);
  EXPECT_EQ(usage_cost_nanos(selection("3", {}), {10, 0, std::nullopt, 0, 0, false}), std::nullopt);
  EXPECT_EQ(usage_cost_nanos(std::nullopt, {10, 0, 10, 0, 0, false}), std::nullopt);
}

TEST_F(UsageCaptureTest, EachApiStylesStreamLandsInTheStore) {
  install_catalog({catalog_price("openai", "gpt-x", "1")});
  struct Stream {
    const char* url;
    UsageApiKind kind;
    const char* api;
    const char* body;
  };
  const Stream streams[] = {
      {"https://api.openai.test/v1/chat/completions", UsageApiKind::chat, "chat",
       "data: {\"usage\":{\"prompt_tokens\":1000000,\"completion_tokens\":0,\"prompt_tokens_details\":{\"cached_tokens\":0}}}\n\n"},
      {"https://api.openai.test/v1/responses", UsageApiKind::responses, "responses",
       "data: {\"response\":{\"usage\":{\"input_tokens\":10,\"output_tokens\":2,"
       "\"input_tokens_details\":{\"cached_tokens\":0}}}}\n\n"},
      {"https://anthropic.example.test/v1/messages", UsageApiKind::anthropic, "anthropic",
       "data: {\"message\":{\"usage\":{\"input_tokens\":10,\"cache_read_input_tokens\":5,"
       "\"cache_creation_input_tokens\":1,\"output_tokens\":1}}}\n\ndata: {\"usage\":{\"output_tokens\":9}}\n\n"},
  };
  for (const Stream& stream : streams) {
    UsageCapture capture(stream.kind, record_provider_usage(stream.url, "gpt-x", stream.api, "s", "m", 1));
    ASSERT_TRUE(capture.pending);
    parse_usage_payload(capture.meter, stream.body);
    finish_usage_meter(capture, "succeeded");
    record_unfinished_delivery(capture);  // already completed: nothing more
  }
  UsageQueryResult result = all_records();
  EXPECT_EQ(result.totals.requests, 3u);
  EXPECT_EQ(result.totals.succeeded, 3u);
  EXPECT_EQ(result.totals.input_tokens, 1'000'000u + 10 + 16);
  EXPECT_EQ(result.totals.output_tokens, 0u + 2 + 9);
  EXPECT_EQ(result.totals.cache_read_tokens, 5u);
  // Priced: the chat record (1,000,000 uncached tokens at 1 dollar per million: 1e9 nanos) and
  // the responses one (10 uncached at 1 and 2 output at 15: 10,000 + 30,000 nanos).
  EXPECT_EQ(result.totals.priced_requests, 2u);
  EXPECT_EQ(result.totals.cost_nanos, "1000040000");
}

TEST_F(UsageCaptureTest, DroppedCapturesAreCancelledOrFailed) {
  auto cancelled_turn = std::make_shared<runtime::CancellationToken>();
  cancelled_turn->cancel();
  {
    UsageCapture capture(UsageApiKind::chat, record_provider_usage("https://x.test/v1", "m", "chat", "", "", 1),
                         cancelled_turn);
    record_unfinished_delivery(capture);
  }
  {
    UsageCapture capture(UsageApiKind::chat, record_provider_usage("https://x.test/v1", "m", "chat", "", "", 2));
    record_unfinished_delivery(capture);
  }
  UsageQueryResult result = all_records();
  EXPECT_EQ(result.totals.cancelled, 1u);
  EXPECT_EQ(result.totals.failed, 1u);
  EXPECT_EQ(result.totals.retries, 1u);
}

TEST_F(UsageCaptureTest, AFullQueueDropsOneRecordAsAWriteFailure) {
  // The writer opens the store for every record; a profile folder below a plain file
  // makes each of these fail at once, so the burst drains quickly.
  std::ofstream(dir_.path() / "plain-file") << "x";
  env_.set("MIREL_AI_HOME", (dir_.path() / "plain-file" / "home").string());
  std::uint64_t before = usage_write_failures();
  {
    UsageWriterPause pause;
    for (int i = 0; i < 1025; ++i) {
      UsageRecord record;
      record.id = "burst-" + std::to_string(i);
      record.account_key = account_;
      submit_usage_record(record);
    }
    EXPECT_EQ(usage_write_failures(), before + 1);
    EXPECT_EQ(flush_usage_writer().error().message, "Usage writer is busy");
  }
  // Right after the pause the queue may still be full: the flush is refused as busy until
  // the writer has taken a message.
  Status drained = flush_usage_writer();
  for (int i = 0; i < 200 && !drained; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drained = flush_usage_writer();
  }
  ASSERT_TRUE(drained) << drained.error().message;
  EXPECT_EQ(usage_write_failures(), before + 1 + 1024);
  env_.set("MIREL_AI_HOME", dir_.path().string());
  auto result = query_usage({account_, {{0, kMaxUsageTimeMs, "all"}}, {}, {}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->write_failures, before + 1 + 1024);
}

TEST_F(UsageCaptureTest, SavedPricesAndOverview) {
  auto overview = read_usage_overview();
  ASSERT_TRUE(overview);
  EXPECT_FALSE(overview->first_record_at_ms);
  EXPECT_TRUE(overview->models.empty());

  auto record = record_provider_usage("https://p.example.test/v1/chat/completions", "m1", "chat", "", "", 1);
  ASSERT_TRUE(flush_usage_writer());
  ModelPrice price = catalog_price("p", "m1", "2");
  EXPECT_EQ(save_usage_price("other", record->provider_key, "m1", price, std::nullopt).error().message,
            "usage_account_changed");
  EXPECT_EQ(save_usage_price(account_, "xyz", "m1", price, std::nullopt).error().message, "Invalid model price mapping");
  EXPECT_EQ(save_usage_price(account_, record->provider_key, "m1", price, std::string("rev")).error().message,
            "Pricing cache is unavailable");
  install_catalog({price}, std::string(64, '1'));
  EXPECT_EQ(save_usage_price(account_, record->provider_key, "m1", price, std::string(64, '2')).error().message,
            "Pricing selection is stale");
  ASSERT_TRUE(save_usage_price(account_, record->provider_key, "m1", price, std::string(64, '1')));
  ASSERT_TRUE(save_usage_price(account_, record->provider_key, "m1", price, std::nullopt));
  auto mapped = copy_usage_identity().price_mappings.at({record->provider_key, "m1"});
  EXPECT_EQ(mapped.source, "manual");
  EXPECT_EQ(mapped.revision.rfind("manual-", 0), 0u);
  // Loaded again with the account.
  ASSERT_TRUE(set_usage_account("https://accounts.example.test", std::string("alice")));
  EXPECT_EQ(copy_usage_identity().price_mappings.at({record->provider_key, "m1"}), mapped);

  overview = read_usage_overview();
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->first_record_at_ms, record->started_at_ms);
  ASSERT_EQ(overview->models.size(), 1u);
  EXPECT_EQ(overview->models[0].model, "m1");
}

}  // namespace
}  // namespace mirel::usage
