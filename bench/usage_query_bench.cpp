// Period queries over a usage store of 100,000 request records (the size a
// heavy user reaches in a year); each must answer in well under 50 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/usage_statistics/usage_query.h"
#include "core/usage_statistics/usage_store.h"

namespace {

using namespace mirel::usage;

constexpr std::uint64_t kRecords = 100'000;
constexpr std::uint64_t kStartMs = 1'700'000'000'000ULL;
constexpr std::uint64_t kDayMs = 86'400'000ULL;
constexpr std::uint64_t kSpanDays = 365;
const std::string kAccount(64, 'a');

UsageRecord generated_record(std::uint64_t i) {
  UsageRecord record;
  record.id = "4242-" + std::to_string(kStartMs * 1'000'000 + i) + "-" + std::to_string(i);
  record.account_key = kAccount;
  record.provider_key = std::string(63, 'b') + static_cast<char>('0' + i % 4);
  record.provider_label = "api.example.test \xC2\xB7 bbbbbb";
  record.model = i % 3 == 0 ? "model-large" : "model-small";
  record.api_kind = i % 2 == 0 ? "chat" : "anthropic";
  record.session_id = "session-" + std::to_string(i / 20);
  record.message_id = "message-" + std::to_string(i);
  record.attempt = i % 17 == 0 ? 2 : 1;
  record.started_at_ms = kStartMs + i * (kSpanDays * kDayMs / kRecords);
  record.completed_at_ms = record.started_at_ms + 4'000;
  record.status = i % 23 == 0 ? "failed" : "succeeded";
  record.counts = {12'000 + i % 1000, 700, 2'000, 10'000, 0, false};
  ModelPrice price{"openai", record.model, "Model", "3", "15", "0.3", "3.75", false, false};
  record.price = PriceSelection{std::string(64, 'c'), "model-database", price};
  record.cost_nanos = 55'000'000 + i;
  return record;
}

// Built once per run in a private temporary folder, removed at exit.
class GeneratedStore {
 public:
  GeneratedStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirel-usage-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    auto connection = open_usage_statistics_store(path());
    if (!connection) throw std::runtime_error(connection.error().message);
    sqlite3_exec_checked(*connection, "BEGIN");
    for (std::uint64_t i = 0; i < kRecords; ++i) {
      auto stored = store_usage_record(*connection, generated_record(i));
      if (!stored) throw std::runtime_error(stored.error().message);
    }
    sqlite3_exec_checked(*connection, "COMMIT");
    // The first query of a process reads every row; the steady state is measured.
    UsageQuery warm;
    warm.account_key = kAccount;
    warm.buckets.push_back({0, kMaxUsageTimeMs, "all"});
    if (!query_usage_statistics(*connection, kAccount, warm)) throw std::runtime_error("warm-up query failed");
  }
  ~GeneratedStore() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path path() const { return folder_ / "statistics" / "usage-v1.sqlite"; }

 private:
  static void sqlite3_exec_checked(const UsageConnection& connection, const char* sql);
  std::filesystem::path folder_;
};

}  // namespace

#include <sqlite3.h>

void GeneratedStore::sqlite3_exec_checked(const UsageConnection& connection, const char* sql) {
  if (sqlite3_exec(connection.handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(connection.handle()));
  }
}

namespace {

const GeneratedStore& store() {
  static GeneratedStore generated;
  return generated;
}

UsageQuery query_over(std::uint64_t buckets, std::uint64_t bucket_ms) {
  UsageQuery query;
  query.account_key = kAccount;
  for (std::uint64_t b = 0; b < buckets; ++b) {
    query.buckets.push_back({kStartMs + b * bucket_ms, kStartMs + (b + 1) * bucket_ms, "period " + std::to_string(b)});
  }
  return query;
}

void run(benchmark::State& state, const UsageQuery& query, bool cold = false) {
  const auto& generated = store();
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      forget_usage_query_cache();
      state.ResumeTiming();
    }
    // Each query opens its own connection, as the command does.
    auto connection = open_usage_statistics_store(generated.path());
    auto result = query_usage_statistics(*connection, kAccount, query);
    if (!result || result->totals.requests == 0) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(result);
  }
}

// The whole year, by day: every one of the 100,000 records counts.
void BM_UsageQueryYearByDay(benchmark::State& state) { run(state, query_over(kSpanDays + 1, kDayMs)); }
// The same as the first query of a process: every row is read and decoded.
void BM_UsageQueryYearByDayFirstInProcess(benchmark::State& state) {
  run(state, query_over(kSpanDays + 1, kDayMs), true);
}
// The whole year for one model.
void BM_UsageQueryYearOneModel(benchmark::State& state) {
  UsageQuery query = query_over(53, 7 * kDayMs);
  query.model = "model-large";
  run(state, query);
}
// The last 30 days, by day.
void BM_UsageQueryMonthByDay(benchmark::State& state) {
  UsageQuery query = query_over(30, kDayMs);
  for (auto& bucket : query.buckets) {
    bucket.start_ms += 335 * kDayMs;
    bucket.end_ms += 335 * kDayMs;
  }
  run(state, query);
}

}  // namespace

BENCHMARK(BM_UsageQueryYearByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsageQueryYearOneModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsageQueryMonthByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsageQueryYearByDayFirstInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
