#include "core/usage_statistics/usage_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/usage_statistics/usage_query.h"
#include "support/temp_dir.h"

namespace mirel::usage {
namespace {

const std::string kAccount(64, 'a');
const std::string kProvider(64, 'b');

UsageRecord record(std::string id, std::uint64_t started, std::string status = "pending") {
  UsageRecord r;
  r.id = std::move(id);
  r.account_key = kAccount;
  r.provider_key = kProvider;
  r.provider_label = "host \xC2\xB7 bbbbbb";
  r.model = "m";
  r.api_kind = "chat";
  r.started_at_ms = started;
  r.status = std::move(status);
  return r;
}

class UsageStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir_ / "statistics" / "usage-v1.sqlite"; }
  UsageConnection open() {
    auto connection = open_usage_statistics_store(path());
    EXPECT_TRUE(connection) << connection.error().message;
    return std::move(connection).value();
  }
  UsageQueryResult query(UsageQuery q) {
    auto connection = open();
    auto result = query_usage_statistics(connection, kAccount, q);
    EXPECT_TRUE(result) << result.error().message;
    return result.ok() ? std::move(result).value() : UsageQueryResult{};
  }
  std::string stored_json(const std::string& id) {
    auto connection = open();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection.handle(), "SELECT record_json FROM usage_requests WHERE id=?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
  }
  testing::TempDir dir_;
};

TEST_F(UsageStoreTest, OpeningCreatesTheFolderAndRefusesLinks) {
  { auto first = open(); }
  { auto again = open(); }
  EXPECT_TRUE(std::filesystem::exists(path()));
  std::filesystem::create_directories(dir_ / "real");
  std::filesystem::create_directory_symlink(dir_ / "real", dir_ / "linked");
  auto through_folder = open_usage_statistics_store(dir_ / "linked" / "usage-v1.sqlite");
  ASSERT_FALSE(through_folder);
  EXPECT_EQ(through_folder.error().message, "Usage storage must not be a symbolic link");
  std::filesystem::create_symlink(path(), dir_ / "real" / "link.sqlite");
  auto file_link = open_usage_statistics_store(dir_ / "real" / "link.sqlite");
  ASSERT_FALSE(file_link);
  EXPECT_EQ(file_link.error().message, "Usage storage must not be a symbolic link");
  EXPECT_EQ(open_usage_statistics_store("usage.sqlite").error().message, "Invalid usage storage path");
}

