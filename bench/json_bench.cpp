// Reading JSON text to a tree and writing a tree back to text: ours against RapidJSON, simdjson and
// nlohmann-json, side by side in one run, on three generated documents: one shaped like a stored
// session (10 MB), one like a page of a social feed ("twitter", mostly strings and small objects)
// and one like a map outline ("canada", mostly doubles in nested arrays).
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench -j 6 --target json_bench && build/bench/bench/json_bench
//
// The "ratio" lines printed after the run divide our time by the named peer's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include "core/json/json.h"

namespace {

using mirel::json::Value;

std::string session_document() {
  Value session = Value::object();
  session["id"] = "session-1700000000000-42";
  session["title"] = "固件调试：UART 初始化与中断优先级";
  session["createdAtMs"] = 1700000000000u;
  session["workspace"] = "/home/dev/projects/motor-controller";
  Value messages = Value::array();
  const std::string code =
      "void USART1_IRQHandler(void) {\n    if (USART1->SR & USART_SR_RXNE) {\n        rx_buffer[rx_head++] = "
      "USART1->DR;\n    }\n}\n// 中断处理：\"rx\" \\ 缓冲区\t结束\n";
  for (int i = 0; i < 17000; ++i) {
    Value message = Value::object();
    message["id"] = "msg-" + std::to_string(i);
    message["role"] = i % 2 ? "assistant" : "user";
    message["content"] = code + "Step " + std::to_string(i) + ": 检查 NVIC 优先级分组，确认 SysTick 不被阻塞。";
    message["timestampMs"] = 1700000000000u + static_cast<unsigned>(i) * 1234u;
    message["tokens"] = Value{{"input", 1200 + i}, {"output", 300 + i % 97}, {"cached", i % 5 == 0}};
    message["cost"] = 0.000123 * (i % 37 + 1);
    message["temperature"] = 0.7;
    Value call = Value::object();
    call["name"] = "read_file";
    call["arguments"] = Value{{"path", "src/drivers/uart" + std::to_string(i % 13) + ".c"},
                              {"startLine", i % 400},
                              {"endLine", -1},
                              {"ranges", Value::array({1.5, 2.25, -3.0e-7, 12345678901234.0})}};
    message["toolCalls"] = Value::array({call});
    message["reportFacts"] = nullptr;
    messages.push_back(std::move(message));
  }
  session["messages"] = std::move(messages);
  return mirel::json::write_compact(session);
}

// A small deterministic generator, so every run reads the same bytes.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

std::string twitter_document() {
  Random random;
  const char* words[] = {"firmware", "的", "debug", "UART", "ブート", "interrupt", "DMA", "clock", "😀", "timer",
                         "flash", "reset", "调试", "GPIO", "\"quoted\"", "line\nbreak", "tab\there"};
  auto text = [&](int count) {
    std::string out;
    for (int k = 0; k < count; ++k) {
      if (k) out.push_back(' ');
      out += words[random.below(17)];
    }
    return out;
  };
  Value statuses = Value::array();
  for (int i = 0; i < 4000; ++i) {
    const std::uint64_t id = 505874924095815681u + static_cast<std::uint64_t>(i) * 7919u;
    Value user = {{"id", 1186275104u + random.below(100000)},
                  {"id_str", std::to_string(1186275104u + i)},
                  {"name", text(2)},
                  {"screen_name", "user_" + std::to_string(i)},
                  {"location", i % 3 ? "" : "東京"},
                  {"description", text(12)},
                  {"url", nullptr},
                  {"entities", {{"description", {{"urls", Value::array()}}}}},
                  {"protected", false},
                  {"followers_count", random.below(100000)},
                  {"friends_count", random.below(5000)},
                  {"created_at", "Mon Aug 31 00:29:15 +0000 2014"},
                  {"favourites_count", random.below(10000)},
                  {"utc_offset", nullptr},
                  {"verified", i % 17 == 0},
                  {"lang", "ja"},
                  {"profile_background_color", "C0DEED"},
                  {"profile_image_url_https", "https://pbs.twimg.com/profile_images/" + std::to_string(id) + "/a.jpeg"},
                  {"default_profile", true}};
    Value hashtags = Value::array();
    for (int h = random.below(3); h > 0; --h)
      hashtags.push_back({{"text", text(1)}, {"indices", {random.below(100), random.below(140)}}});
    Value status = {{"metadata", {{"result_type", "recent"}, {"iso_language_code", "ja"}}},
                    {"created_at", "Sun Aug 31 00:29:15 +0000 2014"},
                    {"id", id},
                    {"id_str", std::to_string(id)},
                    {"text", text(16)},
                    {"source", "<a href=\"http://twitter.com/download/iphone\" rel=\"nofollow\">Twitter for iPhone</a>"},
                    {"truncated", false},
                    {"in_reply_to_status_id", nullptr},
                    {"user", std::move(user)},
                    {"geo", nullptr},
                    {"retweet_count", random.below(1000)},
                    {"favorite_count", random.below(1000)},
                    {"entities", {{"hashtags", std::move(hashtags)}, {"symbols", Value::array()}, {"urls", Value::array()}}},
                    {"favorited", false},
                    {"retweeted", false},
                    {"lang", "ja"}};
    statuses.push_back(std::move(status));
  }
  Value document = {{"statuses", std::move(statuses)},
                    {"search_metadata", {{"completed_in", 0.087}, {"max_id", 505874924095815681u}, {"count", 4000}}}};
  return mirel::json::write_compact(document);
}

std::string canada_document() {
  Random random;
  Value rings = Value::array();
  for (int r = 0; r < 480; ++r) {
    Value ring = Value::array();
    double lon = -141.0 + random.unit() * 80;
    double lat = 42.0 + random.unit() * 40;
    for (int p = 0; p < 230; ++p) {
      lon += (random.unit() - 0.5) * 0.01;
      lat += (random.unit() - 0.5) * 0.01;
      ring.push_back(Value::array({lon, lat}));
    }
    rings.push_back(std::move(ring));
  }
  Value document = {{"type", "FeatureCollection"},
                    {"features",
                     Value::array({{{"type", "Feature"},
                                    {"properties", {{"name", "Canada"}}},
                                    {"geometry", {{"type", "Polygon"}, {"coordinates", std::move(rings)}}}}})}};
  return mirel::json::write_compact(document);
}

const std::string& document(int which) {
  static const std::string documents[] = {session_document(), twitter_document(), canada_document()};
  return documents[which];
}
const char* const kDocumentNames[] = {"session", "twitter", "canada"};

void label(benchmark::State& state) {
  const auto which = static_cast<int>(state.range(0));
  state.SetLabel(kDocumentNames[which]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document(which).size()));
}

