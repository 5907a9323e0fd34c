// The live text of one provider call: 1 MB and 16 MB answers fed in 8-byte
// pieces through the inline-thinking splitter and every tool-call guard
// (markup scanner, protocol gate and hold-back, protocol filter with a
// detector that looks only at the new piece), in one run. The per-MB CPU of
// the 16 MB answer should stay within 1.5x of the 1 MB one: no guard rescans
// the answer.
//
// The model input projection of a 12 MiB body holding image data, against one
// canonical serialisation of the same body plus SHA-256 of it (target 3x).
//
//   build/bench/bench/streamed_text_bench

#include <benchmark/benchmark.h>

#include <ctime>

#include "agent/completion/model_input.h"
#include "agent/completion/streamed_text.h"
#include "base/sha256.h"
#include "core/json/canonical.h"

namespace {

using mirel::agent::AiStreamedTextState;
using mirel::agent::AiTurnEventSink;
using mirel::agent::StreamedTextOptions;
using mirel::provider::StreamSignalKind;
using json = ::mirel::json::Value;

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string answer_text(std::size_t bytes) {
  // Prose with lines, a code fence now and then and think tags at the start.
  const std::string paragraph =
      "The timer interrupt fires every millisecond; the handler clears the flag and counts ticks.\n"
      "```c\nvoid SysTick_Handler(void) { ticks++; }\n```\n";
  std::string text = "<think>check the clock tree first</think>";
  while (text.size() < bytes) text += paragraph;
  text.resize(bytes);
  return text;
}

void BM_StreamedAnswer(benchmark::State& state) {
  const std::string text = answer_text(static_cast<std::size_t>(state.range(0)) * 1'000'000);
  double cpu = 0;
  for (auto _ : state) {
    AiTurnEventSink sink;
    StreamedTextOptions options;
    options.session_id = "s";
    options.message_id = "m";
    // A detector that scans only what arrived since its last call, as a
    // streaming detector must.
    std::size_t seen = 0;
    options.protocol_detector = [&seen](std::string_view answer) -> std::optional<std::size_t> {
      const std::size_t from = seen > 32 ? seen - 32 : 0;
      seen = answer.size();
      auto at = answer.substr(from).find("```mirel_ai_tool");
      return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(from + at);
    };
    const double start = process_cpu_seconds();
    AiStreamedTextState streamed(sink, std::move(options));
    for (std::size_t i = 0; i < text.size(); i += 8) {
      streamed.update(StreamSignalKind::answer_text, std::string_view(text).substr(i, 8));
    }
    streamed.finish();
    cpu += process_cpu_seconds() - start;
    benchmark::DoNotOptimize(sink.events().size());
  }
  const double megabytes = static_cast<double>(text.size()) / 1e6 * static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_MB"] = cpu * 1000.0 / megabytes;
}
BENCHMARK(BM_StreamedAnswer)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(2);

json image_body() {
  // A chat body of about 12 MiB: a long history with a few image data URLs.
  json messages = json::array();
  messages.push_back({{"role", "system"}, {"content", "You help with firmware."}});
  const std::string image = "data:image/png;base64," + std::string(2 * 1024 * 1024, 'A');
  for (int i = 0; i < 4; ++i) {
    messages.push_back({{"role", "user"},
                        {"content", json::array({{{"type", "text"}, {"text", "What does this show?"}},
                                                 {{"type", "image_url"}, {"image_url", {{"url", image}}}}})}});
    messages.push_back({{"role", "assistant"}, {"content", "A board photo."}});
  }
  std::string prose;
  while (prose.size() < 4 * 1024 * 1024) prose += "int main(void) { return configure_clocks(); } ";
  for (int i = 0; i < 64; ++i) {
    messages.push_back({{"role", "tool"}, {"tool_call_id", "c" + std::to_string(i)}, {"content", prose.substr(0, prose.size() / 64)}});
  }
  json tools = json::array();
  for (int i = 0; i < 20; ++i) {
    tools.push_back({{"type", "function"},
                     {"function", {{"name", "tool_" + std::to_string(i)}, {"parameters", {{"type", "object"}}}}}});
  }
  return {{"model", "m"}, {"messages", messages}, {"tools", tools}, {"stream", true}};
}

void BM_ProjectModelInput12MiB(benchmark::State& state) {
  const json body = image_body();
  for (auto _ : state) {
    auto projection = mirel::agent::project_model_input(mirel::provider::ApiKind::OpenAiChat, body, "cap");
    benchmark::DoNotOptimize(projection.estimated_input_tokens);
  }
}
BENCHMARK(BM_ProjectModelInput12MiB)->Unit(benchmark::kMillisecond);

void BM_CanonicalSha256Peer12MiB(benchmark::State& state) {
  const json body = image_body();
  for (auto _ : state) {
    std::string bytes;
    (void)mirel::json::canonical_json_bytes(body, bytes);
    benchmark::DoNotOptimize(mirel::sha256(bytes));
  }
}
BENCHMARK(BM_CanonicalSha256Peer12MiB)->Unit(benchmark::kMillisecond);

}  // namespace
