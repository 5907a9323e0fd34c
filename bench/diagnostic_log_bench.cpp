// Caller-side cost of a diagnostic log call (record building with redaction,
// one copy, the offer to the queue) for a message of 200 bytes. The call must
// stay cheap and must not block when the writer's queue is full.
//
//   build/bench/bench/diagnostic_log_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/diagnostic_log/paths.h"
#include "core/diagnostic_log/record.h"

namespace {

namespace fs = std::filesystem;

std::string message_of_200_bytes() {
  std::string message =
      "AI provider request failed session=session-0123456789 api=responses model=mirel-large "
      "url=https://llm.example.test/v1/responses attempt=2 error=connection reset by peer";
  message.resize(200, '.');
  return message;
}

fs::path bench_logs_folder() {
  static const fs::path logs = [] {
    std::string pattern = (fs::temp_directory_path() / "mirel-diag-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data())) / "logs";
  }();
  return logs;
}

void BM_BuildDiagnosticRecord(benchmark::State& state) {
  const std::string message = message_of_200_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(mirel::build_diagnostic_record("INFO", message));
}
BENCHMARK(BM_BuildDiagnosticRecord);

// The writer drains the queue in batches while the caller keeps offering.
void BM_LogCallWriterRunning(benchmark::State& state) {
  const std::string message = message_of_200_bytes();
  const fs::path logs = bench_logs_folder();
  for (auto _ : state) mirel::enqueue_diagnostic_record(logs, "INFO", message);
  mirel::flush_diagnostic_log(std::chrono::seconds(5));
}
BENCHMARK(BM_LogCallWriterRunning);

// Another process holds the store lock: the writer is stuck and the queue is
// full, so every call is a drop. It must cost no more than a queued call.
void BM_LogCallQueueFull(benchmark::State& state) {
  const std::string message = message_of_200_bytes();
  const fs::path logs = bench_logs_folder();
  mirel::enqueue_diagnostic_record(logs, "INFO", "create the store");
  mirel::flush_diagnostic_log(std::chrono::seconds(5));
  auto lock = mirel::lock_diagnostic_store(logs / "v2", false, std::chrono::seconds(1));
  for (int i = 0; i < 1000; ++i) mirel::enqueue_diagnostic_record(logs, "INFO", message);
  const auto dropped_before = mirel::diagnostic_loss_counters().dropped_records;
  for (auto _ : state) mirel::enqueue_diagnostic_record(logs, "INFO", message);
  state.counters["dropped"] = static_cast<double>(mirel::diagnostic_loss_counters().dropped_records - dropped_before);
}
BENCHMARK(BM_LogCallQueueFull);

}  // namespace
