// Period queries over a usage store of 100,000 request records (the size a
// heavy user reaches in a year). A year by day must answer in under 5 ms; the
// first query after an upgrade (no summaries stored yet) within 2x its peer,
// the same totals re-derived from the record JSON by one plain SQL statement.
//
//   build/bench/bench/usage_query_bench
//
// The first query of a process is measured in a child process of this program
// (started with --cold-query=PATH), which opens the store, runs the query once
// and prints the time it took.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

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
  }
  ~GeneratedStore() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path path() const { return folder_ / "statistics" / "usage-v1.sqlite"; }

 private:
  static void sqlite3_exec_checked(const UsageConnection& connection, const char* sql);

 public:
  // Drops the derived totals rows, as in a store written before they existed.
  void forget_totals_rows() const {
    auto connection = open_usage_statistics_store(path());
    sqlite3_exec_checked(*connection, "DELETE FROM usage_request_totals");
  }

 private:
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

// Each query opens its own connection, as the command does.
bool run_once(const std::filesystem::path& path, const UsageQuery& query) {
  auto connection = open_usage_statistics_store(path);
  if (!connection) return false;
  auto result = query_usage_statistics(*connection, kAccount, query);
  benchmark::DoNotOptimize(result);
  return result && result->totals.requests > 0;
}

void run(benchmark::State& state, const UsageQuery& query) {
  const auto& generated = store();
  for (auto _ : state) {
    if (!run_once(generated.path(), query)) state.SkipWithError("query failed");
  }
}

// The whole year, by day: every one of the 100,000 records counts.
void BM_UsageQueryYearByDay(benchmark::State& state) { run(state, query_over(kSpanDays + 1, kDayMs)); }

// The same query as the first one of a fresh process (timed inside the child).
void BM_UsageQueryYearByDayFreshProcess(benchmark::State& state) {
  const auto& generated = store();
  std::string argument = "--cold-query=" + generated.path().string();
  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) return state.SkipWithError("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* child_argv[] = {const_cast<char*>("/proc/self/exe"), argument.data(), nullptr};
    pid_t child = 0;
    int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string answer;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || status != 0 || answer.empty()) {
      return state.SkipWithError("child query failed");
    }
    state.SetIterationTime(std::stod(answer));
  }
}

// The one query after an upgrade from a store without derived rows: every record is read from
// its JSON once, and its derived row saved for the queries after it.
void BM_UsageQueryYearByDayFirstAfterUpgrade(benchmark::State& state) {
  const auto& generated = store();
  for (auto _ : state) {
    state.PauseTiming();
    generated.forget_totals_rows();
    state.ResumeTiming();
    if (!run_once(generated.path(), query_over(kSpanDays + 1, kDayMs))) state.SkipWithError("query failed");
  }
}
// The peer of the query above: the same year by day re-derived from the record JSON by one
// plain SQL statement (SQLite's own JSON reader), on a connection of its own.
void BM_PlainSqlRederivationYearByDay(benchmark::State& state) {
  const auto& generated = store();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(generated.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return state.SkipWithError("open failed");
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT (started_at_ms-?1)/86400000 AS day,COUNT(*),"
        "SUM(json_extract(record_json,'$.status')='succeeded'),SUM(json_extract(record_json,'$.status')='failed'),"
        "SUM(json_extract(record_json,'$.status')='cancelled'),SUM(json_extract(record_json,'$.status')='pending'),"
        "SUM(json_extract(record_json,'$.attempt')>1),SUM(json_extract(record_json,'$.counts.inputTokens')),"
        "SUM(json_extract(record_json,'$.counts.outputTokens')),SUM(json_extract(record_json,'$.counts.cacheReadTokens')),"
        "SUM(json_extract(record_json,'$.counts.cacheWriteTokens')),"
        "SUM(json_extract(record_json,'$.counts.uncachedInputTokens')),SUM(json_extract(record_json,'$.costNanos')) "
        "FROM usage_requests WHERE account_key=?2 AND started_at_ms>=?1 AND started_at_ms<?3 GROUP BY day",
        -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(kStartMs));
    sqlite3_bind_text(statement, 2, kAccount.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(kStartMs + (kSpanDays + 1) * kDayMs));
    sqlite3_int64 requests = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) requests += sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (requests != static_cast<sqlite3_int64>(kRecords)) state.SkipWithError("peer query failed");
  }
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
BENCHMARK(BM_UsageQueryYearByDayFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_UsageQueryYearByDayFirstAfterUpgrade)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainSqlRederivationYearByDay)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  constexpr std::string_view kColdQuery = "--cold-query=";
  if (argc == 2 && std::string_view(argv[1]).starts_with(kColdQuery)) {
    std::filesystem::path path(std::string_view(argv[1]).substr(kColdQuery.size()));
    auto started = std::chrono::steady_clock::now();
    bool answered = run_once(path, query_over(kSpanDays + 1, kDayMs));
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!answered) return 1;
    std::printf("%.9f\n", took.count());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
