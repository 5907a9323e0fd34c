#pragma once
// IPC commands of the diagnostic log.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "core/diagnostic_log/reader.h"

namespace mirel {

// `ai_read_session_runtime_log`: the session's diagnostic log. It reads files for up to seconds,
// so the asynchronous command runs on the blocking pool.
Result<SessionRuntimeLog> ai_read_session_runtime_log(const std::string& session_id);

namespace commands {
Status register_diagnostic_log_commands(CommandRegistry& registry);
}  // namespace commands

}  // namespace mirel
