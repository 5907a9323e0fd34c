#pragma once
// IPC command bodies of the diagnostic log. They run on a blocking worker.

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace mirel {

// `ai_read_session_runtime_log` with {"sessionId": "..."}: the session's
// diagnostic log as {"contents", "truncated", "metadata"}.
Result<nlohmann::json> ai_read_session_runtime_log(const nlohmann::json& args);

}  // namespace mirel
