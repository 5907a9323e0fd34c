// Caller-side cost of a diagnostic log call (record building with redaction,
// one copy, the offer to the queue) for a message of 200 bytes, against its
// peer: the same message given to an asynchronous spdlog logger (formatted in
// the caller, queued for a writer thread that appends it to a file). The call
// must stay within 2.5x the peer, and must not block when the writer's queue
// is full.
//
//   build/bench/bench/diagnostic_log_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/diagnostic_log/diagnostic_log.h"
#include "core/diagnostic_log/paths.h"
#include "core/diagnostic_log/record.h"

#ifdef MIREL_BENCH_WITH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#endif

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

// The log call through the public entry point (the agent home resolved per call).
void BM_WriteDiagnosticLog(benchmark::State& state) {
  const std::string message = message_of_200_bytes();
  ::setenv("MIREL_AI_HOME", bench_logs_folder().parent_path().c_str(), 1);
  for (auto _ : state) mirel::write_diagnostic_log("INFO", message);
  mirel::flush_diagnostic_log(std::chrono::seconds(5));
}
BENCHMARK(BM_WriteDiagnosticLog);

#ifdef MIREL_BENCH_WITH_SPDLOG
// The peer: an asynchronous spdlog logger that never blocks its caller either.
void BM_SpdlogAsyncCall(benchmark::State& state) {
  const std::string message = message_of_200_bytes();
  static auto logger = [] {
    spdlog::init_thread_pool(8192, 1);
    return spdlog::basic_logger_mt<spdlog::async_factory_nonblock>(
        "bench", (bench_logs_folder().parent_path() / "spdlog.txt").string(), true);
  }();
  for (auto _ : state) logger->info("{}", message);
  logger->flush();
}
BENCHMARK(BM_SpdlogAsyncCall);
#endif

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
