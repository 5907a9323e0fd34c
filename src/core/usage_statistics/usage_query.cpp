#include "core/usage_statistics/usage_query.h"

#include <algorithm>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/usage_statistics/sqlite_statement.h"
#include "core/usage_statistics/usage_request_totals.h"

namespace mirel::usage {
namespace {

constexpr std::uint64_t kMaxExactInteger = 9'007'199'254'740'991ULL;
using u128 = unsigned __int128;

enum class StatusKind : std::uint8_t { pending, succeeded, cancelled, failed };

// Returns false when the sum would wrap or exceed the exact range; a plain flag rather than a
// Status keeps the per-record path of a 100,000-record query free of error objects.
bool increase(std::uint64_t& counter, std::uint64_t amount) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(counter, amount, &sum) || sum > kMaxExactInteger) return false;
  counter = sum;
  return true;
}

std::string write_u128(u128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Totals with the cost kept as a number until the end.
struct Accumulator {
  UsageTotals totals;
  u128 cost = 0;
  bool has_cost = false;

  Status add(const RecordSummary& record) {
    bool exact = increase(totals.requests, 1);
    switch (record.status) {
      case UsageStatusKind::pending: exact &= increase(totals.pending, 1); break;
      case UsageStatusKind::succeeded: exact &= increase(totals.succeeded, 1); break;
      case UsageStatusKind::cancelled: exact &= increase(totals.cancelled, 1); break;
      case UsageStatusKind::failed: exact &= increase(totals.failed, 1); break;
    }
    if (record.retry) exact &= increase(totals.retries, 1);
    const UsageCounts& counts = record.counts;
    if (counts.input_tokens) {
      exact &= increase(totals.input_tokens, *counts.input_tokens);
      exact &= increase(totals.input_known_requests, 1);
    }
    if (counts.output_tokens) {
      exact &= increase(totals.output_tokens, *counts.output_tokens);
      exact &= increase(totals.output_known_requests, 1);
    }
    if (counts.uncached_input_tokens) exact &= increase(totals.uncached_input_tokens, *counts.uncached_input_tokens);
    if (counts.cache_write_tokens) {
      exact &= increase(totals.cache_write_tokens, *counts.cache_write_tokens);
      exact &= increase(totals.cache_write_known_requests, 1);
    }
    if (counts.input_tokens && counts.cache_read_tokens && *counts.cache_read_tokens <= *counts.input_tokens) {
      exact &= increase(totals.cache_read_tokens, *counts.cache_read_tokens);
      exact &= increase(totals.cache_eligible_input_tokens, *counts.input_tokens);
      exact &= increase(totals.cache_known_requests, 1);
    }
    if (exact && record.cost_nanos) {
      exact &= increase(totals.priced_requests, 1);
      if (exact && cost > ~u128{0} - *record.cost_nanos) return fail("Cost total overflow");
      cost += *record.cost_nanos;
      has_cost = true;
      if (record.approximate) exact &= increase(totals.approximate_requests, 1);
    }
    if (!exact) return fail("Usage total exceeds supported precision");
    return {};
  }

  // Adds the sums of another set of records (one bucket's into the overall totals).
  Status merge(const Accumulator& other) {
    const UsageTotals& o = other.totals;
    std::pair<std::uint64_t*, std::uint64_t> parts[] = {
        {&totals.requests, o.requests},
        {&totals.succeeded, o.succeeded},
        {&totals.failed, o.failed},
        {&totals.cancelled, o.cancelled},
        {&totals.pending, o.pending},
        {&totals.retries, o.retries},
        {&totals.input_tokens, o.input_tokens},
        {&totals.output_tokens, o.output_tokens},
        {&totals.cache_read_tokens, o.cache_read_tokens},
        {&totals.cache_write_tokens, o.cache_write_tokens},
        {&totals.uncached_input_tokens, o.uncached_input_tokens},
        {&totals.input_known_requests, o.input_known_requests},
        {&totals.output_known_requests, o.output_known_requests},
        {&totals.cache_known_requests, o.cache_known_requests},
        {&totals.cache_write_known_requests, o.cache_write_known_requests},
        {&totals.cache_eligible_input_tokens, o.cache_eligible_input_tokens},
        {&totals.priced_requests, o.priced_requests},
        {&totals.approximate_requests, o.approximate_requests}};
    for (auto [counter, amount] : parts) {
      if (!increase(*counter, amount)) return fail("Usage total exceeds supported precision");
    }
    if (cost > ~u128{0} - other.cost) return fail("Cost total overflow");
    cost += other.cost;
    has_cost = has_cost || other.has_cost;
    return {};
  }

  UsageTotals finish() {
    if (has_cost) totals.cost_nanos = write_u128(cost);
    return std::move(totals);
  }
};

Status validate_buckets(const std::vector<TimeBucket>& buckets) {
  if (buckets.empty() || buckets.size() > 600) return fail("Invalid usage time range");
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const TimeBucket& bucket = buckets[i];
    if (bucket.start_ms >= bucket.end_ms || bucket.end_ms > kMaxUsageTimeMs || bucket.label.size() > 64 ||
        (i > 0 && bucket.start_ms != buckets[i - 1].end_ms)) {
      return fail("Usage buckets must be bounded and contiguous");
    }
  }
  return {};
}

