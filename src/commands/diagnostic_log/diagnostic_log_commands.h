#pragma once
// IPC commands of the diagnostic log.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "commands/records/stream_delivery_records.h"
#include "core/diagnostic_log/reader.h"

namespace mirel {

// The web UI's stream delivery report as one log record: its level ("DEBUG" for a clean
// delivery, "WARN" otherwise) and its message.
struct StreamDeliverySummary {
  std::string level;
  std::string message;
};
StreamDeliverySummary stream_delivery_summary(const commands::AiStreamDeliveryDiagnostics& report);

// Trimmed, only A-Z a-z 0-9 "-" ":" "_" kept, at most 160 characters; "unknown" when empty.
std::string sanitize_delivery_id(std::string_view text);

// `ai_record_stream_delivery_diagnostics`: writes the summary into the diagnostic log; cannot fail.
void ai_record_stream_delivery_diagnostics(const commands::AiStreamDeliveryDiagnostics& request);

// `ai_read_session_runtime_log`: the session's diagnostic log. It reads files for up to seconds,
// so the asynchronous command runs on the blocking pool.
Result<SessionRuntimeLog> ai_read_session_runtime_log(const std::string& session_id);

namespace commands {
Status register_diagnostic_log_commands(CommandRegistry& registry);
}  // namespace commands

}  // namespace mirel
