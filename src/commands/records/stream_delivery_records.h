#pragma once
// The web UI's report comparing the agent events it received live with the event list the
// generation command returned. Read only; no relation between the counts is checked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/records/machine_word.h"
#include "core/json/record.h"

namespace mirel::commands {

// One run of sequence numbers never received, `end` inclusive; taken as sent even when end < start.
struct AiStreamSequenceRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const AiStreamSequenceRange&, const AiStreamSequenceRange&) = default;
};
MIREL_RECORD(AiStreamSequenceRange, "AiStreamSequenceRange",
             field(&AiStreamSequenceRange::start, "start", required | machine_word),
             field(&AiStreamSequenceRange::end, "end", required | machine_word));

struct AiStreamDeliveryDiagnostics {
  std::string session_id;
  std::string message_id;
  std::string stream_id;
  std::uint64_t response_event_count = 0;
  std::uint64_t callback_event_count = 0;
  std::uint64_t applied_event_count = 0;
  std::uint64_t sequenced_event_count = 0;
  std::uint64_t unique_sequence_count = 0;
  std::uint64_t missing_sequence_count = 0;
  std::uint64_t missing_middle_sequence_count = 0;
  std::uint64_t missing_tail_sequence_count = 0;
  std::vector<AiStreamSequenceRange> missing_sequence_ranges;
  std::uint64_t duplicate_sequence_count = 0;
  std::uint64_t out_of_order_count = 0;
  std::uint64_t unexpected_sequence_count = 0;
  std::uint64_t ignored_event_count = 0;
  bool sequence_capture_available = false;
  std::optional<std::string> terminal_event_type;  // "done" or "error"
  std::optional<MachineWord> terminal_sequence;
  bool active_at_response = false;
};
MIREL_RECORD(AiStreamDeliveryDiagnostics, "AiStreamDeliveryDiagnostics",
             field(&AiStreamDeliveryDiagnostics::session_id, "sessionId", required),
             field(&AiStreamDeliveryDiagnostics::message_id, "messageId", required),
             field(&AiStreamDeliveryDiagnostics::stream_id, "streamId", required),
             field(&AiStreamDeliveryDiagnostics::response_event_count, "responseEventCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::callback_event_count, "callbackEventCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::applied_event_count, "appliedEventCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::sequenced_event_count, "sequencedEventCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::unique_sequence_count, "uniqueSequenceCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::missing_sequence_count, "missingSequenceCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::missing_middle_sequence_count, "missingMiddleSequenceCount",
                   required | machine_word),
             field(&AiStreamDeliveryDiagnostics::missing_tail_sequence_count, "missingTailSequenceCount",
                   required | machine_word),
             field(&AiStreamDeliveryDiagnostics::missing_sequence_ranges, "missingSequenceRanges", required),
             field(&AiStreamDeliveryDiagnostics::duplicate_sequence_count, "duplicateSequenceCount",
                   required | machine_word),
             field(&AiStreamDeliveryDiagnostics::out_of_order_count, "outOfOrderCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::unexpected_sequence_count, "unexpectedSequenceCount",
                   required | machine_word),
             field(&AiStreamDeliveryDiagnostics::ignored_event_count, "ignoredEventCount", required | machine_word),
             field(&AiStreamDeliveryDiagnostics::sequence_capture_available, "sequenceCaptureAvailable", required),
             field(&AiStreamDeliveryDiagnostics::terminal_event_type, "terminalEventType", optional),
             field(&AiStreamDeliveryDiagnostics::terminal_sequence, "terminalSequence", optional),
             field(&AiStreamDeliveryDiagnostics::active_at_response, "activeAtResponse", required));

}  // namespace mirel::commands
