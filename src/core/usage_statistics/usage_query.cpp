#include "core/usage_statistics/usage_query.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/usage_statistics/sqlite_statement.h"

namespace mirel::usage {
namespace {

constexpr std::uint64_t kMaxExactInteger = 9'007'199'254'740'991ULL;
using u128 = unsigned __int128;

enum class StatusKind : std::uint8_t { pending, succeeded, cancelled, failed };

// What the totals need of one stored record.
struct RecordSummary {
  std::uint64_t started_at_ms = 0;  // the value inside the record, which picks the bucket
  StatusKind status = StatusKind::failed;
  bool retry = false;
  bool approximate = false;
  UsageCounts counts;
  std::optional<std::uint64_t> cost_nanos;
};

RecordSummary summarize(const UsageRecord& record) {
  RecordSummary summary;
  summary.started_at_ms = record.started_at_ms;
  if (record.status == "pending") summary.status = StatusKind::pending;
  else if (record.status == "succeeded") summary.status = StatusKind::succeeded;
  else if (record.status == "cancelled") summary.status = StatusKind::cancelled;
  summary.retry = record.attempt > 1;
  summary.approximate = record.price && (record.price->price.tiered || record.price->price.extended_pricing);
  summary.counts = record.counts;
  summary.cost_nanos = record.cost_nanos;
  return summary;
}

Status increase(std::uint64_t& counter, std::uint64_t amount) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(counter, amount, &sum) || sum > kMaxExactInteger) {
    return fail("Usage total exceeds supported precision");
  }
  counter = sum;
  return {};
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
    MIREL_TRY(increase(totals.requests, 1));
    switch (record.status) {
      case StatusKind::pending: MIREL_TRY(increase(totals.pending, 1)); break;
      case StatusKind::succeeded: MIREL_TRY(increase(totals.succeeded, 1)); break;
      case StatusKind::cancelled: MIREL_TRY(increase(totals.cancelled, 1)); break;
      case StatusKind::failed: MIREL_TRY(increase(totals.failed, 1)); break;
    }
    if (record.retry) MIREL_TRY(increase(totals.retries, 1));
    const UsageCounts& counts = record.counts;
    if (counts.input_tokens) {
      MIREL_TRY(increase(totals.input_tokens, *counts.input_tokens));
      MIREL_TRY(increase(totals.input_known_requests, 1));
    }
    if (counts.output_tokens) {
      MIREL_TRY(increase(totals.output_tokens, *counts.output_tokens));
      MIREL_TRY(increase(totals.output_known_requests, 1));
    }
    if (counts.uncached_input_tokens) MIREL_TRY(increase(totals.uncached_input_tokens, *counts.uncached_input_tokens));
    if (counts.cache_write_tokens) {
      MIREL_TRY(increase(totals.cache_write_tokens, *counts.cache_write_tokens));
      MIREL_TRY(increase(totals.cache_write_known_requests, 1));
    }
    if (counts.input_tokens && counts.cache_read_tokens && *counts.cache_read_tokens <= *counts.input_tokens) {
      MIREL_TRY(increase(totals.cache_read_tokens, *counts.cache_read_tokens));
      MIREL_TRY(increase(totals.cache_eligible_input_tokens, *counts.input_tokens));
      MIREL_TRY(increase(totals.cache_known_requests, 1));
    }
    if (!record.cost_nanos) return {};
    MIREL_TRY(increase(totals.priced_requests, 1));
    if (cost > ~u128{0} - *record.cost_nanos) return fail("Cost total overflow");
    cost += *record.cost_nanos;
    has_cost = true;
    if (record.approximate) MIREL_TRY(increase(totals.approximate_requests, 1));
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

// ---- The row cache ----------------------------------------------------------------------------
//
// Reading and decoding every stored record on every query costs about 6 µs a row, far too much
// for a year of usage. A row changes only while its status is "pending" (the store completes a
// pending row once and never touches it again) and rows are never deleted, so rowids only grow.
// The process therefore keeps, per database file, the summary of every row it has read: a query
// first reads the rows above the highest rowid seen and re-reads the rows that were pending, then
// sums the summaries in memory. Another process's writes are picked up the same way.

struct CachedRow {
  std::int64_t rowid = 0;
  std::uint32_t account = 0;  // interned column values, which the filters compare
  std::uint32_t provider = 0;
  std::uint32_t model = 0;
  bool column_pending = false;
  std::uint64_t column_started_at_ms = 0;  // the column, which selects the range
  std::optional<std::string> error;  // the row does not read: every query over it fails
  RecordSummary summary;
};

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct DatabaseCache {
  FileIdentity identity;
  std::int64_t high_rowid = 0;
  std::vector<CachedRow> rows;  // ascending rowid
  std::unordered_map<std::string, std::uint32_t> interned;
  std::vector<std::int64_t> pending_rowids;

  std::uint32_t intern(std::string_view text) {
    auto [it, added] = interned.try_emplace(std::string(text), static_cast<std::uint32_t>(interned.size()));
    (void)added;
    return it->second;
  }
  std::optional<std::uint32_t> find(const std::string& text) const {
    auto it = interned.find(text);
    return it == interned.end() ? std::nullopt : std::optional(it->second);
  }
};

struct RowCacheRegistry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<DatabaseCache>> by_path;
};