TEST_F(UsageStoreTest, APendingRowIsCompletedOnceAndOnlyByTheSameIdentity) {
  auto connection = open();
  ASSERT_TRUE(store_usage_record(connection, record("r1", 100)));
  UsageRecord done = record("r1", 100, "succeeded");
  done.provider_label = "changed label";
  done.counts.input_tokens = 5;
  ASSERT_TRUE(store_usage_record(connection, done));
  auto stored = json::decode_text<UsageRecord>(stored_json("r1"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, "succeeded");
  EXPECT_EQ(stored->counts.input_tokens, 5u);
  // Final now: a second completion changes nothing, and still succeeds.
  ASSERT_TRUE(store_usage_record(connection, record("r1", 100, "failed")));
  EXPECT_EQ(json::decode_text<UsageRecord>(stored_json("r1"))->status, "succeeded");
  // Same id, other start time or model: unchanged.
  ASSERT_TRUE(store_usage_record(connection, record("r2", 100)));
  ASSERT_TRUE(store_usage_record(connection, record("r2", 101, "succeeded")));
  UsageRecord other_model = record("r2", 100, "succeeded");
  other_model.model = "other";
  ASSERT_TRUE(store_usage_record(connection, other_model));
  EXPECT_EQ(json::decode_text<UsageRecord>(stored_json("r2"))->status, "pending");

  ASSERT_TRUE(store_usage_record(connection, record("max", kMaxUsageTimeMs)));
  for (UsageRecord bad : {record("", 1), record("late", kMaxUsageTimeMs + 1)}) {
    auto refused = store_usage_record(connection, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Invalid usage record identity");
  }
}

TEST_F(UsageStoreTest, StoredJsonHasItsFifteenKeysInOrder) {
  auto connection = open();
  ASSERT_TRUE(store_usage_record(connection, record("r1", 7)));
  EXPECT_EQ(stored_json("r1"),
            "{\"id\":\"r1\",\"accountKey\":\"" + kAccount + "\",\"providerKey\":\"" + kProvider +
                "\",\"providerLabel\":\"host \xC2\xB7 bbbbbb\",\"model\":\"m\",\"apiKind\":\"chat\",\"sessionId\":\"\","
                "\"messageId\":\"\",\"attempt\":1,\"startedAtMs\":7,\"completedAtMs\":null,\"status\":\"pending\","
                "\"counts\":{\"inputTokens\":null,\"outputTokens\":null,\"uncachedInputTokens\":null,"
                "\"cacheReadTokens\":null,\"cacheWriteTokens\":null,\"unsupportedCacheTtl\":false},\"price\":null,"
                "\"costNanos\":null}");
}

TEST_F(UsageStoreTest, PriceMappingsNeedUsageAndFailWholeOnABadRow) {
  auto connection = open();
  PriceSelection selection{"manual-1", "manual", ModelPrice{"p", "m", "n", "1", {}, {}, {}, false, false}};
  auto unknown = save_usage_price_mapping(connection, kAccount, kProvider, "m", selection);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unknown model usage identity");
  ASSERT_TRUE(store_usage_record(connection, record("r1", 1)));
  ASSERT_TRUE(save_usage_price_mapping(connection, kAccount, kProvider, "m", selection));
  selection.revision = "manual-2";
  ASSERT_TRUE(save_usage_price_mapping(connection, kAccount, kProvider, "m", selection));
  auto loaded = load_usage_price_mappings(connection, kAccount);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].selection, selection);
  sqlite3_exec(connection.handle(), ("INSERT INTO usage_price_mappings VALUES('" + kAccount + "','x','y','{')").c_str(),
               nullptr, nullptr, nullptr);
  auto broken = load_usage_price_mappings(connection, kAccount);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Invalid price mapping");
}

TEST_F(UsageStoreTest, OverviewStatements) {
  auto connection = open();
  auto empty = usage_first_record_at(connection, kAccount);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  UsageRecord a = record("a", 50);
  UsageRecord b = record("b", 20);
  b.provider_label = "zeta";
  ASSERT_TRUE(store_usage_record(connection, a));
  ASSERT_TRUE(store_usage_record(connection, b));
  EXPECT_EQ(*usage_first_record_at(connection, kAccount), std::optional<std::uint64_t>(20));
  auto models = usage_model_entries(connection, kAccount);
  ASSERT_TRUE(models);
  ASSERT_EQ(models->size(), 1u);
  EXPECT_EQ((*models)[0].provider_label, "zeta");
}

TEST_F(UsageStoreTest, QueryValidatesPeriods) {
  auto connection = open();
  auto run = [&](std::vector<TimeBucket> buckets) {
    return query_usage_statistics(connection, kAccount, UsageQuery{kAccount, std::move(buckets), {}, {}});
  };
  EXPECT_EQ(run({}).error().message, "Invalid usage time range");
  std::vector<TimeBucket> many;
  for (std::uint64_t i = 0; i < 601; ++i) many.push_back({i, i + 1, ""});
  EXPECT_EQ(run(many).error().message, "Invalid usage time range");
  many.pop_back();
  EXPECT_TRUE(run(many));
  const std::vector<TimeBucket> refused[] = {
      {{0, 10, "a"}, {11, 20, "b"}}, {{0, 10, "a"}, {5, 20, "b"}}, {{5, 5, "a"}},
      {{0, kMaxUsageTimeMs + 1, "a"}}, {{0, 1, std::string(65, 'x')}},
  };
  for (const auto& buckets : refused) {
    EXPECT_EQ(run(buckets).error().message, "Usage buckets must be bounded and contiguous");
  }
  EXPECT_TRUE(run({{0, 1, std::string(64, 'x')}}));
}