// ---- Reading the summaries --------------------------------------------------------------------
//
// Every stored record has a derived summary row (usage_request_totals.h), so a query reads one
// small blob per record and decodes no record JSON. A request row without its summary (one
// written by a program that knows only the request table, or stored before the summaries
// existed) is found by counting both over the query's range; such rows are read from their JSON
// here, counted, and their summaries written after the query for the next one.

struct UnderivedRow {
  std::string id, provider_key, model, json_text;
  std::uint64_t started_at_ms = 0;
  RecordReading reading = RecordReading::unreadable;
  RecordSummary summary;
};

Status execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

Status bind_range(SqliteStatement& statement, const std::string& account_key, const UsageQuery& query) {
  MIREL_TRY(statement.bind(1, account_key));
  MIREL_TRY(statement.bind(2, query.buckets.front().start_ms));
  return statement.bind(3, query.buckets.back().end_ms);
}

Result<std::uint64_t> count_requests(sqlite3* db, const std::string& account_key, const UsageQuery& query) {
  auto count = SqliteStatement::prepare(
      db, "SELECT COUNT(*) FROM usage_requests WHERE account_key=?1 AND started_at_ms>=?2 AND started_at_ms<?3");
  MIREL_TRY(count);
  MIREL_TRY(bind_range(*count, account_key, query));
  auto counted = count->step();
  MIREL_TRY(counted);
  return static_cast<std::uint64_t>(count->integer(0));
}

Result<std::vector<UnderivedRow>> underived_rows(sqlite3* db, const std::string& account_key,
                                                 const UsageQuery& query) {
  auto missing = SqliteStatement::prepare(
      db,
      "SELECT id,provider_key,model,started_at_ms,record_json FROM usage_requests r "
      "WHERE account_key=?1 AND started_at_ms>=?2 AND started_at_ms<?3 AND NOT EXISTS("
      "SELECT 1 FROM usage_request_series s JOIN usage_request_totals t ON t.series=s.series "
      "WHERE s.account_key=r.account_key AND s.provider_key=r.provider_key AND s.model=r.model "
      "AND t.started_at_ms=r.started_at_ms AND t.id=r.id)");
  MIREL_TRY(missing);
  MIREL_TRY(bind_range(*missing, account_key, query));
  std::vector<UnderivedRow> rows;
  while (true) {
    auto step = missing->step();
    MIREL_TRY(step);
    if (!*step) return rows;
    UnderivedRow row;
    for (auto [column, target] : {std::pair{0, &row.id}, std::pair{1, &row.provider_key}, std::pair{2, &row.model}}) {
      auto text = missing->text(column);
      MIREL_TRY(text);
      *target = std::string(*text);
    }
    row.started_at_ms = static_cast<std::uint64_t>(missing->integer(3));
    auto text = missing->text(4);
    if (text) {
      row.json_text = std::string(*text);
      auto record = json::decode_text<UsageRecord>(row.json_text);
      if (record) {
        row.reading = RecordReading::readable;
        row.summary = summarize_usage_record(*record);
      }
    } else {
      row.reading = RecordReading::not_text;
    }
    rows.push_back(std::move(row));
  }
}

// The sums of one query: per bucket and overall.
struct QuerySums {
  explicit QuerySums(const std::vector<TimeBucket>& buckets) : per_bucket(buckets.size()) {
    ends.reserve(buckets.size());
    for (const TimeBucket& bucket : buckets) ends.push_back(bucket.end_ms);
  }

  Status add(RecordReading reading, const RecordSummary& summary) {
    if (reading == RecordReading::not_text) return fail(sqlite3_errstr(SQLITE_MISMATCH));
    if (reading != RecordReading::readable) return fail("Invalid persisted usage record");
    // The record's own start time picks the bucket; a record after every bucket counts nowhere.
    auto bucket = std::upper_bound(ends.begin(), ends.end(), summary.started_at_ms);
    if (bucket == ends.end()) return {};
    return per_bucket[static_cast<std::size_t>(bucket - ends.begin())].add(summary);
  }

  // The overall totals are the buckets' totals summed: a sum that fits is the same, and one that
  // does not fails just as adding each record to the overall totals would.
  Result<UsageQueryResult> finish(const std::vector<TimeBucket>& buckets) {
    Accumulator overall;
    for (const Accumulator& bucket : per_bucket) MIREL_TRY(overall.merge(bucket));
    UsageQueryResult result;
    result.totals = overall.finish();
    for (std::size_t i = 0; i < buckets.size(); ++i) result.buckets.push_back({buckets[i], per_bucket[i].finish()});
    return result;
  }

  std::vector<std::uint64_t> ends;
  std::vector<Accumulator> per_bucket;
};

