// The pricing catalog and the model catalog against a loopback update service.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "core/model_catalog/model_catalog.h"
#include "core/usage_statistics/pricing_source.h"
#include "core/usage_statistics/usage_capture.h"
#include "support/model_service_peer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPricingPath = "/updates/models/pricing-v1.json";
constexpr const char* kCatalogPath = "/updates/models/catalog-v1.json";
constexpr const char* kPricingSource = "https://models.example.test/api.json";
constexpr const char* kCatalogSource = "https://models.example.test";

std::string pricing_document() {
  usage::PricingSnapshot snapshot{1, "", "2026-01-02T03:04:05Z", kPricingSource, "USD", "per_million_tokens", 2, {}};
  snapshot.entries = {{"openai", "gpt-x", "GPT X", "3", "15", "0.3", std::nullopt, false, false},
                      {"anthropic", "claude-x", "Claude X", "3", "15", "0.3", "3.75", false, true}};
  snapshot.revision = usage::pricing_entries_revision(snapshot.entries);
  return json::encode_compact(snapshot);
}

std::string catalog_document(std::size_t count = 4000) {
  model_catalog::ModelCatalogSnapshot snapshot{1, std::string(64, 'a'), "2026-01-02T03:04:05Z", kCatalogSource, count, {}};
  for (std::size_t i = 0; i < count; ++i) {
    snapshot.entries.push_back({"provider", "Provider", "model-" + std::to_string(i), "Model", "", std::nullopt,
                                std::nullopt, false, {}, true, false, {"text"}});
  }
  return json::encode_compact(snapshot);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CatalogSyncTest : public ::testing::Test {
 protected:
  void start(mirel::json::Value routes) {
    peer_ = std::make_unique<testing::ModelServicePeer>(mirel::json::Value{{"routes", routes}});
    env_.set("MIREL_AI_UPDATE_SERVICE_URL", peer_->origin() + "/plugins/catalog.json?x=1");
  }
  void SetUp() override {
    env_.set("MIREL_AI_HOME", dir_.path().string());
    env_.set("MIREL_AI_PRICING_CATALOG_SOURCE", kPricingSource);
    env_.set("MIREL_AI_MODEL_CATALOG_SOURCE", kCatalogSource);
  }
  std::size_t requests_to(const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : peer_->requests()) count += request["path"] == path;
    return count;
  }
  mirel::json::Value last_request() { return peer_->requests().back(); }

  testing::ScopedEnv env_;
  testing::TempDir dir_;
  std::unique_ptr<testing::ModelServicePeer> peer_;
  ManualClock clock_;
};

TEST_F(CatalogSyncTest, PricingIsFreshForSixHoursAndRevalidatesWithItsETag) {
  start({{kPricingPath, {{"body", pricing_document()}, {"etag", "W/\"p1\""}}}});
  auto first = usage::sync_model_pricing_task(false, clock_);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->etag, "W/\"p1\"");
  EXPECT_EQ(first->source_url, peer_->origin() + kPricingPath);
  EXPECT_EQ(first->checked_at_ms, clock_.wall_ms());
  ASSERT_TRUE(usage::current_usage_pricing());
  EXPECT_EQ(usage::current_usage_pricing()->snapshot, first->snapshot);
  auto cache_path = *usage::pricing_cache_path();
  std::string cached_text = read_file(cache_path);
  EXPECT_EQ(cached_text, json::encode_compact(*first));

  clock_.advance(5h + 59min);
  ASSERT_TRUE(usage::load_model_pricing(false, clock_));
  EXPECT_EQ(requests_to(kPricingPath), 1u);
  EXPECT_EQ(read_file(cache_path), cached_text);

  clock_.advance(1min);
  auto revalidated = usage::load_model_pricing(false, clock_);
  ASSERT_TRUE(revalidated) << revalidated.error().message;
  EXPECT_EQ(requests_to(kPricingPath), 2u);
  EXPECT_EQ(last_request()["headers"]["if-none-match"], "W/\"p1\"");
  usage::CachedPricing expected = *first;
  expected.checked_at_ms = clock_.wall_ms();
  EXPECT_EQ(*revalidated, expected);
  EXPECT_EQ(read_file(cache_path), json::encode_compact(expected));

  // Forced: always asks, 304 rewrites only checkedAtMs.
  clock_.advance(1s);
  auto forced = usage::load_model_pricing(true, clock_);
  ASSERT_TRUE(forced);
  EXPECT_EQ(requests_to(kPricingPath), 3u);
  expected.checked_at_ms = clock_.wall_ms();
  EXPECT_EQ(*forced, expected);

  // A checkedAtMs in the future makes the cache stale.
  clock_.set_wall_ms(first->checked_at_ms - 1000);
  ASSERT_TRUE(usage::load_model_pricing(false, clock_));
  EXPECT_EQ(requests_to(kPricingPath), 4u);
  usage::replace_usage_pricing(nullptr);
}

