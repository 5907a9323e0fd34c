#include "core/usage_statistics/usage_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/agent_home.h"
#include "core/usage_statistics/sqlite_statement.h"
#include "core/usage_statistics/usage_request_totals.h"
#include "platform/system_error.h"

namespace mirel::usage {
namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;\n"
    "CREATE TABLE IF NOT EXISTS usage_requests (\n"
    "id TEXT PRIMARY KEY, account_key TEXT NOT NULL, provider_key TEXT NOT NULL,\n"
    "provider_label TEXT NOT NULL, model TEXT NOT NULL, started_at_ms INTEGER NOT NULL,\n"
    "status TEXT NOT NULL, record_json TEXT NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS usage_account_time ON usage_requests(account_key, started_at_ms);\n"
    "CREATE INDEX IF NOT EXISTS usage_account_model ON usage_requests(account_key, provider_key, model, "
    "started_at_ms);\n"
    "CREATE TABLE IF NOT EXISTS usage_price_mappings (account_key TEXT NOT NULL, provider_key TEXT NOT NULL,\n"
    "model TEXT NOT NULL, selection_json TEXT NOT NULL, PRIMARY KEY(account_key, provider_key, model));\n";

constexpr const char* kInsertRecord =
    "INSERT INTO usage_requests VALUES(?1,?2,?3,?4,?5,?6,?7,?8) "
    "ON CONFLICT(id) DO UPDATE SET status=excluded.status,record_json=excluded.record_json "
    "WHERE usage_requests.account_key=excluded.account_key AND usage_requests.provider_key=excluded.provider_key "
    "AND usage_requests.model=excluded.model AND usage_requests.started_at_ms=excluded.started_at_ms "
    "AND usage_requests.status='pending'";

// Inspects an entry without following links: a link is refused, a failed
// inspection is the OS error (or, for the file itself, ignored by the caller).
Result<bool> is_symbolic_link(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(platform::last_system_error_text());
  return S_ISLNK(info.st_mode);
}

Status run_to_end(SqliteStatement& statement) {
  while (true) {
    auto row = statement.step();
    MIREL_TRY(row);
    if (!*row) return {};
  }
}

Status execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

}  // namespace

struct UsageConnection::Statements {
  SqliteStatement insert_record;
  // Series numbers are not remembered: a store may be rolled back.
  UsageTotalsWriter totals;
};

namespace {

// The request row and its derived totals row change together or not at all.
Status store_record_rows(const UsageConnection& connection, const UsageRecord& record) {
  sqlite3* db = connection.handle();
  std::string json_text = json::encode_compact(record);
  auto statements = connection.statements();
  MIREL_TRY(statements);
  SqliteStatement* statement = &(*statements)->insert_record;
  statement->reset();
  MIREL_TRY(statement->bind(1, record.id));
  MIREL_TRY(statement->bind(2, record.account_key));
  MIREL_TRY(statement->bind(3, record.provider_key));
  MIREL_TRY(statement->bind(4, record.provider_label));
  MIREL_TRY(statement->bind(5, record.model));
  MIREL_TRY(statement->bind(6, record.started_at_ms));
  MIREL_TRY(statement->bind(7, record.status));
  MIREL_TRY(statement->bind(8, json_text));
  MIREL_TRY(run_to_end(*statement));
  statement->reset();
  // No change: the stored row is final or belongs to another request, and keeps its totals.
  if (sqlite3_changes(db) == 0) return {};
  RequestRowKey key{record.id, record.account_key, record.provider_key, record.model, record.started_at_ms};
  return (*statements)->totals.save(key, RecordReading::readable, summarize_usage_record(record));
}

}  // namespace

UsageConnection::UsageConnection(sqlite3* db) : db_(db) {}
UsageConnection::UsageConnection(UsageConnection&& other) noexcept
    : db_(other.db_), statements_(std::move(other.statements_)) {
  other.db_ = nullptr;
}
UsageConnection& UsageConnection::operator=(UsageConnection&& other) noexcept {
  if (this != &other) {
    statements_.reset();
    sqlite3_close_v2(db_);
    db_ = other.db_;
    statements_ = std::move(other.statements_);
    other.db_ = nullptr;
  }
  return *this;
}
UsageConnection::~UsageConnection() {
  statements_.reset();  // finalized before the connection closes
  sqlite3_close_v2(db_);
}

Result<UsageConnection::Statements*> UsageConnection::statements() const {
  if (!statements_) {
    auto insert = SqliteStatement::prepare(db_, kInsertRecord);
    MIREL_TRY(insert);
    auto totals = UsageTotalsWriter::prepare(db_, false);
    MIREL_TRY(totals);
    statements_.reset(new Statements{std::move(insert).value(), std::move(totals).value()});
  }
  return statements_.get();
}

Result<UsageConnection> open_usage_statistics_store(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return fail("Invalid usage storage path");
  if (Status created = create_private_folders(folder); !created) return created.failure();
  if (auto link = is_symbolic_link(path); link.ok() && *link) {
    return fail("Usage storage must not be a symbolic link");
  }
  auto folder_link = is_symbolic_link(folder);
  MIREL_TRY(folder_link);
  if (*folder_link) return fail("Usage storage must not be a symbolic link");

  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
  UsageConnection connection(db);
  if (code != SQLITE_OK) {
    return fail(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  }
  sqlite3_busy_timeout(db, 3000);
  // A store from before every request row had its series gets them once, after the
  // trigger that numbers new rows exists.
  bool series_kept = false;
  {
    auto known = SqliteStatement::prepare(
        db, "SELECT 1 FROM sqlite_master WHERE type='trigger' AND name='usage_request_series_kept'");
    MIREL_TRY(known);
    auto row = known->step();
    MIREL_TRY(row);
    series_kept = *row;
  }
  char* message = nullptr;
  std::string schema = std::string(kSchema) + kUsageRequestTotalsSchema;
  if (!series_kept) {
    schema += "INSERT INTO usage_request_series(account_key,provider_key,model) "
              "SELECT DISTINCT account_key,provider_key,model FROM usage_requests r WHERE NOT EXISTS("
              "SELECT 1 FROM usage_request_series s WHERE s.account_key=r.account_key "
              "AND s.provider_key=r.provider_key AND s.model=r.model);";
  }
  if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return fail(text);
  }
  return connection;
}

