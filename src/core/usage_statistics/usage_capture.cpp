#include "core/usage_statistics/usage_capture.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "base/sha256.h"
#include "core/agent_home.h"
#include "core/model_service/service_settings.h"
#include "core/model_service/service_url.h"
#include "platform/named_worker.h"

namespace mirel::usage {
namespace {

constexpr std::size_t kWriterQueueCapacity = 1024;
using u128 = unsigned __int128;

struct IdentityState {
  std::mutex mutex;
  UsageIdentity identity;
  std::uint64_t changes = 0;
};
IdentityState& identity_state() {
  static IdentityState state;
  return state;
}

struct PricingState {
  std::mutex mutex;
  std::shared_ptr<const CachedPricing> pricing;
};
PricingState& pricing_state() {
  static PricingState state;
  return state;
}

std::atomic<std::uint64_t> request_sequence{0};
std::atomic<std::uint64_t> write_failures{0};

using FlushReply = std::shared_ptr<std::promise<void>>;
using WriterMessage = std::variant<UsageRecord, FlushReply>;

// The writer lives until the process ends; its state is never destroyed so the
// thread never waits on a destroyed lock during exit.
struct Writer {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<WriterMessage> queue;
  int paused = 0;
  std::unique_ptr<platform::NamedWorker> thread;

  bool offer(WriterMessage message) {
    {
      std::lock_guard lock(mutex);
      if (!thread) {
        auto started = platform::NamedWorker::start("mirel-usage-writer");
        if (!started) return false;
        thread = std::move(started).value();
        thread->post([this] { run(); });
      }
      if (queue.size() >= kWriterQueueCapacity) return false;
      queue.push_back(std::move(message));
    }
    changed.notify_all();
    return true;
  }

  void run() {
    while (true) {
      WriterMessage message;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return paused == 0 && !queue.empty(); });
        message = std::move(queue.front());
        queue.pop_front();
      }
      changed.notify_all();
      if (auto* record = std::get_if<UsageRecord>(&message)) {
        if (!store(*record)) write_failures.fetch_add(1);
      } else {
        std::get<FlushReply>(message)->set_value();
      }
    }
  }

  static bool store(const UsageRecord& record) {
    auto path = usage_statistics_path();
    if (!path) return false;
    auto connection = open_usage_statistics_store(*path);
    if (!connection) return false;
    return store_usage_record(*connection, record).ok();
  }
};
Writer& writer() {
  static Writer* instance = new Writer();
  return *instance;
}

std::optional<u128> now_nanos() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (nanos < 0) return std::nullopt;
  return static_cast<u128>(nanos);
}

std::uint64_t now_ms() {
  auto nanos = now_nanos();
  if (!nanos) return 0;
  u128 ms = *nanos / 1'000'000;
  return ms > UINT64_MAX ? 0 : static_cast<std::uint64_t>(ms);
}

std::string decimal(u128 value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value > 0);
  return digits;
}

std::optional<std::string> public_provider(const model_service::ServiceUrl& url) {
  if (url.scheme != "https" || url.effective_port() != 443) return std::nullopt;
  if (url.host == model_service::public_openai_host()) return "openai";
  if (url.host == model_service::public_deepseek_host()) return "deepseek";
  if (url.host == model_service::public_anthropic_host()) return "anthropic";
  return std::nullopt;
}

std::optional<PriceSelection> catalog_selection(const std::shared_ptr<const CachedPricing>& pricing,
                                                std::string_view provider_id, std::string_view model_id) {
  if (!pricing) return std::nullopt;
  for (const ModelPrice& entry : pricing->snapshot.entries) {
    if (entry.provider_id == provider_id && entry.model_id == model_id) {
      return PriceSelection{pricing->snapshot.revision, model_service::kCatalogPriceSource, entry};
    }
  }
  return std::nullopt;
}

}  // namespace

void replace_usage_identity(UsageIdentity identity) {
  std::lock_guard lock(identity_state().mutex);
  identity_state().identity = std::move(identity);
}

std::uint64_t begin_usage_account_change() {
  std::lock_guard lock(identity_state().mutex);
  return identity_state().changes++;
}

void install_usage_identity(UsageIdentity identity, std::uint64_t change) {
  std::lock_guard lock(identity_state().mutex);
  if (identity_state().changes == change + 1) identity_state().identity = std::move(identity);
}

void update_usage_price_mapping(const std::string& account_key, PriceMappingKey key, PriceSelection selection) {
  std::lock_guard lock(identity_state().mutex);
  UsageIdentity& identity = identity_state().identity;
  if (identity.account_key == account_key) identity.price_mappings[std::move(key)] = std::move(selection);
}

UsageIdentity copy_usage_identity() {
  std::lock_guard lock(identity_state().mutex);
  return identity_state().identity;
}

void replace_usage_pricing(std::shared_ptr<const CachedPricing> pricing) {
  std::lock_guard lock(pricing_state().mutex);
  pricing_state().pricing = std::move(pricing);
}

std::shared_ptr<const CachedPricing> current_usage_pricing() {
  std::lock_guard lock(pricing_state().mutex);
  return pricing_state().pricing;
}