// ---- Reading to a tree (the tree is freed inside the timed loop: both are the cost of a read) ----

void BM_ReadOurs(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = mirel::json::parse(text);
    if (!value) state.SkipWithError(value.error().message.c_str());
    benchmark::DoNotOptimize(value);
  }
  label(state);
}

void BM_ReadRapidJson(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) state.SkipWithError("rapidjson");
    benchmark::DoNotOptimize(document);
  }
  label(state);
}

// RapidJSON's exact number conversion: the one that reads every double back as ours does.
void BM_ReadRapidJsonFullPrecision(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (document.HasParseError()) state.SkipWithError("rapidjson");
    benchmark::DoNotOptimize(document);
  }
  label(state);
}

void BM_ReadSimdjson(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(padded).get(root)) state.SkipWithError("simdjson");
    benchmark::DoNotOptimize(root);
  }
  label(state);
}

void BM_ReadNlohmann(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  label(state);
}

// ---- Writing a tree to compact text ----

void BM_WriteOurs(benchmark::State& state) {
  const auto value = *mirel::json::parse(document(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string out = mirel::json::write_compact(value);
    benchmark::DoNotOptimize(out);
  }
  label(state);
}

void BM_WriteCanonicalOurs(benchmark::State& state) {
  const auto value = *mirel::json::parse(document(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string out;
    auto status = mirel::json::canonical_json_bytes(value, out);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out);
  }
  label(state);
}

void BM_WriteRapidJson(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  rapidjson::Document document;
  document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  label(state);
}

void BM_WriteSimdjson(benchmark::State& state) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  simdjson::dom::parser parser;
  simdjson::dom::element root = parser.parse(text);
  for (auto _ : state) {
    std::string out = simdjson::to_string(root);
    benchmark::DoNotOptimize(out);
  }
  label(state);
}

void BM_WriteNlohmann(benchmark::State& state) {
  const auto value = nlohmann::json::parse(document(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  label(state);
}

#define MIREL_JSON_BENCH(name) BENCHMARK(name)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)
MIREL_JSON_BENCH(BM_ReadOurs);
MIREL_JSON_BENCH(BM_ReadRapidJson);
MIREL_JSON_BENCH(BM_ReadRapidJsonFullPrecision);
MIREL_JSON_BENCH(BM_ReadSimdjson);
MIREL_JSON_BENCH(BM_ReadNlohmann);
MIREL_JSON_BENCH(BM_WriteOurs);
MIREL_JSON_BENCH(BM_WriteCanonicalOurs);
MIREL_JSON_BENCH(BM_WriteRapidJson);
MIREL_JSON_BENCH(BM_WriteSimdjson);
MIREL_JSON_BENCH(BM_WriteNlohmann);

// Collects the times of the run and prints ours divided by each peer's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With --benchmark_repetitions the median stands for the run.
      if (run.error_occurred || (!run.aggregate_name.empty() && run.aggregate_name != "median")) continue;
      std::string name = run.run_name.function_name;
      times_[{name, run.report_label}] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* ours, const char* peer, const char* document) {
      auto a = times_.find({ours, document});
      auto b = times_.find({peer, document});
      if (a == times_.end() || b == times_.end()) return;
      std::printf("ratio %-22s / %-30s %-8s %.2f\n", ours, peer, document, a->second / b->second);
    };
    for (const char* document : kDocumentNames) {
      ratio("BM_ReadOurs", "BM_ReadRapidJson", document);
      ratio("BM_ReadOurs", "BM_ReadRapidJsonFullPrecision", document);
      ratio("BM_ReadOurs", "BM_ReadSimdjson", document);
      ratio("BM_ReadOurs", "BM_ReadNlohmann", document);
    }
    for (const char* document : kDocumentNames) {
      ratio("BM_WriteOurs", "BM_WriteRapidJson", document);
      ratio("BM_WriteOurs", "BM_WriteSimdjson", document);
      ratio("BM_WriteOurs", "BM_WriteNlohmann", document);
    }
  }

 private:
  std::map<std::pair<std::string, std::string>, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