TEST_F(UsageStoreTest, QuerySumsRecordsIntoTheirBuckets) {
  auto connection = open();
  UsageRecord first = record("1", 0, "succeeded");
  first.counts = {100, 10, 60, 40, 0, false};
  first.cost_nanos = 5;
  UsageRecord second = record("2", 10, "Succeeded");
  second.attempt = 2;
  second.counts = {100, std::nullopt, std::nullopt, 120, std::nullopt, false};
  second.cost_nanos = 7;
  second.price = PriceSelection{"r", "s", ModelPrice{"p", "m", "n", {}, {}, {}, {}, true, false}};
  UsageRecord third = record("3", 19, "cancelled");
  UsageRecord outside = record("4", 20, "succeeded");
  for (const auto& r : {first, second, third, outside}) ASSERT_TRUE(store_usage_record(connection, r));

  UsageQueryResult result = query({kAccount, {{0, 10, "a"}, {10, 20, "b"}}, {}, {}});
  EXPECT_EQ(result.totals.requests, 3u);
  EXPECT_EQ(result.totals.succeeded, 1u);
  EXPECT_EQ(result.totals.failed, 1u);
  EXPECT_EQ(result.totals.cancelled, 1u);
  EXPECT_EQ(result.totals.retries, 1u);
  EXPECT_EQ(result.totals.input_tokens, 200u);
  EXPECT_EQ(result.totals.input_known_requests, 2u);
  EXPECT_EQ(result.totals.cache_read_tokens, 40u);
  EXPECT_EQ(result.totals.cache_known_requests, 1u);
  EXPECT_EQ(result.totals.cache_eligible_input_tokens, 100u);
  EXPECT_EQ(result.totals.priced_requests, 2u);
  EXPECT_EQ(result.totals.approximate_requests, 1u);
  EXPECT_EQ(result.totals.cost_nanos, "12");
  EXPECT_EQ(result.buckets[0].totals.requests, 1u);
  EXPECT_EQ(result.buckets[1].totals.requests, 2u);
  EXPECT_EQ(result.buckets[1].period.label, "b");

  UsageQueryResult none = query({kAccount, {{100, 200, "x"}}, {}, {}});
  EXPECT_EQ(none.totals, UsageTotals{});
  EXPECT_EQ(none.totals.cost_nanos, "");
  EXPECT_EQ(json::encode_compact(none).substr(0, 30), "{\"totals\":{\"requests\":0,\"succe");

  // Filters compare exactly; a model filter alone counts every provider.
  EXPECT_EQ(query({kAccount, {{0, 20, "a"}}, std::string(64, 'c'), {}}).totals.requests, 0u);
  EXPECT_EQ(query({kAccount, {{0, 20, "a"}}, {}, std::string("m")}).totals.requests, 3u);

  // A pending row completed later is seen by the next query.
  ASSERT_TRUE(store_usage_record(connection, record("5", 15)));
  EXPECT_EQ(query({kAccount, {{0, 20, "a"}}, {}, {}}).totals.pending, 1u);
  ASSERT_TRUE(store_usage_record(connection, record("5", 15, "succeeded")));
  EXPECT_EQ(query({kAccount, {{0, 20, "a"}}, {}, {}}).totals.pending, 0u);

  // One unreadable row fails every query over it.
  sqlite3_exec(connection.handle(),
               ("INSERT INTO usage_requests VALUES('bad','" + kAccount + "','p','l','m',16,'x','{')").c_str(), nullptr,
               nullptr, nullptr);
  auto failed = query_usage_statistics(connection, kAccount, {kAccount, {{0, 20, "a"}}, {}, {}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Invalid persisted usage record");
  EXPECT_TRUE(query_usage_statistics(connection, kAccount, {kAccount, {{0, 16, "a"}}, {}, {}}));
}

// The summaries beside the request rows are derived data: a store whose request rows were
// written without them (an older program, or rows changed by another writer) answers the same.
TEST_F(UsageStoreTest, QueryAnswersTheSameWithoutStoredSummaries) {
  auto connection = open();
  for (std::uint64_t i = 0; i < 30; ++i) {
    UsageRecord r = record("r" + std::to_string(i), i, i % 3 == 0 ? "pending" : "succeeded");
    r.model = i % 2 == 0 ? "m" : "n";
    r.attempt = i % 4 == 0 ? 2 : 1;
    r.counts = {100 + i, 10, 60, 40, std::nullopt, false};
    r.cost_nanos = 1000 + i;
    ASSERT_TRUE(store_usage_record(connection, r));
  }
  const UsageQuery by_ten{kAccount, {{0, 10, "a"}, {10, 20, "b"}, {20, 30, "c"}}, {}, {}};
  const UsageQuery one_model{kAccount, {{0, 30, "a"}}, {}, std::string("n")};
  UsageQueryResult all = query(by_ten);
  UsageQueryResult filtered = query(one_model);
  EXPECT_EQ(all.totals.requests, 30u);
  EXPECT_EQ(all.totals.cost_nanos, std::to_string(30 * 1000 + 29 * 30 / 2));
  EXPECT_EQ(filtered.totals.requests, 15u);

  auto count = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection.handle(), sql, -1, &statement, nullptr);
    sqlite3_step(statement);
    int n = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return n;
  };
  ASSERT_EQ(sqlite3_exec(connection.handle(), "DELETE FROM usage_request_totals WHERE started_at_ms%2=0", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(query(by_ten).totals, all.totals);
  EXPECT_EQ(query(by_ten).buckets, all.buckets);
  EXPECT_EQ(query(one_model).totals, filtered.totals);
  EXPECT_EQ(count("SELECT COUNT(*) FROM usage_request_totals"), 30);  // the query wrote them back

  // Another writer completes a pending row through the request table alone: its stale summary goes.
  UsageRecord done = record("r3", 3, "succeeded");
  done.counts = {1, 1, 1, 1, std::nullopt, false};
  std::string sql = "UPDATE usage_requests SET status='succeeded',record_json='" + json::encode_compact(done) +
                    "' WHERE id='r3'";
  ASSERT_EQ(sqlite3_exec(connection.handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(count("SELECT COUNT(*) FROM usage_request_totals"), 29);
  UsageQueryResult after = query(by_ten);
  EXPECT_EQ(after.totals.pending, all.totals.pending - 1);
  EXPECT_EQ(after.totals.input_tokens, all.totals.input_tokens - 103 + 1);
  EXPECT_EQ(after.totals.cost_nanos, std::to_string(30 * 1000 + 29 * 30 / 2 - 1003));
}

// A query keeps the sums of the periods it read (usage_period_totals); every change of a request
// or summary row, by this program or another writer, drops the kept periods it falls in.
TEST_F(UsageStoreTest, KeptPeriodSumsFollowEveryChange) {
  constexpr std::uint64_t kDay = 86'400'000;
  auto connection = open();
  auto exec = [&](const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(connection.handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  auto kept_rows = [&] {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection.handle(), "SELECT COUNT(*) FROM usage_period_totals", -1, &statement, nullptr);
    sqlite3_step(statement);
    int n = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return n;
  };
  for (std::uint64_t i = 0; i < 20; ++i) {
    UsageRecord r = record("d" + std::to_string(i), 7 + i * kDay / 5, i % 4 == 0 ? "pending" : "succeeded");
    r.model = i % 2 == 0 ? "m" : "n";
    r.counts = {100 + i, 10, 60, 40, std::nullopt, false};
    r.cost_nanos = 1000 + i;
    ASSERT_TRUE(store_usage_record(connection, r));
  }
  const UsageQuery by_day{kAccount, {{0, kDay, "1"}, {kDay, 2 * kDay, "2"}, {2 * kDay, 3 * kDay, "3"},
                                     {3 * kDay, 4 * kDay, "4"}}, {}, {}};
  // The answer the summaries give, without kept periods.
  auto from_summaries = [&] {
    exec("DELETE FROM usage_period_totals");
    return query(by_day);
  };
  auto expect_kept_answer_is_right = [&](const char* step) {
    SCOPED_TRACE(step);
    UsageQueryResult answered = query(by_day);
    UsageQueryResult expected = from_summaries();
    EXPECT_EQ(answered.totals, expected.totals);
    EXPECT_EQ(answered.buckets, expected.buckets);
    query(by_day);  // keeps the periods again
    EXPECT_EQ(kept_rows(), 8);  // four days, two models
  };
  UsageQueryResult first = query(by_day);
  EXPECT_EQ(first.totals.requests, 20u);
  EXPECT_EQ(kept_rows(), 8);
  EXPECT_EQ(query(by_day).buckets, first.buckets);
  // A week-long query keeps its own period beside the days.
  EXPECT_EQ(query({kAccount, {{0, 4 * kDay, "all"}}, {}, {}}).totals, first.totals);
  EXPECT_EQ(kept_rows(), 10);
  expect_kept_answer_is_right("another shape");

  UsageRecord added = record("new", kDay + 5, "succeeded");
  added.counts = {5, 5, 5, 5, std::nullopt, false};
  ASSERT_TRUE(store_usage_record(connection, added));
  expect_kept_answer_is_right("stored");
  ASSERT_TRUE(store_usage_record(connection, record("d4", 7 + 4 * kDay / 5, "succeeded")));
  expect_kept_answer_is_right("completed");
  exec("DELETE FROM usage_requests WHERE id='d9'");
  expect_kept_answer_is_right("deleted by another writer");
  UsageRecord changed = record("d10", 7 + 10 * kDay / 5, "succeeded");
  changed.counts = {1, 1, 1, 1, std::nullopt, false};
  exec("UPDATE usage_requests SET record_json='" + json::encode_compact(changed) + "' WHERE id='d10'");
  expect_kept_answer_is_right("changed by another writer");
  UsageRecord foreign = record("z1", 2 * kDay + 9, "succeeded");
  foreign.model = "z";
  exec("INSERT INTO usage_requests VALUES('z1','" + kAccount + "','" + kProvider + "','l','z'," +
       std::to_string(foreign.started_at_ms) + ",'succeeded','" + json::encode_compact(foreign) + "')");
  UsageQueryResult with_foreign = query(by_day);
  EXPECT_EQ(with_foreign.buckets[2].totals.requests, first.buckets[2].totals.requests + 1);
  exec("DELETE FROM usage_period_totals");
  EXPECT_EQ(query(by_day).buckets, with_foreign.buckets);
  EXPECT_EQ(kept_rows(), 12);  // the new model has its four days, too

  // A store from before every request row had its series gets them when opened.
  exec("DROP TRIGGER usage_request_series_kept");
  exec("DELETE FROM usage_request_totals");
  exec("DELETE FROM usage_request_series");
  UsageConnection reopened = open();
  EXPECT_EQ(query(by_day).buckets, with_foreign.buckets);
  EXPECT_EQ(query(by_day).buckets, with_foreign.buckets);
}

TEST_F(UsageStoreTest, PrecisionAndCostOverflow) {
  UsageTotals totals;
  UsageRecord huge = record("x", 1, "succeeded");
  huge.counts.input_tokens = 9'007'199'254'740'991ULL;
  ASSERT_TRUE(add_usage_record_to_totals(totals, huge));
  auto over = add_usage_record_to_totals(totals, huge);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Usage total exceeds supported precision");
  UsageTotals costly;
  costly.cost_nanos = "340282366920938463463374607431768211455";  // 2^128 - 1
  UsageRecord priced = record("y", 1, "succeeded");
  priced.cost_nanos = 1;
  EXPECT_EQ(add_usage_record_to_totals(costly, priced).error().message, "Cost total overflow");
}

TEST_F(UsageStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  { auto create = open(); }
  constexpr int kPerProcess = 300;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    if (children[child] == 0) {
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        auto connection = open_usage_statistics_store(path());
        std::string id = std::to_string(child) + "-" + std::to_string(i);
        if (!connection || !store_usage_record(*connection, record(id, static_cast<std::uint64_t>(i)))) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(query({kAccount, {{0, 1000, "all"}}, {}, {}}).totals.requests, 2u * kPerProcess);
}

}  // namespace
}  // namespace mirel::usage
