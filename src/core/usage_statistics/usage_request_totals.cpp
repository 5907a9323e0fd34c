#include "core/usage_statistics/usage_request_totals.h"

#include <endian.h>

#include <cstring>

#include "core/usage_statistics/sqlite_statement.h"

namespace mirel::usage {
namespace {

constexpr std::size_t kWords = 9;

void put_word(std::string& out, std::uint64_t value) {
  value = htole64(value);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint64_t get_word(std::string_view blob, std::size_t index) {
  std::uint64_t value = 0;
  std::memcpy(&value, blob.data() + index * 8, sizeof value);
  return le64toh(value);
}

// Word 0: bits 0-7 the reading, 8-15 the status, then one flag each.
enum Flag : std::uint64_t {
  kRetry = 1ULL << 16,
  kApproximate = 1ULL << 17,
  kInput = 1ULL << 18,
  kOutput = 1ULL << 19,
  kUncached = 1ULL << 20,
  kCacheRead = 1ULL << 21,
  kCacheWrite = 1ULL << 22,
  kCost = 1ULL << 23,
};

}  // namespace

// A trigger dropping the kept periods of the request row `row` ("new" or "old") falls in.
#define MIREL_DROP_PERIODS(name, event, row)                                                            \
  "CREATE TRIGGER IF NOT EXISTS " name " " event " BEGIN\n"                                             \
  "DELETE FROM usage_period_totals WHERE series=(SELECT series FROM usage_request_series "              \
  "WHERE account_key=" row ".account_key AND provider_key=" row ".provider_key AND model=" row ".model) " \
  "AND start_ms<=" row ".started_at_ms AND start_ms>" row ".started_at_ms-2851200000 "                  \
  "AND end_ms>" row ".started_at_ms; END;\n"
// The same for a summary row, which names its series.
#define MIREL_DROP_SERIES_PERIODS(name, event, row)                                        \
  "CREATE TRIGGER IF NOT EXISTS " name " " event " BEGIN\n"                                \
  "DELETE FROM usage_period_totals WHERE series=" row ".series AND start_ms<=" row         \
  ".started_at_ms AND start_ms>" row ".started_at_ms-2851200000 AND end_ms>" row         \
  ".started_at_ms; END;\n"

const char* const kUsageRequestTotalsSchema =
    "CREATE TABLE IF NOT EXISTS usage_request_series (series INTEGER PRIMARY KEY,\n"
    "account_key TEXT NOT NULL, provider_key TEXT NOT NULL, model TEXT NOT NULL,\n"
    "UNIQUE(account_key, provider_key, model));\n"
    "CREATE TABLE IF NOT EXISTS usage_request_totals (series INTEGER NOT NULL, started_at_ms INTEGER NOT NULL,\n"
    "id TEXT NOT NULL, summary BLOB NOT NULL, PRIMARY KEY(series, started_at_ms, id)) WITHOUT ROWID;\n"
    "CREATE TRIGGER IF NOT EXISTS usage_request_totals_changed AFTER UPDATE ON usage_requests BEGIN\n"
    "DELETE FROM usage_request_totals WHERE series=(SELECT series FROM usage_request_series "
    "WHERE account_key=old.account_key AND provider_key=old.provider_key AND model=old.model) "
    "AND started_at_ms=old.started_at_ms AND id=old.id; END;\n"
    "CREATE TRIGGER IF NOT EXISTS usage_request_totals_deleted AFTER DELETE ON usage_requests BEGIN\n"
    "DELETE FROM usage_request_totals WHERE series=(SELECT series FROM usage_request_series "
    "WHERE account_key=old.account_key AND provider_key=old.provider_key AND model=old.model) "
    "AND started_at_ms=old.started_at_ms AND id=old.id; END;\n"
    // Every request row has its series, whoever writes it.
    "CREATE TRIGGER IF NOT EXISTS usage_request_series_kept AFTER INSERT ON usage_requests BEGIN\n"
    "INSERT INTO usage_request_series(account_key,provider_key,model) SELECT new.account_key,new.provider_key,"
    "new.model WHERE NOT EXISTS(SELECT 1 FROM usage_request_series WHERE account_key=new.account_key "
    "AND provider_key=new.provider_key AND model=new.model); END;\n"
    // Kept period sums (see usage_query.cpp) and the triggers that drop every kept period a
    // changed row falls in; kept periods are at most 33 days long.
    "CREATE TABLE IF NOT EXISTS usage_period_totals (series INTEGER NOT NULL, start_ms INTEGER NOT NULL,\n"
    "end_ms INTEGER NOT NULL, requests INTEGER NOT NULL, sums BLOB NOT NULL,\n"
    "PRIMARY KEY(series, start_ms, end_ms)) WITHOUT ROWID;\n"
    MIREL_DROP_PERIODS("usage_period_totals_request_added", "AFTER INSERT ON usage_requests", "new")
    MIREL_DROP_PERIODS("usage_period_totals_request_removed", "AFTER DELETE ON usage_requests", "old")
    MIREL_DROP_PERIODS("usage_period_totals_request_changed", "AFTER UPDATE ON usage_requests", "old")
    MIREL_DROP_PERIODS("usage_period_totals_request_changed_to", "AFTER UPDATE ON usage_requests", "new")
    MIREL_DROP_SERIES_PERIODS("usage_period_totals_summary_added", "AFTER INSERT ON usage_request_totals", "new")
    MIREL_DROP_SERIES_PERIODS("usage_period_totals_summary_removed", "AFTER DELETE ON usage_request_totals", "old");

#undef MIREL_DROP_PERIODS
#undef MIREL_DROP_SERIES_PERIODS

std::string encode_summary_blob(RecordReading reading, const RecordSummary& summary) {
  const UsageCounts& counts = summary.counts;
  std::uint64_t flags = static_cast<std::uint64_t>(reading) | (static_cast<std::uint64_t>(summary.status) << 8);
  if (summary.retry) flags |= kRetry;
  if (summary.approximate) flags |= kApproximate;
  if (counts.input_tokens) flags |= kInput;
  if (counts.output_tokens) flags |= kOutput;
  if (counts.uncached_input_tokens) flags |= kUncached;
  if (counts.cache_read_tokens) flags |= kCacheRead;
  if (counts.cache_write_tokens) flags |= kCacheWrite;
  if (summary.cost_nanos) flags |= kCost;
  std::string blob;
  blob.reserve(kWords * 8);
  for (std::uint64_t word : {flags, summary.started_at_ms, counts.input_tokens.value_or(0),
                             counts.output_tokens.value_or(0), counts.uncached_input_tokens.value_or(0),
                             counts.cache_read_tokens.value_or(0), counts.cache_write_tokens.value_or(0),
                             summary.cost_nanos.value_or(0), std::uint64_t{0}}) {
    put_word(blob, word);
  }
  return blob;
}

bool decode_summary_blob(std::string_view blob, RecordReading& reading, RecordSummary& summary) {
  if (blob.size() != kWords * 8) return false;
  std::uint64_t flags = get_word(blob, 0);
  if ((flags & 0xFF) > 2 || ((flags >> 8) & 0xFF) > 3) return false;
  reading = static_cast<RecordReading>(flags & 0xFF);
  summary = RecordSummary{};
  summary.status = static_cast<UsageStatusKind>((flags >> 8) & 0xFF);
  summary.retry = (flags & kRetry) != 0;
  summary.approximate = (flags & kApproximate) != 0;
  summary.started_at_ms = get_word(blob, 1);
  auto optional_word = [&](Flag flag, std::size_t index) {
    return (flags & flag) != 0 ? std::optional(get_word(blob, index)) : std::nullopt;
  };
  summary.counts.input_tokens = optional_word(kInput, 2);
  summary.counts.output_tokens = optional_word(kOutput, 3);
  summary.counts.uncached_input_tokens = optional_word(kUncached, 4);
  summary.counts.cache_read_tokens = optional_word(kCacheRead, 5);
  summary.counts.cache_write_tokens = optional_word(kCacheWrite, 6);
  summary.cost_nanos = optional_word(kCost, 7);
  return true;
}

RecordSummary summarize_usage_record(const UsageRecord& record) {
  RecordSummary summary;
  summary.started_at_ms = record.started_at_ms;
  if (record.status == "pending") summary.status = UsageStatusKind::pending;
  else if (record.status == "succeeded") summary.status = UsageStatusKind::succeeded;
  else if (record.status == "cancelled") summary.status = UsageStatusKind::cancelled;
  summary.retry = record.attempt > 1;
  summary.approximate = record.price && (record.price->price.tiered || record.price->price.extended_pricing);
  summary.counts = record.counts;
  summary.cost_nanos = record.cost_nanos;
  return summary;
}

Result<UsageTotalsWriter> UsageTotalsWriter::prepare(sqlite3* db, bool remember_series) {
  auto series = SqliteStatement::prepare(
      db, "INSERT INTO usage_request_series(account_key,provider_key,model) VALUES(?1,?2,?3) "
          "ON CONFLICT DO UPDATE SET model=excluded.model RETURNING series");
  MIREL_TRY(series);
  auto insert = SqliteStatement::prepare(db, "INSERT OR REPLACE INTO usage_request_totals SELECT ?1,?2,?3,?4");
  MIREL_TRY(insert);
  return UsageTotalsWriter(std::move(series).value(), std::move(insert).value(), remember_series);
}

UsageTotalsWriter::UsageTotalsWriter(SqliteStatement series, SqliteStatement insert, bool remember_series)
    : series_(std::move(series)), insert_(std::move(insert)), remember_series_(remember_series) {}

Result<std::uint64_t> UsageTotalsWriter::series_number(const RequestRowKey& key) {
  auto name = std::make_tuple(std::string(key.account_key), std::string(key.provider_key), std::string(key.model));
  if (remember_series_) {
    if (auto known = numbers_.find(name); known != numbers_.end()) return known->second;
  }
  series_.reset();
  MIREL_TRY(series_.bind(1, key.account_key));
  MIREL_TRY(series_.bind(2, key.provider_key));
  MIREL_TRY(series_.bind(3, key.model));
  auto row = series_.step();
  MIREL_TRY(row);
  if (!*row) return fail("usage series was not numbered");
  auto number = static_cast<std::uint64_t>(series_.integer(0));
  while (true) {
    auto more = series_.step();
    MIREL_TRY(more);
    if (!*more) break;
  }
  series_.reset();
  if (remember_series_) numbers_.emplace(std::move(name), number);
  return number;
}

Status UsageTotalsWriter::save(const RequestRowKey& key, RecordReading reading, const RecordSummary& summary) {
  auto number = series_number(key);
  MIREL_TRY(number);
  SqliteStatement& statement = insert_;
  statement.reset();
  MIREL_TRY(statement.bind(1, *number));
  MIREL_TRY(statement.bind(2, key.started_at_ms));
  MIREL_TRY(statement.bind(3, key.id));
  MIREL_TRY(statement.bind_blob(4, encode_summary_blob(reading, summary)));
  while (true) {
    auto step = statement.step();
    MIREL_TRY(step);
    if (!*step) break;
  }
  statement.reset();
  return {};
}

}  // namespace mirel::usage
