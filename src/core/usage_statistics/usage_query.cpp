#include "core/usage_statistics/usage_query.h"

#include <endian.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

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

  static constexpr std::size_t kCounters = 18;
  static std::array<std::uint64_t*, kCounters> counters_of(UsageTotals& t) {
    return {&t.requests, &t.succeeded, &t.failed, &t.cancelled, &t.pending, &t.retries, &t.input_tokens,
            &t.output_tokens, &t.cache_read_tokens, &t.cache_write_tokens, &t.uncached_input_tokens,
            &t.input_known_requests, &t.output_known_requests, &t.cache_known_requests,
            &t.cache_write_known_requests, &t.cache_eligible_input_tokens, &t.priced_requests,
            &t.approximate_requests};
  }

  // Adds the sums of another set of records (one bucket's into the overall totals).
  Status merge(const Accumulator& other) {
    auto mine = counters_of(totals);
    auto theirs = counters_of(const_cast<UsageTotals&>(other.totals));
    for (std::size_t i = 0; i < kCounters; ++i) {
      if (!increase(*mine[i], *theirs[i])) return fail("Usage total exceeds supported precision");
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

  // The stored form of the sums (the cost text is not kept): the counters,
  // the cost in two words and whether there is one, little-endian.
  std::string encode() const {
    std::string blob;
    blob.reserve((kCounters + 3) * 8);
    const auto put = [&](std::uint64_t value) {
      value = htole64(value);
      blob.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    for (std::uint64_t* counter : counters_of(const_cast<UsageTotals&>(totals))) put(*counter);
    put(static_cast<std::uint64_t>(cost));
    put(static_cast<std::uint64_t>(cost >> 64));
    put(has_cost ? 1 : 0);
    return blob;
  }
  bool decode(std::string_view blob) {
    if (blob.size() != (kCounters + 3) * 8) return false;
    const auto get = [&](std::size_t index) {
      std::uint64_t value = 0;
      std::memcpy(&value, blob.data() + index * 8, sizeof value);
      return le64toh(value);
    };
    *this = Accumulator{};
    auto all = counters_of(totals);
    for (std::size_t i = 0; i < kCounters; ++i) *all[i] = get(i);
    cost = (static_cast<u128>(get(kCounters + 1)) << 64) | get(kCounters);
    has_cost = get(kCounters + 2) != 0;
    return true;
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
  std::string id, provider_key, model;
  std::uint64_t started_at_ms = 0;
  RecordReading reading = RecordReading::unreadable;
  RecordSummary summary;
};

Status execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

Status run_to_end(SqliteStatement& statement) {
  while (true) {
    auto row = statement.step();
    MIREL_TRY(row);
    if (!*row) return {};
  }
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
      auto record = json::decode_text<UsageRecord>(*text);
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

// The count of commits by other connections this connection has seen; equal
// values mean no other connection changed the store in between.
std::optional<std::int64_t> data_version(sqlite3* db) {
  auto statement = SqliteStatement::prepare(db, "PRAGMA data_version");
  if (!statement) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  return statement->integer(0);
}

// Writes the derived rows the query had to make itself, while no other connection has written
// since the read that derived them (`read_version`); otherwise, or on a failure, they are derived
// again by the next query.
void save_underived_rows(sqlite3* db, const std::string& account_key, const std::vector<UnderivedRow>& rows,
                         std::optional<std::int64_t> read_version) {
  Status saved = execute(db, "BEGIN IMMEDIATE");
  if (saved && (!read_version || data_version(db) != read_version)) {
    (void)execute(db, "ROLLBACK");
    return;
  }
  // Within this one transaction: prepared once, series numbers remembered.
  std::optional<UsageTotalsWriter> writer;
  if (saved) {
    auto prepared = UsageTotalsWriter::prepare(db, true);
    if (prepared) writer.emplace(std::move(prepared).value());
    else saved = prepared.failure();
  }
  for (const UnderivedRow& row : rows) {
    if (!saved) break;
    RequestRowKey key{row.id, account_key, row.provider_key, row.model, row.started_at_ms};
    // A column that holds no text is derived again next time.
    if (row.reading == RecordReading::not_text) continue;
    saved = writer->save(key, row.reading, row.summary);
  }
  writer.reset();
  if (saved) saved = execute(db, "COMMIT");
  if (!saved) {
    (void)execute(db, "ROLLBACK");
    write_diagnostic_log("warn", "Usage totals rows were not saved: " + saved.error().message);
  }
}

// ---- Period totals ------------------------------------------------------------------------------
//
// The sums of one series over one query bucket are kept in "usage_period_totals" once a query
// has read them from the summaries, with the number of request rows they cover. Triggers delete
// every kept period a changed request or summary row falls in, in the transaction of the change,
// so a kept period is always what the summaries give. Periods up to a month long are kept (the
// triggers look back that far); a query reads a kept period instead of its summaries.

constexpr std::uint64_t kMaxKeptPeriodMs = 33ULL * 86'400'000ULL;

// What the summaries of one series give for the buckets a query did not find kept.
struct SeriesRead {
  std::vector<Accumulator> own;            // per bucket: the summaries whose start time lies in it
  std::vector<std::uint64_t> requests;     // per bucket: request rows
  std::vector<std::uint64_t> summaries;    // per bucket: summary rows
  std::vector<bool> keepable;
};

struct SeriesName {
  std::uint64_t series = 0;
  std::string provider_key;
  std::string model;
};

class PeriodReader {
 public:
  static Result<PeriodReader> prepare(sqlite3* db) {
    auto kept = SqliteStatement::prepare(
        db, "SELECT start_ms,end_ms,requests,sums FROM usage_period_totals WHERE series=?1 AND start_ms>=?2 "
            "AND start_ms<?3");
    MIREL_TRY(kept);
    auto summaries = SqliteStatement::prepare(
        db, "SELECT started_at_ms,summary FROM usage_request_totals WHERE series=?1 AND started_at_ms>=?2 "
            "AND started_at_ms<?3");
    MIREL_TRY(summaries);
    auto requests = SqliteStatement::prepare(
        db, "SELECT started_at_ms FROM usage_requests WHERE account_key=?1 AND provider_key=?2 AND model=?3 "
            "AND started_at_ms>=?4 AND started_at_ms<?5");
    MIREL_TRY(requests);
    return PeriodReader(std::move(kept).value(), std::move(summaries).value(), std::move(requests).value());
  }

  // The kept periods of a series that start within the range, by start and end.
  using KeptPeriods = std::map<std::pair<std::uint64_t, std::uint64_t>, Accumulator>;
  Result<KeptPeriods> kept(std::uint64_t series, std::uint64_t start, std::uint64_t end) {
    KeptPeriods periods;
    kept_.reset();
    MIREL_TRY(kept_.bind(1, series));
    MIREL_TRY(kept_.bind(2, start));
    MIREL_TRY(kept_.bind(3, end));
    while (true) {
      auto row = kept_.step();
      MIREL_TRY(row);
      if (!*row) break;
      Accumulator sums;
      // A period this program cannot read is read from the summaries instead.
      if (kept_.column_type(3) != SQLITE_BLOB || !sums.decode(kept_.blob(3))) continue;
      periods[{static_cast<std::uint64_t>(kept_.integer(0)), static_cast<std::uint64_t>(kept_.integer(1))}] =
          std::move(sums);
    }
    kept_.reset();
    return periods;
  }

  // Reads a series' request rows and summaries of the `missed` buckets, in one pass over the
  // range they span; every summary read is added to `sums` (when given) by its own start time.
  Result<SeriesRead> read(const std::string& account_key, const SeriesName& name,
                          const std::vector<TimeBucket>& buckets, const std::vector<bool>& missed, QuerySums* sums) {
    const std::size_t count = buckets.size();
    SeriesRead read{std::vector<Accumulator>(count), std::vector<std::uint64_t>(count),
                    std::vector<std::uint64_t>(count), std::vector<bool>(count)};
    std::size_t first = 0;
    while (first < count && !missed[first]) ++first;
    if (first == count) return read;
    std::size_t last = count - 1;
    while (!missed[last]) --last;
    for (std::size_t i = first; i <= last; ++i) {
      read.keepable[i] = missed[i] && buckets[i].end_ms - buckets[i].start_ms <= kMaxKeptPeriodMs;
    }
    // The bucket of a column start time within [first, last].
    std::size_t at = first;
    const auto bucket_of = [&](std::uint64_t time) {
      while (at > first && time < buckets[at].start_ms) --at;
      while (at < last && time >= buckets[at].end_ms) ++at;
      return at;
    };

    requests_.reset();
    MIREL_TRY(requests_.bind(1, account_key));
    MIREL_TRY(requests_.bind(2, name.provider_key));
    MIREL_TRY(requests_.bind(3, name.model));
    MIREL_TRY(requests_.bind(4, buckets[first].start_ms));
    MIREL_TRY(requests_.bind(5, buckets[last].end_ms));
    while (true) {
      auto row = requests_.step();
      MIREL_TRY(row);
      if (!*row) break;
      ++read.requests[bucket_of(static_cast<std::uint64_t>(requests_.integer(0)))];
    }
    requests_.reset();

    summaries_.reset();
    MIREL_TRY(summaries_.bind(1, name.series));
    MIREL_TRY(summaries_.bind(2, buckets[first].start_ms));
    MIREL_TRY(summaries_.bind(3, buckets[last].end_ms));
    while (true) {
      auto row = summaries_.step();
      MIREL_TRY(row);
      if (!*row) break;
      std::size_t bucket = bucket_of(static_cast<std::uint64_t>(summaries_.integer(0)));
      if (!missed[bucket]) continue;
      ++read.summaries[bucket];
      RecordReading reading = RecordReading::unreadable;
      RecordSummary summary;
      if (summaries_.column_type(1) != SQLITE_BLOB || !decode_summary_blob(summaries_.blob(1), reading, summary)) {
        return fail("Invalid persisted usage record");
      }
      if (sums != nullptr) MIREL_TRY(sums->add(reading, summary));
      if (reading != RecordReading::readable || summary.started_at_ms < buckets[bucket].start_ms ||
          summary.started_at_ms >= buckets[bucket].end_ms || !read.own[bucket].add(summary).ok()) {
        read.keepable[bucket] = false;
      }
    }
    summaries_.reset();
    return read;
  }

 private:
  PeriodReader(SqliteStatement kept, SqliteStatement summaries, SqliteStatement requests)
      : kept_(std::move(kept)), summaries_(std::move(summaries)), requests_(std::move(requests)) {}
  SqliteStatement kept_;
  SqliteStatement summaries_;
  SqliteStatement requests_;
};

Result<std::vector<SeriesName>> account_series(sqlite3* db, const std::string& account_key, const UsageQuery& query) {
  auto statement =
      SqliteStatement::prepare(db, "SELECT series,provider_key,model FROM usage_request_series WHERE account_key=?1");
  MIREL_TRY(statement);
  MIREL_TRY(statement->bind(1, account_key));
  std::vector<SeriesName> names;
  while (true) {
    auto row = statement->step();
    MIREL_TRY(row);
    if (!*row) return names;
    auto provider_key = statement->text(1);
    MIREL_TRY(provider_key);
    auto model = statement->text(2);
    MIREL_TRY(model);
    if ((query.provider_key && *provider_key != *query.provider_key) || (query.model && *model != *query.model)) {
      continue;
    }
    names.push_back({static_cast<std::uint64_t>(statement->integer(0)), std::string(*provider_key), std::string(*model)});
  }
}

// A series and the buckets a query found not kept for it.
struct MissedPeriods {
  const SeriesName* name;
  std::vector<bool> missed;
};

// Keeps the periods a query read from the summaries. They are read again inside the write
// transaction, so what is kept is what the store holds when it is kept.
void keep_periods(sqlite3* db, const std::string& account_key, const UsageQuery& query,
                  const std::vector<MissedPeriods>& series) {
  Status kept = execute(db, "BEGIN IMMEDIATE");
  auto run = [&]() -> Status {
    auto reader = PeriodReader::prepare(db);
    MIREL_TRY(reader);
    auto insert = SqliteStatement::prepare(db, "INSERT OR REPLACE INTO usage_period_totals VALUES(?1,?2,?3,?4,?5)");
    MIREL_TRY(insert);
    for (const MissedPeriods& periods : series) {
      auto read = reader->read(account_key, *periods.name, query.buckets, periods.missed, nullptr);
      MIREL_TRY(read);
      for (std::size_t i = 0; i < query.buckets.size(); ++i) {
        if (!read->keepable[i] || read->requests[i] != read->summaries[i]) continue;
        insert->reset();
        MIREL_TRY(insert->bind(1, periods.name->series));
        MIREL_TRY(insert->bind(2, query.buckets[i].start_ms));
        MIREL_TRY(insert->bind(3, query.buckets[i].end_ms));
        MIREL_TRY(insert->bind(4, read->requests[i]));
        MIREL_TRY(insert->bind_blob(5, read->own[i].encode()));
        MIREL_TRY(run_to_end(*insert));
        insert->reset();
      }
    }
    return {};
  };
  if (kept) kept = run();
  if (kept) kept = execute(db, "COMMIT");
  if (!kept) {
    (void)execute(db, "ROLLBACK");
    write_diagnostic_log("warn", "Usage period totals were not kept: " + kept.error().message);
  }
}

// Answers the query from kept periods and summaries; false (and `sums` partly filled) when some
// request row in the range has no summary yet.
Result<bool> add_from_period_totals(sqlite3* db, const std::string& account_key, const UsageQuery& query,
                                    QuerySums& sums) {
  const std::uint64_t start = query.buckets.front().start_ms;
  const std::uint64_t end = query.buckets.back().end_ms;
  std::vector<SeriesName> names;
  std::vector<MissedPeriods> to_keep;
  MIREL_TRY(execute(db, "BEGIN"));
  auto read = [&]() -> Result<bool> {
    auto series = account_series(db, account_key, query);
    MIREL_TRY(series);
    names = std::move(series).value();
    auto reader = PeriodReader::prepare(db);
    MIREL_TRY(reader);
    for (const SeriesName& name : names) {
      auto kept = reader->kept(name.series, start, end);
      MIREL_TRY(kept);
      std::vector<bool> missed(query.buckets.size());
      bool any_missed = false;
      for (std::size_t i = 0; i < query.buckets.size(); ++i) {
        const TimeBucket& bucket = query.buckets[i];
        if (auto period = kept->find({bucket.start_ms, bucket.end_ms}); period != kept->end()) {
          MIREL_TRY(sums.per_bucket[i].merge(period->second));
        } else {
          missed[i] = true;
          any_missed = true;
        }
      }
      if (!any_missed) continue;
      auto from_summaries = reader->read(account_key, name, query.buckets, missed, &sums);
      MIREL_TRY(from_summaries);
      bool keep_any = false;
      for (std::size_t i = 0; i < query.buckets.size(); ++i) {
        if (!missed[i]) continue;
        if (from_summaries->requests[i] != from_summaries->summaries[i]) return false;
        keep_any = keep_any || from_summaries->keepable[i];
      }
      if (keep_any) to_keep.push_back({&name, std::move(missed)});
    }
    return true;
  };
  auto answered = read();
  (void)execute(db, "COMMIT");
  MIREL_TRY(answered);
  if (*answered && !to_keep.empty()) keep_periods(db, account_key, query, to_keep);
  return *answered;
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
  sqlite3* db = connection.handle();
  {
    QuerySums sums(query.buckets);
    auto kept = add_from_period_totals(db, account_key, query, sums);
    MIREL_TRY(kept);
    if (*kept) return sums.finish(query.buckets);
  }

  // Some request rows have no summary yet: derive them (and save them for the next query).
  QuerySums sums(query.buckets);
  // One read transaction: the count, the summaries and the missing rows see the same snapshot.
  MIREL_TRY(execute(db, "BEGIN"));
  std::vector<UnderivedRow> underived;
  std::optional<std::int64_t> read_version;
  auto read = [&]() -> Status {
    auto requests = count_requests(db, account_key, query);
    MIREL_TRY(requests);
    auto summaries = add_summaries(db, account_key, query, sums);
    MIREL_TRY(summaries);
    if (*summaries == *requests) return {};
    auto missing = underived_rows(db, account_key, query);
    MIREL_TRY(missing);
    underived = std::move(missing).value();
    read_version = data_version(db);
    return {};
  };
  Status status = read();
  (void)execute(db, "COMMIT");
  MIREL_TRY(status);
  if (!underived.empty()) save_underived_rows(db, account_key, underived, read_version);

  for (const UnderivedRow& row : underived) {
    if ((query.provider_key && row.provider_key != *query.provider_key) || (query.model && row.model != *query.model)) {
      continue;
    }
    MIREL_TRY(sums.add(row.reading, row.summary));
  }
  return sums.finish(query.buckets);
}

}  // namespace mirel::usage
