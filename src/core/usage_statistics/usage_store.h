#pragma once
// The usage statistics store: one SQLite database per profile
// ("statistics/usage-v1.sqlite") holding one row per provider request attempt
// and the price the user chose per account, provider endpoint and model.
// Every operation opens its own connection, runs, and closes it; the database
// is in write-ahead-log mode with a 3-second busy time-out, so the desktop
// program and the agent CLI can write to it at the same time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"
#include "core/usage_statistics/pricing_records.h"
#include "core/usage_statistics/usage_parser.h"

struct sqlite3;

namespace mirel::usage {

// The price chosen for one account, provider endpoint and model.
struct PriceSelection {
  std::string revision;
  std::string source;
  ModelPrice price;
  friend bool operator==(const PriceSelection&, const PriceSelection&) = default;
};

MIREL_RECORD(PriceSelection, "PriceSelection",
             field(&PriceSelection::revision, "revision", required),
             field(&PriceSelection::source, "source", required),
             field(&PriceSelection::price, "price", required));

// One provider request attempt.
struct UsageRecord {
  std::string id;
  std::string account_key;
  std::string provider_key;
  std::string provider_label;
  std::string model;
  std::string api_kind;  // "chat", "responses" or "anthropic"
  std::string session_id;
  std::string message_id;
  std::uint32_t attempt = 1;
  std::uint64_t started_at_ms = 0;
  std::optional<std::uint64_t> completed_at_ms;
  std::string status;  // "pending", "succeeded", "failed" or "cancelled"
  UsageCounts counts;
  std::optional<PriceSelection> price;
  std::optional<std::uint64_t> cost_nanos;
  friend bool operator==(const UsageRecord&, const UsageRecord&) = default;
};

MIREL_RECORD(UsageRecord, "UsageRecord",
             field(&UsageRecord::id, "id", required),
             field(&UsageRecord::account_key, "accountKey", required),
             field(&UsageRecord::provider_key, "providerKey", required),
             field(&UsageRecord::provider_label, "providerLabel", required),
             field(&UsageRecord::model, "model", required),
             field(&UsageRecord::api_kind, "apiKind", required),
             field(&UsageRecord::session_id, "sessionId", required),
             field(&UsageRecord::message_id, "messageId", required),
             field(&UsageRecord::attempt, "attempt", required),
             field(&UsageRecord::started_at_ms, "startedAtMs", required),
             field(&UsageRecord::completed_at_ms, "completedAtMs", optional),
             field(&UsageRecord::status, "status", required),
             field(&UsageRecord::counts, "counts", required),
             field(&UsageRecord::price, "price", optional),
             field(&UsageRecord::cost_nanos, "costNanos", optional));

struct UsagePriceMapping {
  std::string provider_key;
  std::string model;
  PriceSelection selection;
};

// The latest start time a record may carry (the largest JavaScript date).
inline constexpr std::uint64_t kMaxUsageTimeMs = 8'640'000'000'000'000ULL;

// One open database; used by one thread at a time, closed when dropped.
class UsageConnection {
 public:
  UsageConnection(UsageConnection&&) noexcept;
  UsageConnection& operator=(UsageConnection&&) noexcept;
  ~UsageConnection();
  sqlite3* handle() const { return db_; }

  // The statements of the store operations, prepared on first use and kept
  // with the connection.
  struct Statements;
  Result<Statements*> statements() const;

 private:
  friend Result<UsageConnection> open_usage_statistics_store(const std::filesystem::path& path);
  explicit UsageConnection(sqlite3* db);
  sqlite3* db_ = nullptr;
  mutable std::unique_ptr<Statements> statements_;
};

Result<UsageConnection> open_usage_statistics_store(const std::filesystem::path& path);

// Inserts a new record, or completes the stored one while it is still pending
// with the same account, provider, model and start time; otherwise nothing changes.
Status store_usage_record(const UsageConnection& connection, const UsageRecord& record);

Status save_usage_price_mapping(const UsageConnection& connection, const std::string& account_key,
                                const std::string& provider_key, const std::string& model,
                                const PriceSelection& selection);

Result<std::vector<UsagePriceMapping>> load_usage_price_mappings(const UsageConnection& connection,
                                                                 const std::string& account_key);

// The overview statements: the account's earliest start time, and one entry per
// provider key and model with the greatest label, ordered by label then model.
struct UsageModelEntry {
  std::string provider_key;
  std::string provider_label;
  std::string model;
  friend bool operator==(const UsageModelEntry&, const UsageModelEntry&) = default;
};

MIREL_RECORD(UsageModelEntry, "UsageModelEntry",
             field(&UsageModelEntry::provider_key, "providerKey", required),
             field(&UsageModelEntry::provider_label, "providerLabel", required),
             field(&UsageModelEntry::model, "model", required));

Result<std::optional<std::uint64_t>> usage_first_record_at(const UsageConnection& connection,
                                                           const std::string& account_key);
Result<std::vector<UsageModelEntry>> usage_model_entries(const UsageConnection& connection,
                                                         const std::string& account_key);

}  // namespace mirel::usage