Status store_usage_record(const UsageConnection& connection, const UsageRecord& record) {
  if (record.id.empty() || record.account_key.empty() || record.started_at_ms > kMaxUsageTimeMs) {
    return fail("Invalid usage record identity");
  }
  sqlite3* db = connection.handle();
  // A savepoint rather than BEGIN, so a caller's own transaction may hold many stores.
  MIREL_TRY(execute(db, "SAVEPOINT usage_store_record"));
  Status stored = store_record_rows(connection, record);
  if (!stored.ok()) {
    (void)execute(db, "ROLLBACK TO usage_store_record");
    (void)execute(db, "RELEASE usage_store_record");
    return stored;
  }
  return execute(db, "RELEASE usage_store_record");
}

Status save_usage_price_mapping(const UsageConnection& connection, const std::string& account_key,
                                const std::string& provider_key, const std::string& model,
                                const PriceSelection& selection) {
  auto known = SqliteStatement::prepare(
      connection.handle(),
      "SELECT 1 FROM usage_requests WHERE account_key=?1 AND provider_key=?2 AND model=?3 LIMIT 1");
  MIREL_TRY(known);
  MIREL_TRY(known->bind(1, account_key));
  MIREL_TRY(known->bind(2, provider_key));
  MIREL_TRY(known->bind(3, model));
  auto row = known->step();
  MIREL_TRY(row);
  if (!*row) return fail("Unknown model usage identity");

  std::string json_text = json::encode_compact(selection);
  auto insert = SqliteStatement::prepare(
      connection.handle(),
      "INSERT INTO usage_price_mappings VALUES(?1,?2,?3,?4) ON CONFLICT(account_key,provider_key,model) "
      "DO UPDATE SET selection_json=excluded.selection_json");
  MIREL_TRY(insert);
  MIREL_TRY(insert->bind(1, account_key));
  MIREL_TRY(insert->bind(2, provider_key));
  MIREL_TRY(insert->bind(3, model));
  MIREL_TRY(insert->bind(4, json_text));
  return run_to_end(*insert);
}

Result<std::vector<UsagePriceMapping>> load_usage_price_mappings(const UsageConnection& connection,
                                                                 const std::string& account_key) {
  auto statement = SqliteStatement::prepare(
      connection.handle(), "SELECT provider_key,model,selection_json FROM usage_price_mappings WHERE account_key=?1");
  MIREL_TRY(statement);
  MIREL_TRY(statement->bind(1, account_key));
  std::vector<UsagePriceMapping> mappings;
  while (true) {
    auto row = statement->step();
    MIREL_TRY(row);
    if (!*row) break;
    auto provider_key = statement->text(0);
    MIREL_TRY(provider_key);
    auto model = statement->text(1);
    MIREL_TRY(model);
    auto selection_json = statement->text(2);
    MIREL_TRY(selection_json);
    auto selection = json::decode_text<PriceSelection>(*selection_json);
    if (!selection.ok()) return fail("Invalid price mapping");
    mappings.push_back({std::string(*provider_key), std::string(*model), std::move(selection).value()});
  }
  return mappings;
}

Result<std::optional<std::uint64_t>> usage_first_record_at(const UsageConnection& connection,
                                                           const std::string& account_key) {
  auto statement =
      SqliteStatement::prepare(connection.handle(), "SELECT MIN(started_at_ms) FROM usage_requests WHERE account_key=?1");
  MIREL_TRY(statement);
  MIREL_TRY(statement->bind(1, account_key));
  auto row = statement->step();
  MIREL_TRY(row);
  if (!*row || statement->is_null(0)) return std::optional<std::uint64_t>();
  if (statement->column_type(0) != SQLITE_INTEGER) return fail(sqlite3_errstr(SQLITE_MISMATCH));
  std::int64_t value = statement->integer(0);
  if (value < 0) return fail("Integral value out of range at column 0: " + std::to_string(value));
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value));
}

Result<std::vector<UsageModelEntry>> usage_model_entries(const UsageConnection& connection,
                                                         const std::string& account_key) {
  auto statement = SqliteStatement::prepare(
      connection.handle(),
      "SELECT provider_key,MAX(provider_label),model FROM usage_requests WHERE account_key=?1 "
      "GROUP BY provider_key,model ORDER BY 2,3");
  MIREL_TRY(statement);
  MIREL_TRY(statement->bind(1, account_key));
  std::vector<UsageModelEntry> entries;
  while (true) {
    auto row = statement->step();
    MIREL_TRY(row);
    if (!*row) break;
    UsageModelEntry entry;
    for (auto [column, target] : {std::pair{0, &entry.provider_key}, std::pair{1, &entry.provider_label},
                                  std::pair{2, &entry.model}}) {
      auto text = statement->text(column);
      MIREL_TRY(text);
      *target = std::string(*text);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace mirel::usage
