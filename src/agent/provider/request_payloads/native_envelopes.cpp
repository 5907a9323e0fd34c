#include "agent/provider/request_payloads/native_envelopes.h"

#include <utility>

#include "agent/provider/request_payloads/text_bits.h"

namespace mirel::provider {
namespace {

using detail::take_scalars;
using detail::trim_unicode_whitespace;

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The trimmed text cut to `limit` characters, or nothing when it is blank.
std::optional<std::string> trimmed_bounded(const std::optional<std::string>& text, std::size_t limit) {
  if (!text) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(take_scalars(trimmed, limit));
}

}  // namespace

Result<SubagentTask> normalize_subagent_task(const NativeSubagentTaskRequest& task, std::size_t n) {
  const std::string number = std::to_string(n);
  SubagentTask out;
  out.prompt = std::string(take_scalars(trim_unicode_whitespace(task.prompt), 8000));
  if (out.prompt.empty()) return fail("Subagent task " + number + " prompt cannot be empty");
  out.name = trimmed_bounded(task.name, 80).value_or("Subagent " + number);
  out.role = trimmed_bounded(task.role, 120);
  if (task.id) {
    for (char c : trim_unicode_whitespace(*task.id)) {
      if (out.id.size() == 64) break;
      if (is_id_char(c)) out.id += c;
    }
  }
  if (out.id.empty()) out.id = "subagent-" + number;
  return out;
}

Result<std::vector<SubagentTask>> validate_subagent_task_requests(std::vector<NativeSubagentTaskRequest> tasks) {
  std::vector<SubagentTask> out;
  out.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    auto task = normalize_subagent_task(tasks[i], i + 1);
    if (!task.ok()) return task.failure();
    out.push_back(std::move(*task));
  }
  return out;
}

}  // namespace mirel::provider