// Sums the summaries of every series of the account that the filters let through; returns how
// many summaries the range holds over all series, for the comparison with the request rows.
Result<std::uint64_t> add_summaries(sqlite3* db, const std::string& account_key, const UsageQuery& query,
                                    QuerySums& sums) {
  auto series = SqliteStatement::prepare(
      db, "SELECT series,provider_key,model FROM usage_request_series WHERE account_key=?1");
  MIREL_TRY(series);
  MIREL_TRY(series->bind(1, account_key));
  auto rows = SqliteStatement::prepare(
      db, "SELECT summary FROM usage_request_totals WHERE series=?1 AND started_at_ms>=?2 AND started_at_ms<?3");
  MIREL_TRY(rows);
  auto count = SqliteStatement::prepare(
      db, "SELECT COUNT(*) FROM usage_request_totals WHERE series=?1 AND started_at_ms>=?2 AND started_at_ms<?3");
  MIREL_TRY(count);
  std::uint64_t summaries = 0;
  while (true) {
    auto next = series->step();
    MIREL_TRY(next);
    if (!*next) return summaries;
    auto provider_key = series->text(1);
    MIREL_TRY(provider_key);
    auto model = series->text(2);
    MIREL_TRY(model);
    bool counted = (!query.provider_key || *provider_key == *query.provider_key) && (!query.model || *model == *query.model);
    SqliteStatement& statement = counted ? *rows : *count;
    statement.reset();
    MIREL_TRY(statement.bind(1, static_cast<std::uint64_t>(series->integer(0))));
    MIREL_TRY(statement.bind(2, query.buckets.front().start_ms));
    MIREL_TRY(statement.bind(3, query.buckets.back().end_ms));
    while (true) {
      auto row = statement.step();
      MIREL_TRY(row);
      if (!*row) break;
      if (!counted) {
        summaries += static_cast<std::uint64_t>(statement.integer(0));
        continue;
      }
      ++summaries;
      RecordReading reading = RecordReading::unreadable;
      RecordSummary summary;
      if (statement.column_type(0) != SQLITE_BLOB || !decode_summary_blob(statement.blob(0), reading, summary)) {
        return fail("Invalid persisted usage record");
      }
      MIREL_TRY(sums.add(reading, summary));
    }
  }
}

// Writes the derived rows the query had to make itself; a failure only costs the next query time.
void save_underived_rows(sqlite3* db, const std::string& account_key, const std::vector<UnderivedRow>& rows) {
  Status saved = execute(db, "BEGIN IMMEDIATE");
  for (const UnderivedRow& row : rows) {
    if (!saved) break;
    RequestRowKey key{row.id, account_key, row.provider_key, row.model, row.started_at_ms};
    // A column that holds no text cannot be compared; its row is derived again next time.
    if (row.reading == RecordReading::not_text) continue;
    saved = save_usage_request_totals(db, key, row.reading, row.summary, row.json_text);
  }
  if (saved) saved = execute(db, "COMMIT");
  if (!saved) {
    (void)execute(db, "ROLLBACK");
    write_diagnostic_log("warn", "Usage totals rows were not saved: " + saved.error().message);
  }
}

}  // namespace

Status add_usage_record_to_totals(UsageTotals& totals, const UsageRecord& record) {
  Accumulator accumulator;
  accumulator.totals = totals;
  for (char c : totals.cost_nanos) {
    auto digit = static_cast<u128>(c - '0');
    if (c < '0' || c > '9' || accumulator.cost > (~u128{0} - digit) / 10) return fail("Cost total overflow");
    accumulator.cost = accumulator.cost * 10 + digit;
    accumulator.has_cost = true;
  }
  MIREL_TRY(accumulator.add(summarize_usage_record(record)));
  totals = accumulator.finish();
  return {};
}

Result<UsageQueryResult> query_usage_statistics(const UsageConnection& connection, const std::string& account_key,
                                                const UsageQuery& query) {
  MIREL_TRY(validate_buckets(query.buckets));
  QuerySums sums(query.buckets);

  // One read transaction: the count, the summaries and the missing rows see the same snapshot.
  sqlite3* db = connection.handle();
  MIREL_TRY(execute(db, "BEGIN"));
  std::vector<UnderivedRow> underived;
  auto read = [&]() -> Status {
    auto requests = count_requests(db, account_key, query);
    MIREL_TRY(requests);
    auto summaries = add_summaries(db, account_key, query, sums);
    MIREL_TRY(summaries);
    if (*summaries == *requests) return {};
    auto missing = underived_rows(db, account_key, query);
    MIREL_TRY(missing);
    underived = std::move(missing).value();
    return {};
  };
  Status status = read();
  (void)execute(db, "COMMIT");
  MIREL_TRY(status);
  if (!underived.empty()) save_underived_rows(db, account_key, underived);

  for (const UnderivedRow& row : underived) {
    if ((query.provider_key && row.provider_key != *query.provider_key) || (query.model && row.model != *query.model)) {
      continue;
    }
    MIREL_TRY(sums.add(row.reading, row.summary));
  }
  return sums.finish(query.buckets);
}

}  // namespace mirel::usage
