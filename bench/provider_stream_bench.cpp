// Streams a 20 MB scripted answer from the loopback provider through the
// provider request loop, and the same stream through a plain libcurl
// download, in one run. Both report the benchmark process's own CPU time per
// MB (the provider peer runs in a process of its own). The loop reads the
// body through the usage meter as well, as the programs install it.
//
//   build/bench/bench/provider_stream_bench

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <ctime>

#include "agent/provider/request_loop/stream_loop.h"
#include "core/usage_statistics/usage_parser.h"
#include "support/sse_peer.h"

namespace {

using json = mirel::json::Value;

constexpr std::size_t kStreamBytes = 20'000'000;

mirel::testing::SsePeer& peer() {
  static mirel::testing::SsePeer instance(json{
      {"responses",
       {{{"style", "openai_chat"},
         {"done", true},
         {"events", {{{"bulk", {{"bytes", kStreamBytes}, {"piece", "lorem ipsum dolor sit amet "}}}}, {{"finish", "stop"}}}}}}}});
  return instance;
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void report(benchmark::State& state, double cpu_seconds, std::uint64_t bytes) {
  double megabytes = static_cast<double>(bytes) / 1e6;
  state.counters["cpu_ms_per_MB"] = megabytes > 0 ? cpu_seconds * 1000.0 / megabytes : 0.0;
  state.counters["MB"] = megabytes / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The usage meter of an attempt, without the store behind it.
class MeteredAttempt final : public mirel::provider::AttemptUsage {
 public:
  void read(std::string_view text) override { mirel::usage::parse_usage_payload(meter_, text); }
  void close(bool) override { benchmark::DoNotOptimize(mirel::usage::total_input_tokens(meter_)); }

 private:
  mirel::usage::UsageMeter meter_{mirel::usage::UsageApiKind::chat};
};

void BM_ProviderLoopStream20MB(benchmark::State& state) {
  mirel::provider::LoopEnvironment environment;
  environment.client = *mirel::http::Client::create({});
  environment.usage = [](auto&&...) -> std::unique_ptr<mirel::provider::AttemptUsage> {
    return std::make_unique<MeteredAttempt>();
  };
  double cpu = 0;
  std::uint64_t bytes = 0;
  const std::string model = "m";
  for (auto _ : state) {
    mirel::provider::ProviderRequestLoopInput input;
    input.body = R"({"model":"m","stream":true})";
    input.model = model;
    input.endpoint_url = peer().origin() + "/v1/chat/completions";
    input.api = mirel::provider::ApiKind::OpenAiChat;
    input.bodies_suppressed_in_logs = true;
    double before = process_cpu_seconds();
    auto response = mirel::provider::provider_request_loop(std::move(input), environment);
    cpu += process_cpu_seconds() - before;
    if (!response.ok() || response->status != 200) {
      state.SkipWithError(response.ok() ? "unexpected status" : response.error().message.c_str());
      return;
    }
    bytes += response->body.size();
  }
  report(state, cpu, bytes);
}

size_t discard(char*, size_t size, size_t count, void* total) {
  *static_cast<std::uint64_t*>(total) += size * count;
  return size * count;
}

void BM_PlainCurlDownload20MB(benchmark::State& state) {
  std::string url = peer().origin() + "/v1/chat/completions";
  double cpu = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::uint64_t received = 0;
    double before = process_cpu_seconds();
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, R"({"model":"m","stream":true})");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024L);
    CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    cpu += process_cpu_seconds() - before;
    if (code != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(code));
      return;
    }
    bytes += received;
  }
  report(state, cpu, bytes);
}

BENCHMARK(BM_PlainCurlDownload20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ProviderLoopStream20MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