Result<std::filesystem::path> usage_statistics_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "statistics" / "usage-v1.sqlite";
}

std::string usage_key_digest(std::string_view text) { return sha256_hex(text); }

std::optional<UsageRecord> record_provider_usage(std::string_view url, std::string_view model,
                                                 std::string_view api_kind, std::string_view session_id,
                                                 std::string_view message_id, std::uint32_t attempt) {
  UsageIdentity identity = copy_usage_identity();
  if (!identity.account_key) return std::nullopt;
  auto parsed = model_service::parse_service_url(url);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  std::string endpoint =
      parsed->scheme + "://" + parsed->host + ":" + std::to_string(parsed->effective_port()) + parsed->path;
  UsageRecord record;
  record.provider_key = usage_key_digest(endpoint);
  record.provider_label = parsed->host + " \xC2\xB7 " + record.provider_key.substr(0, 6);
  auto pricing = current_usage_pricing();
  auto mapping = identity.price_mappings.find({record.provider_key, std::string(model)});
  if (mapping != identity.price_mappings.end()) {
    const PriceSelection& chosen = mapping->second;
    if (chosen.source == "manual") {
      record.price = chosen;
    } else {
      record.price = catalog_selection(pricing, chosen.price.provider_id, chosen.price.model_id);
      if (!record.price) record.price = chosen;
    }
  } else if (auto provider = public_provider(*parsed)) {
    record.price = catalog_selection(pricing, *provider, model);
  }
  auto nanos = now_nanos();
  if (!nanos) return std::nullopt;
  std::uint64_t sequence = request_sequence.fetch_add(1);
  record.id = std::to_string(::getpid()) + "-" + decimal(*nanos) + "-" + std::to_string(sequence);
  record.started_at_ms = now_ms();
  record.account_key = *identity.account_key;
  record.api_kind = std::string(api_kind);
  record.session_id = std::string(session_id);
  record.message_id = std::string(message_id);
  record.attempt = attempt;
  record.model = std::string(model);
  record.status = "pending";
  submit_usage_record(record);
  return record;
}

std::optional<std::uint64_t> usage_cost_nanos(const std::optional<PriceSelection>& price, const UsageCounts& counts) {
  if (!price || counts.unsupported_cache_ttl) return std::nullopt;
  const ModelPrice& prices = price->price;
  const std::pair<const std::optional<std::uint64_t>*, const std::optional<std::string>*> pairs[] = {
      {&counts.uncached_input_tokens, &prices.input_price},
      {&counts.output_tokens, &prices.output_price},
      {&counts.cache_read_tokens, &prices.cache_read_price},
      {&counts.cache_write_tokens, &prices.cache_write_price},
  };
  u128 sum = 0;
  for (const auto& [count, text] : pairs) {
    if (!*count) return std::nullopt;
    if (**count == 0) continue;
    if (!*text) return std::nullopt;
    auto per_million = parse_decimal_price(**text);
    if (!per_million) return std::nullopt;
    u128 product = static_cast<u128>(**count) * *per_million;  // both below 2^64: no overflow
    if (sum > ~u128{0} - product) return std::nullopt;
    sum += product;
  }
  if (sum > ~u128{0} - 500'000) return std::nullopt;
  u128 cost = (sum + 500'000) / 1'000'000;
  if (cost > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(cost);
}

void complete_usage_record(UsageRecord record, const UsageCounts& counts, std::string_view status) {
  record.counts = counts;
  record.status = std::string(status);
  record.completed_at_ms = now_ms();
  record.cost_nanos = usage_cost_nanos(record.price, record.counts);
  submit_usage_record(std::move(record));
}

void finish_usage_meter(UsageCapture& capture, std::string_view status) {
  if (!capture.pending) return;
  UsageRecord record = std::move(*capture.pending);
  capture.pending.reset();
  if (!capture.meter.disabled && !capture.meter.buffer.empty()) {
    std::string rest = std::move(capture.meter.buffer);
    capture.meter.buffer.clear();
    parse_token_usage(capture.meter, rest);
  }
  complete_usage_record(std::move(record), total_input_tokens(capture.meter), status);
}

void record_unfinished_delivery(UsageCapture& capture) {
  if (!capture.pending) return;
  bool cancelled = capture.cancellation && capture.cancellation->is_cancelled();
  finish_usage_meter(capture, cancelled ? "cancelled" : "failed");
}

void submit_usage_record(UsageRecord record) {
  if (!writer().offer(std::move(record))) write_failures.fetch_add(1);
}

Status flush_usage_writer() {
  auto reply = std::make_shared<std::promise<void>>();
  auto acknowledged = reply->get_future();
  if (!writer().offer(reply)) return fail("Usage writer is busy");
  if (acknowledged.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return fail("Usage writer is unavailable");
  }
  return {};
}

std::uint64_t usage_write_failures() { return write_failures.load(); }

UsageWriterPause::UsageWriterPause() {
  std::lock_guard lock(writer().mutex);
  ++writer().paused;
}

UsageWriterPause::~UsageWriterPause() {
  {
    std::lock_guard lock(writer().mutex);
    --writer().paused;
  }
  writer().changed.notify_all();
}

}  // namespace mirel::usage