RowCacheRegistry& row_caches() {
  static RowCacheRegistry registry;
  return registry;
}

std::optional<FileIdentity> database_identity(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  struct stat info {};
  if (file == nullptr || ::stat(file, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

struct FetchedRow {
  std::int64_t rowid = 0;
  std::string account, provider, model;
  bool column_pending = false;
  std::uint64_t column_started_at_ms = 0;
  std::optional<std::string> error;
  RecordSummary summary;
};

constexpr const char* kRowColumns =
    "SELECT rowid,account_key,provider_key,model,started_at_ms,status,record_json FROM usage_requests ";

Result<FetchedRow> fetch_row(const SqliteStatement& statement) {
  FetchedRow row;
  row.rowid = statement.integer(0);
  auto account = statement.text(1);
  auto provider = statement.text(2);
  auto model = statement.text(3);
  if (!account || !provider || !model) return fail(sqlite3_errstr(SQLITE_MISMATCH));
  row.account = std::string(*account);
  row.provider = std::string(*provider);
  row.model = std::string(*model);
  row.column_started_at_ms = static_cast<std::uint64_t>(statement.integer(4));
  auto status = statement.text(5);
  row.column_pending = status.ok() && *status == "pending";
  auto text = statement.text(6);
  if (!text) {
    row.error = text.error().message;
    return row;
  }
  auto record = json::decode_text<UsageRecord>(*text);
  if (!record) {
    row.error = "Invalid persisted usage record";
    return row;
  }
  row.summary = summarize(*record);
  return row;
}

Result<std::vector<FetchedRow>> fetch_rows(const UsageConnection& connection, std::int64_t above,
                                           const std::vector<std::int64_t>& pending) {
  std::vector<FetchedRow> rows;
  auto read_all = [&](SqliteStatement& statement) -> Status {
    while (true) {
      auto step = statement.step();
      MIREL_TRY(step);
      if (!*step) return {};
      auto row = fetch_row(statement);
      MIREL_TRY(row);
      rows.push_back(std::move(row).value());
    }
  };
  if (!pending.empty()) {
    auto again = SqliteStatement::prepare(connection.handle(), std::string(kRowColumns) + "WHERE rowid=?1");
    MIREL_TRY(again);
    for (std::int64_t rowid : pending) {
      again->reset();
      MIREL_TRY(again->bind(1, static_cast<std::uint64_t>(rowid)));
      MIREL_TRY(read_all(*again));
    }
  }
  auto fresh = SqliteStatement::prepare(connection.handle(), std::string(kRowColumns) + "WHERE rowid>?1 ORDER BY rowid");
  MIREL_TRY(fresh);
  MIREL_TRY(fresh->bind(1, static_cast<std::uint64_t>(above)));
  MIREL_TRY(read_all(*fresh));
  return rows;
}

// Brings the cache of this connection's database up to date and returns it; the caller sums
// under the registry lock, which is never held while the database is read.
Result<std::shared_ptr<DatabaseCache>> refreshed_cache(const UsageConnection& connection) {
  const char* file = sqlite3_db_filename(connection.handle(), "main");
  std::string key = file != nullptr ? file : "";
  auto identity = database_identity(connection.handle());
  RowCacheRegistry& registry = row_caches();
  std::shared_ptr<DatabaseCache> cache;
  std::int64_t above = 0;
  std::vector<std::int64_t> pending;
  {
    std::lock_guard lock(registry.mutex);
    auto& slot = registry.by_path[key];
    if (!slot || !identity || !(slot->identity == *identity)) {
      slot = std::make_shared<DatabaseCache>();
      if (identity) slot->identity = *identity;
    }
    cache = slot;
    above = cache->high_rowid;
    pending = cache->pending_rowids;
  }
  auto rows = fetch_rows(connection, above, pending);
  MIREL_TRY(rows);
  std::lock_guard lock(registry.mutex);
  for (FetchedRow& fetched : *rows) {
    auto slot = std::lower_bound(cache->rows.begin(), cache->rows.end(), fetched.rowid,
                                 [](const CachedRow& row, std::int64_t rowid) { return row.rowid < rowid; });
    if (slot == cache->rows.end() || slot->rowid != fetched.rowid) {
      slot = cache->rows.insert(slot, CachedRow{});
      slot->rowid = fetched.rowid;
    }
    CachedRow& row = *slot;
    row.account = cache->intern(fetched.account);
    row.provider = cache->intern(fetched.provider);
    row.model = cache->intern(fetched.model);
    row.column_pending = fetched.column_pending;
    row.column_started_at_ms = fetched.column_started_at_ms;
    row.error = std::move(fetched.error);
    row.summary = fetched.summary;
    cache->high_rowid = std::max(cache->high_rowid, fetched.rowid);
  }
  cache->pending_rowids.clear();
  for (const CachedRow& row : cache->rows) {
    if (row.column_pending) cache->pending_rowids.push_back(row.rowid);
  }
  return cache;
}

}  // namespace

void forget_usage_query_cache() {
  std::lock_guard lock(row_caches().mutex);
  row_caches().by_path.clear();
}

Status add_usage_record_to_totals(UsageTotals& totals, const UsageRecord& record) {
  Accumulator accumulator;
  accumulator.totals = totals;
  for (char c : totals.cost_nanos) {
    auto digit = static_cast<u128>(c - '0');
    if (c < '0' || c > '9' || accumulator.cost > (~u128{0} - digit) / 10) return fail("Cost total overflow");
    accumulator.cost = accumulator.cost * 10 + digit;
    accumulator.has_cost = true;
  }
  MIREL_TRY(accumulator.add(summarize(record)));
  totals = accumulator.finish();
  return {};
}

Result<UsageQueryResult> query_usage_statistics(const UsageConnection& connection, const std::string& account_key,
                                                const UsageQuery& query) {
  MIREL_TRY(validate_buckets(query.buckets));
  auto cache = refreshed_cache(connection);
  MIREL_TRY(cache);

  std::vector<std::uint64_t> ends;
  ends.reserve(query.buckets.size());
  for (const TimeBucket& bucket : query.buckets) ends.push_back(bucket.end_ms);
  std::vector<Accumulator> per_bucket(query.buckets.size());
  Accumulator overall;
  const std::uint64_t range_start = query.buckets.front().start_ms;
  const std::uint64_t range_end = query.buckets.back().end_ms;
  {
    std::lock_guard lock(row_caches().mutex);
    const DatabaseCache& rows = **cache;
    auto account = rows.find(account_key);
    std::optional<std::uint32_t> provider = query.provider_key ? rows.find(*query.provider_key) : std::nullopt;
    std::optional<std::uint32_t> model = query.model ? rows.find(*query.model) : std::nullopt;
    bool filter_misses = !account || (query.provider_key && !provider) || (query.model && !model);
    for (const CachedRow& row : rows.rows) {
      if (filter_misses) break;
      if (row.account != *account || row.column_started_at_ms < range_start || row.column_started_at_ms >= range_end ||
          (provider && row.provider != *provider) || (model && row.model != *model)) {
        continue;
      }
      if (row.error) return fail(*row.error);
      auto bucket = std::upper_bound(ends.begin(), ends.end(), row.summary.started_at_ms);
      if (bucket == ends.end()) continue;
      MIREL_TRY(per_bucket[static_cast<std::size_t>(bucket - ends.begin())].add(row.summary));
      MIREL_TRY(overall.add(row.summary));
    }
  }
  UsageQueryResult result;
  result.totals = overall.finish();
  for (std::size_t i = 0; i < query.buckets.size(); ++i) {
    result.buckets.push_back({query.buckets[i], per_bucket[i].finish()});
  }
  return result;
}

}  // namespace mirel::usage
