#pragma once
// The provider request loop: posts one request to a provider, reads the
// streamed answer and retries transient failures (at most 3 attempts, 0.8 s
// and 1.6 s apart, within 60 s of the start; immediate single repeats for a
// refreshed managed credential, a rejected `prompt_cache_key` and a grammar
// failure). Every instance shares this algorithm; the agent's main call adds
// a consumer of the live stream, other instances only count events.
//
// The loop runs on the calling thread and blocks it until the run ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/stream_parsing/sse_framing.h"
#include "base/result.h"
#include "core/http/http_client.h"

namespace mirel::provider {

inline constexpr std::string_view kGenerationCancelled = "AI generation cancelled";
inline constexpr std::string_view kGuidanceInterrupted = "AI provider round interrupted by user guidance";
// Error codes of the two failures callers tell apart from the others.
inline constexpr std::string_view kCancelledCode = "cancelled";
inline constexpr std::string_view kDeadlineCode = "deadline";

// The usage bookkeeping of one attempt.
class AttemptUsage {
 public:
  virtual ~AttemptUsage() = default;
  virtual void read(std::string_view text) = 0;
  // The first close counts; later ones do nothing.
  virtual void close(bool succeeded) = 0;
};
using UsageRecorderFactory = std::function<std::unique_ptr<AttemptUsage>(
    std::string_view url, std::string_view model, std::string_view api_name, const std::optional<std::string>& session,
    const std::optional<std::string>& message, std::uint32_t attempt)>;

// The recorder a loop uses when its environment names none; the program installs
// the usage capture here at start-up (none installed: nothing is recorded).
void install_default_usage_recorder(UsageRecorderFactory factory);

struct ProviderRequestLoopInput {
  std::string body;
  std::string model;
  std::string endpoint_url;
  std::optional<std::string> api_key;
  std::optional<std::string> session_id;
  std::optional<std::string> message_label;
  bool responses_stream_retries_allowed = true;
  bool bodies_suppressed_in_logs = false;
  ApiKind api = ApiKind::OpenAiChat;
  // Polled while sending, reading and waiting.
  std::function<bool()> cancelled;
  // The whole run, retries included, ends at this time with the deadline code.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The main call's live stream consumer; absent for the other instances.
  StreamConsumer* consumer = nullptr;
};

struct ProviderResponse {
  std::uint16_t status = 0;
  std::string body;
  std::vector<std::string> answer_pieces;
  // An answer found only in the whole body (a non-streamed JSON answer or
  // completed snapshots) when the events gave no visible piece.
  std::optional<std::string> stream_note;
};

// What the loop takes from its surroundings; tests replace the waiting.
struct LoopEnvironment {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Waits for `delay`; false when `stop` fired first.
  std::function<bool(std::chrono::milliseconds delay, const std::function<bool()>& stop)> wait;
  // The HTTP client; the shared provider client when empty.
  std::shared_ptr<http::Client> client;
  UsageRecorderFactory usage;
};

// A completed run gives the response (also a non-success status that was not
// retried); a failure carries the user text (debug-log hint included where
// due), with `kCancelledCode` or `kDeadlineCode` as its code for those cases.
Result<ProviderResponse> provider_request_loop(ProviderRequestLoopInput input, const LoopEnvironment& environment = {});

}  // namespace mirel::provider
