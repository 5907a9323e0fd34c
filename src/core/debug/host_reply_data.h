#pragma once
// The typed payload of a Reze debug host reply, tagged adjacently by `type` with the content under
// `value` (either order; the two-element array [type, value] too). The debug-host client reads it
// from the reply line's text with json::decode_text, so keys are met in text order and a repeated
// key fails; a `value` met before `type` is held and read once the variant is known, with the same
// result and errors.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/debug/debug_records.h"
#include "core/json/record.h"

namespace mirel::debug {

// The content of a `flash` reply.
struct HostFlashOutcome {
  std::optional<std::string> cleanup_warning;
  friend bool operator==(const HostFlashOutcome&, const HostFlashOutcome&) = default;
};
MIREL_RECORD(HostFlashOutcome, "HostFlashOutcome",
             field(&HostFlashOutcome::cleanup_warning, "cleanupWarning", optional));

// Every variant carries content.
struct HostReplyData
    : std::variant<HostFlashOutcome, std::vector<DebugStackFrame>, std::vector<DebugVariable>, DebugVariable,
                   std::vector<DebugRegister>, DebugMemoryBlock> {
  using variant::variant;
};
MIREL_UNION(HostReplyData, "HostReplyData", adjacently_tagged("type", "value"),
            alternative<HostFlashOutcome>("flash"),
            alternative<std::vector<DebugStackFrame>>("stackFrames"),
            alternative<std::vector<DebugVariable>>("variables"),
            alternative<DebugVariable>("evaluation"),
            alternative<std::vector<DebugRegister>>("registers"),
            alternative<DebugMemoryBlock>("memory"));

}  // namespace mirel::debug
