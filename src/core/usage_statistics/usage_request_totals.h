#pragma once
// The summable form of each stored usage record, kept in the store's own tables
// beside "usage_requests" so that a period query reads a small fixed-size summary
// per record instead of reading and decoding every record's JSON.
//
// The tables are derived data only: "usage_requests" stays as it is, with its
// columns, statements and record JSON. "usage_request_series" numbers each
// account, provider key and model; "usage_request_totals" holds per request its
// series, start time column and id (never changed once stored) and the summary.
// Triggers drop the derived row whenever its request row changes or goes, so a
// program that writes only "usage_requests" leaves derived rows missing, never
// wrong; a query notices a missing row by counting and derives it from the record
// JSON (see usage_query.cpp).

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/result.h"
#include "core/usage_statistics/sqlite_statement.h"
#include "core/usage_statistics/usage_store.h"

namespace mirel::usage {

// Appended to the store's schema batch; idempotent like the rest of it.
extern const char* const kUsageRequestTotalsSchema;

enum class UsageStatusKind : std::uint8_t { pending = 0, succeeded = 1, cancelled = 2, failed = 3 };

// What the totals need of one stored record.
struct RecordSummary {
  std::uint64_t started_at_ms = 0;  // the value inside the record, which picks the bucket
  UsageStatusKind status = UsageStatusKind::failed;
  bool retry = false;
  bool approximate = false;
  UsageCounts counts;
  std::optional<std::uint64_t> cost_nanos;
};

RecordSummary summarize_usage_record(const UsageRecord& record);

// The columns of the request row that the filters compare.
struct RequestRowKey {
  std::string_view id;
  std::string_view account_key;
  std::string_view provider_key;
  std::string_view model;
  std::uint64_t started_at_ms = 0;
};

// How a stored record_json read: a summary, an unreadable record, or a column that holds no text.
enum class RecordReading : std::uint8_t { unreadable = 0, readable = 1, not_text = 2 };

// The summary column: nine unsigned 64-bit little-endian words.
std::string encode_summary_blob(RecordReading reading, const RecordSummary& summary);
// False when the blob is not one this program wrote.
bool decode_summary_blob(std::string_view blob, RecordReading& reading, RecordSummary& summary);

// Writes (or replaces) derived rows with statements prepared once. With
// `remember_series`, the series numbers it looked up are kept for its
// lifetime: only for a writer that lives within one transaction (a rolled
// back transaction may take a new number back).
class UsageTotalsWriter {
 public:
  static Result<UsageTotalsWriter> prepare(sqlite3* db, bool remember_series);
  Status save(const RequestRowKey& key, RecordReading reading, const RecordSummary& summary);

 private:
  UsageTotalsWriter(SqliteStatement series, SqliteStatement insert, bool remember_series);
  Result<std::uint64_t> series_number(const RequestRowKey& key);

  SqliteStatement series_;
  SqliteStatement insert_;
  bool remember_series_;
  std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t, std::less<>> numbers_;
};


}  // namespace mirel::usage