TEST_F(CatalogSyncTest, PricingRefusals) {
  struct Case {
    mirel::json::Value route;
    const char* message;
  };
  const Case cases[] = {
      {{{"body", pricing_document()}, {"content_type", "text/json"}}, "Invalid pricing HTTP response"},
      {{{"body", pricing_document()}, {"content_type", "APPLICATION/JSON"}}, "Invalid pricing HTTP response"},
      {{{"body", pricing_document()}, {"content_type", nullptr}}, "Invalid pricing HTTP response"},
      {{{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}, "Invalid pricing HTTP response"},
      {{{"body", "{\"schemaVersion\":1}"}}, "Invalid pricing JSON"},
      {{{"body", pricing_document()}, {"etag", std::string(513, 'e')}}, "Invalid pricing ETag"},
  };
  for (const Case& test : cases) {
    start({{kPricingPath, test.route}});
    auto result = usage::load_model_pricing(true, clock_);
    ASSERT_FALSE(result) << test.route.dump().substr(0, 80);
    EXPECT_EQ(result.error().message, test.message);
  }
  start({{kPricingPath, {{"body", pricing_document()}, {"content_type", "application/json; charset=utf-8"},
                         {"etag", nullptr}}}});
  auto accepted = usage::load_model_pricing(true, clock_);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->etag, "");
  // No ETag stored: the next request sends no If-None-Match.
  ASSERT_TRUE(usage::load_model_pricing(true, clock_));
  EXPECT_FALSE(last_request()["headers"].contains("if-none-match"));

  env_.set("MIREL_AI_UPDATE_SERVICE_URL", "http://update.example.test");
  EXPECT_EQ(usage::load_model_pricing(true, clock_).error().message, "Invalid pricing source");
  env_.set("MIREL_AI_UPDATE_SERVICE_URL", "");
  EXPECT_EQ(usage::load_model_pricing(true, clock_).error().message, "No pricing source is available");
}

TEST_F(CatalogSyncTest, PricingCacheReadRefusesLinksAndOtherOrigins) {
  start({{kPricingPath, {{"body", pricing_document()}, {"etag", "\"p\""}}}});
  ASSERT_TRUE(usage::load_model_pricing(true, clock_));
  auto cache_path = *usage::pricing_cache_path();
  auto cached = usage::load_model_pricing_catalog();
  ASSERT_TRUE(cached && *cached);
  // Another origin: the cached read refuses it and a sync sends no If-None-Match.
  env_.set("MIREL_AI_UPDATE_SERVICE_URL", peer_->origin().replace(0, 16, "http://localhost"));
  EXPECT_EQ(usage::load_model_pricing_catalog().error().message, "Invalid pricing cache origin");
  ASSERT_TRUE(usage::load_model_pricing(false, clock_));
  EXPECT_FALSE(last_request()["headers"].contains("if-none-match"));

  std::filesystem::rename(cache_path, cache_path.string() + ".real");
  std::filesystem::create_symlink(cache_path.string() + ".real", cache_path);
  EXPECT_EQ(usage::load_model_pricing_catalog().error().message, "Invalid pricing cache file");
  EXPECT_EQ(usage::load_model_pricing(true, clock_).error().message, "Pricing cache must not be a symbolic link");
}

