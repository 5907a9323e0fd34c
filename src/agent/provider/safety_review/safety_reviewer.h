#pragma once
// The independent file-deletion safety reviewer: a separate, tool-forced
// request to the turn's own provider and model that must answer with exactly
// one `submit_safety_review` call. Fail-closed: every failure gives the one
// fixed error text and the detail goes only to the log.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/json/value.h"

#include "agent/provider/turn_provider/resolved_provider.h"
#include "agent/provider/request_loop/stream_loop.h"
#include "agent/records/input_token_stats.h"
#include "base/result.h"

namespace mirel::provider {

inline constexpr std::string_view kReviewerFailClosed =
    "The independent AI safety reviewer failed; the operation was denied by fail-closed policy";
inline constexpr std::chrono::seconds kReviewerDeadline{45};

struct ReviewerResult {
  std::string function_name;
  std::string arguments;
  std::optional<agent::AiInputTokenStats> usage;
};

// What the turn hands on to the request loop.
struct ReviewerRequestContext {
  std::function<bool()> cancelled;
  // Tests shorten the deadline and replace the loop's waiting and client.
  std::chrono::milliseconds deadline = kReviewerDeadline;
  LoopEnvironment environment;
};

mirel::json::Value safety_reviewer_request_body(const ResolvedProviderConfig& provider, const mirel::json::Value& payload);

// Blocks the calling thread (never a task of the asynchronous runtime).
Result<ReviewerResult> run_safety_reviewer_call(const ResolvedProviderConfig& provider, const mirel::json::Value& payload,
                                                std::string_view action_digest, std::string_view session_id,
                                                std::string_view message_id, const ReviewerRequestContext& context);

std::string fail_closed_reviewer_error(const ResolvedProviderConfig& provider, std::string_view session_id,
                                       std::string_view message_id, std::string_view detail);

}  // namespace mirel::provider
