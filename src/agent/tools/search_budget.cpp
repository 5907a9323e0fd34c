#include "agent/tools/search_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mirel::agent::tools {
namespace {

constexpr std::uint64_t kReadBlockBytes = 64 * 1024;

// Records "time_budget" or "byte_budget" (time first) when used up; true when a reason is set.
bool budget_spent(SearchBudgetState& state) {
  if (!state.stop_reason) {
    if (state.clock->monotonic_now() - state.start >= state.budgets.time_limit) {
      state.stop("time_budget");
    } else if (state.scan.bytes_read >= state.budgets.max_total_bytes) {
      state.stop("byte_budget");
    }
  }
  return state.stop_reason.has_value();
}

}  // namespace

Result<SearchStep> check_search_budget(SearchBudgetState& state, const WorkspaceToolContext& context) {
  MIREL_TRY(check_generation_cancelled(context));
  return budget_spent(state) ? SearchStep::stop : SearchStep::go_on;
}

Result<std::optional<std::string>> read_file_under_search_budget(int fd, SearchBudgetState& state,
                                                                 const WorkspaceToolContext& context) {
  std::string content;
  char block[kReadBlockBytes];
  std::uint64_t file_bytes = 0;
  for (;;) {
    MIREL_TRY(check_generation_cancelled(context));
    if (budget_spent(state)) return std::optional<std::string>();
    std::uint64_t wanted = std::min({state.budgets.max_total_bytes - state.scan.bytes_read,
                                     state.budgets.max_file_bytes + 1 - file_bytes, kReadBlockBytes});
    if (wanted == 0) {
      state.stop("byte_budget");
      return std::optional<std::string>();
    }
    ssize_t got = ::read(fd, block, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      ++state.scan.read_errors;
      return std::optional<std::string>();
    }
    if (got == 0) return std::optional<std::string>(std::move(content));
    auto count = static_cast<std::uint64_t>(got);
    state.scan.bytes_read += count;
    file_bytes += count;
    content.append(block, count);
    if (file_bytes > state.budgets.max_file_bytes) {
      ++state.scan.skipped_large_files;
      return std::optional<std::string>();
    }
  }
}

}  // namespace mirel::agent::tools
