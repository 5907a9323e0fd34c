#pragma once
// Watches the tool definitions each provider request carries: when they
// differ from those of the last request of the same session, request kind
// and capability profile (or there is none yet), a few DEBUG lines say what
// changed; an unchanged request writes nothing. Diagnostic only: it never
// alters, fails or delays a request (its store lock is only ever tried).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/completion/model_input.h"
#include "agent/records/input_token_stats.h"

namespace mirel::agent {

void probe_tool_definitions(std::string_view session_id, std::string_view message_id, std::string_view request_round,
                            AiProviderRequestKind kind, const ModelInputProjection& projection);

// The probe's lines for one request, without writing them (the store is
// updated); empty when nothing is to be written or the store was busy.
std::vector<std::string> tool_definition_probe_lines(std::string_view session_id, std::string_view message_id,
                                                     std::string_view request_round, AiProviderRequestKind kind,
                                                     const ModelInputProjection& projection,
                                                     std::chrono::steady_clock::time_point now);

// The text unchanged when it is 1 to 96 bytes of [A-Za-z0-9-.:_], else
// "redacted-" and 32 hex digits of its SHA-256.
std::string loggable_identifier(std::string_view text);

}  // namespace mirel::agent
