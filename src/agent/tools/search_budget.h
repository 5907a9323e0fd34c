#pragma once
// The budgets of one workspace search and the budgeted read of one candidate file.
//
// A search stops at a result cap, a file cap, a byte budget or a time budget; once a stop reason
// is recorded it stays, and every later check or read answers "stop". Files are read in blocks of
// at most 64 KiB so cancellation and the budgets are looked at between blocks, and never more than
// the per-file cap plus one byte is read: that extra byte tells an oversized file (perhaps grown
// since its size was looked at) from one exactly at the cap.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "agent/tools/tool_context.h"
#include "base/clock.h"
#include "base/result.h"

namespace mirel::agent::tools {

struct SearchBudgets {
  std::uint64_t max_file_bytes = 2ull * 1024 * 1024;
  std::uint64_t max_total_bytes = 64ull * 1024 * 1024;
  std::uint64_t max_files = 20000;
  std::chrono::milliseconds time_limit{5000};
};

struct SearchScanStats {
  std::uint64_t files_visited = 0;
  std::uint64_t files_read = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t skipped_large_files = 0;
  std::uint64_t read_errors = 0;
};

struct SearchBudgetState {
  SearchBudgetState(SearchBudgets limits, const Clock& time)
      : budgets(limits), clock(&time), start(time.monotonic_now()) {}

  SearchBudgets budgets;
  const Clock* clock;
  std::chrono::steady_clock::time_point start;
  SearchScanStats scan;
  // "result_limit", "file_limit", "byte_budget" or "time_budget"; set once.
  std::optional<std::string> stop_reason;

  void stop(std::string reason) {
    if (!stop_reason) stop_reason = std::move(reason);
  }
};
using WorkspaceSearchBudget = SearchBudgetState;

enum class SearchStep { go_on, stop };

// Cancellation first ("AI generation cancelled"), then the time and byte budgets: answers stop
// once any stop reason is recorded.
Result<SearchStep> check_search_budget(SearchBudgetState& state, const WorkspaceToolContext& context);

// Reads the whole of an open file within the budgets: its bytes, or none when it is skipped (a
// read error or an oversized file moves a counter; a used-up budget records its stop reason), or
// the cancellation error.
Result<std::optional<std::string>> read_file_under_search_budget(int fd, SearchBudgetState& state,
                                                                 const WorkspaceToolContext& context);
inline Result<std::optional<std::string>> search_budget_error(int fd, SearchBudgetState& state,
                                                              const WorkspaceToolContext& context) {
  return read_file_under_search_budget(fd, state, context);
}

}  // namespace mirel::agent::tools