TEST_F(CatalogSyncTest, ModelCatalogIsFreshForADayAndAForcedSyncGets304) {
  start({{kCatalogPath, {{"body", catalog_document()}, {"etag", "\"c1\""}}}});
  auto first = model_catalog::fetch_model_catalog(false, clock_);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->snapshot.entries.size(), 4000u);
  auto cache_path = *model_catalog::model_catalog_cache_path();
  std::string cached_text = read_file(cache_path);

  clock_.advance(23h);
  ASSERT_TRUE(model_catalog::fetch_model_catalog(false, clock_));
  EXPECT_EQ(requests_to(kCatalogPath), 1u);
  EXPECT_EQ(read_file(cache_path), cached_text);

  auto forced = model_catalog::fetch_model_catalog(true, clock_);
  ASSERT_TRUE(forced) << forced.error().message;
  EXPECT_EQ(requests_to(kCatalogPath), 2u);
  EXPECT_EQ(last_request()["headers"]["if-none-match"], "\"c1\"");
  model_catalog::CachedModelCatalog expected = *first;
  expected.checked_at_ms = clock_.wall_ms();
  EXPECT_EQ(*forced, expected);
  EXPECT_EQ(read_file(cache_path), json::encode_compact(expected));
  auto loaded = model_catalog::load_cached_model_catalog();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, expected);

  clock_.advance(24h);
  ASSERT_TRUE(model_catalog::fetch_model_catalog(false, clock_));
  EXPECT_EQ(requests_to(kCatalogPath), 3u);
}

TEST_F(CatalogSyncTest, ModelCatalogRefusals) {
  struct Case {
    mirel::json::Value route;
    std::string message;
  };
  const Case cases[] = {
      {{{"status", 302}, {"headers", {{"Location", "/x"}}}}, "Model catalog returned HTTP 302 Found"},
      {{{"body", catalog_document()}, {"content_type", "text/json"}}, "Invalid model catalog response"},
      {{{"body", catalog_document(3999)}}, "Invalid model catalog snapshot"},
      {{{"body", catalog_document()}, {"etag", std::string(513, 'e')}}, "Invalid model catalog response ETag"},
      {{{"body", "[1,2"}}, "Invalid model catalog JSON"},
  };
  for (const Case& test : cases) {
    start({{kCatalogPath, test.route}});
    auto result = model_catalog::fetch_model_catalog(true, clock_);
    ASSERT_FALSE(result) << test.message;
    EXPECT_EQ(result.error().message, test.message);
  }
  EXPECT_FALSE(*model_catalog::load_cached_model_catalog());
}

TEST(ModelCatalogRecords, EntriesAndSnapshotRules) {
  testing::ScopedEnv env;
  env.set("MIREL_AI_MODEL_CATALOG_SOURCE", kCatalogSource);
  auto snapshot = json::decode_text<model_catalog::ModelCatalogSnapshot>(catalog_document());
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(model_catalog::validate_model_catalog_snapshot(*snapshot));
  auto with = [&](auto change) {
    auto copy = *snapshot;
    change(copy);
    return model_catalog::validate_model_catalog_snapshot(copy);
  };
  EXPECT_EQ(with([](auto& s) { s.entries[1].id = s.entries[0].id; }).error().message, "Invalid model catalog entry");
  EXPECT_TRUE(with([](auto& s) { s.entries[1].id = s.entries[0].id; s.entries[1].provider_id = "other"; }));
  EXPECT_EQ(with([](auto& s) { s.entries[0].context = 1'000'000'001; }).error().message, "Invalid model catalog entry");
  EXPECT_EQ(with([](auto& s) { s.entries[0].name = "   "; }).error().message, "Invalid model catalog entry");
  EXPECT_EQ(with([](auto& s) { s.entries[0].family = "a\tb"; }).error().message, "Invalid model catalog entry");
  EXPECT_EQ(with([](auto& s) { s.revision.pop_back(); }).error().message, "Invalid model catalog snapshot");
  EXPECT_EQ(with([](auto& s) { s.model_count = 4001; }).error().message, "Invalid model catalog snapshot");
  // Unknown keys refuse the document; context and output are written back as null.
  std::string document = catalog_document();
  EXPECT_FALSE(json::decode_text<model_catalog::ModelCatalogSnapshot>(document.substr(0, document.size() - 1) + ",\"x\":1}"));
  EXPECT_NE(document.find("\"context\":null,\"output\":null"), std::string::npos);
}

}  // namespace
}  // namespace mirel
