#include "commands/diagnostic_log/diagnostic_log_commands.h"

#include <string_view>

#include "base/utf.h"
#include "commands/dispatch/glue.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel {
namespace {

constexpr std::size_t kMaxDeliveryIdLength = 160;
constexpr std::size_t kMaxWrittenRanges = 12;

std::string written_ranges(const std::vector<commands::AiStreamSequenceRange>& ranges) {
  std::string out;
  for (std::size_t i = 0; i < ranges.size() && i < kMaxWrittenRanges; ++i) {
    const auto& range = ranges[i];
    if (range.end < range.start) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(range.start);
    if (range.end > range.start) out += "-" + std::to_string(range.end);
  }
  if (ranges.size() > kMaxWrittenRanges) out += ",...";
  return out.empty() ? "none" : out;
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string sanitize_delivery_id(std::string_view text) {
  std::string kept;
  for (char c : trim_unicode_whitespace(text)) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == ':' || c == '_';
    if (!allowed) continue;
    kept.push_back(c);
    if (kept.size() == kMaxDeliveryIdLength) break;
  }
  return kept.empty() ? "unknown" : kept;
}

StreamDeliverySummary stream_delivery_summary(const commands::AiStreamDeliveryDiagnostics& report) {
  const auto& r = report;
  std::string terminal_type = "none";
  if (r.terminal_event_type == "done" || r.terminal_event_type == "error") terminal_type = *r.terminal_event_type;
  const std::string terminal_sequence = r.terminal_sequence ? std::to_string(r.terminal_sequence->value) : "none";
  std::string message = "AI stream frontend delivery summary session=" + sanitize_delivery_id(r.session_id) +
                        " message=" + sanitize_delivery_id(r.message_id) +
                        " stream=" + sanitize_delivery_id(r.stream_id) +
                        " responseEvents=" + std::to_string(r.response_event_count) +
                        " callbackEvents=" + std::to_string(r.callback_event_count) +
                        " appliedEvents=" + std::to_string(r.applied_event_count) +
                        " sequencedEvents=" + std::to_string(r.sequenced_event_count) +
                        " uniqueSequences=" + std::to_string(r.unique_sequence_count) +
                        " missingSequences=" + std::to_string(r.missing_sequence_count) +
                        " missingMiddle=" + std::to_string(r.missing_middle_sequence_count) +
                        " missingTail=" + std::to_string(r.missing_tail_sequence_count) +
                        " missingRanges=" + written_ranges(r.missing_sequence_ranges) +
                        " duplicateSequences=" + std::to_string(r.duplicate_sequence_count) +
                        " outOfOrder=" + std::to_string(r.out_of_order_count) +
                        " unexpectedSequences=" + std::to_string(r.unexpected_sequence_count) +
                        " ignoredEvents=" + std::to_string(r.ignored_event_count) +
                        " sequenceCaptureAvailable=" + flag(r.sequence_capture_available) +
                        " terminalType=" + terminal_type + " terminalSequence=" + terminal_sequence +
                        " activeAtResponse=" + flag(r.active_at_response);
  const bool clean = r.sequence_capture_available && r.missing_middle_sequence_count == 0 &&
                     (r.missing_sequence_count == 0 || r.active_at_response) && r.duplicate_sequence_count == 0 &&
                     r.out_of_order_count == 0 && r.unexpected_sequence_count == 0 && r.ignored_event_count == 0;
  return {clean ? "DEBUG" : "WARN", std::move(message)};
}

void ai_record_stream_delivery_diagnostics(const commands::AiStreamDeliveryDiagnostics& request) {
  StreamDeliverySummary summary = stream_delivery_summary(request);
  write_diagnostic_log(summary.level, summary.message);
}

Result<SessionRuntimeLog> ai_read_session_runtime_log(const std::string& session_id) {
  return read_session_runtime_log(session_id);
}

namespace commands {

Status register_diagnostic_log_commands(CommandRegistry& registry) {
  MIREL_TRY(registry.add_sync("ai_record_stream_delivery_diagnostics",
                              make_glue(&ai_record_stream_delivery_diagnostics,
                                        record<AiStreamDeliveryDiagnostics>("request"))));
  return registry.add_async("ai_read_session_runtime_log",
                            make_glue(&ai_read_session_runtime_log, text("sessionId")),
                            Placement::blocking_pool);
}

}  // namespace commands
}  // namespace mirel
