#pragma once
// Per-tool time-outs and the timed run of one call: the call runs on the calling thread with a
// child of the generation's token, and a watchdog beside it cancels that child once the tool's
// time-out passed on the clock's monotonic time. A call that timed out is answered with the
// time-out outcome, whatever it returned, unless the generation itself was cancelled. Nothing is
// interrupted from outside: a handler stops early only where it polls its token.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "agent/tools/tool_outcome.h"
#include "base/clock.h"
#include "core/runtime/cancellation.h"

namespace mirel::agent::tools {

// read_file, read_line: 10 s; find_files, git_status, git_log, search_text, web_search: 20 s;
// read_many, read_xlsx, read_pdf, git_diff: 30 s; mirel_knowledge_search: 150 s; exact names,
// every other tool none.
std::optional<std::chrono::seconds> tool_timeout_seconds(std::string_view tool_name);

using TokenedToolRun = std::function<WorkspaceToolOutcome(const runtime::CancellationToken& token)>;

// Runs `run` with `generation` when the tool has no time-out, else with a watched child token.
WorkspaceToolOutcome run_timed_tool_call(std::string_view tool_name, const runtime::CancellationToken& generation,
                                         Clock& clock, const TokenedToolRun& run);

// The same with an explicit time-out.
WorkspaceToolOutcome run_with_tool_timeout(std::chrono::nanoseconds timeout,
                                           const runtime::CancellationToken& generation, Clock& clock,
                                           const TokenedToolRun& run);

}  // namespace mirel::agent::tools
