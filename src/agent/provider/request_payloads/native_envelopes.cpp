#include "agent/provider/request_payloads/native_envelopes.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "base/utf.h"
#include "core/json/reader.h"

namespace mirel::provider {
namespace {

using ::mirel::take_scalars;
using ::mirel::trim_unicode_whitespace;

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

constexpr std::size_t kMaxSubagentTasks = 4;
constexpr std::size_t kMinChoiceOptions = 2;
constexpr std::size_t kMaxChoiceOptions = 4;

std::string fnv1a_64_hex(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

std::string not_an_object(std::string_view what, std::string_view name) {
  return "Provider native " + std::string(what) + " `" + std::string(name) +
         "` arguments do not match Mirel AI schema: arguments must be a JSON object";
}

Status validate_subagents(std::string_view name, const mirel::json::Value& arguments, NativeActions& actions) {
  if (!arguments.is_object()) return fail(not_an_object("subagent tool", name));
  auto envelope = read_native_subagent_task_envelope(arguments);
  if (!envelope.ok()) return fail("Provider native subagent tool arguments are not valid: " + envelope.error().message);
  if (envelope->tasks.empty()) return fail("Provider native subagent tool requires at least one task");
  if (envelope->tasks.size() > kMaxSubagentTasks) {
    return fail("Provider native subagent tool supports at most " + std::to_string(kMaxSubagentTasks) + " tasks");
  }
  auto tasks = validate_subagent_task_requests(std::move(envelope->tasks));
  if (!tasks.ok()) return tasks.failure();
  for (auto& task : *tasks) actions.subagent_tasks.push_back(std::move(task));
  return {};
}

Status validate_user_choice(const std::optional<std::string>& call_id, std::string_view name,
                            const mirel::json::Value& arguments, NativeActions& actions) {
  if (!arguments.is_object()) return fail(not_an_object("user choice tool", name));
  auto envelope = read_native_user_choice_envelope(arguments);
  if (!envelope.ok()) return fail("Provider native user choice arguments are not valid: " + envelope.error().message);
  agent::UserChoiceRequest request;
  request.question = std::string(take_scalars(trim_unicode_whitespace(envelope->question), 1000));
  if (request.question.empty()) return fail("Provider native user choice question cannot be empty");
  if (envelope->options.size() < kMinChoiceOptions || envelope->options.size() > kMaxChoiceOptions) {
    return fail("Provider native user choice requires " + std::to_string(kMinChoiceOptions) + " to " +
                std::to_string(kMaxChoiceOptions) + " options");
  }
  std::set<std::string> ids;
  auto options = validate_user_choice_options(std::move(envelope->options), ids);
  if (!options.ok()) return options.failure();
  request.options = std::move(*options);
  request.recommended_option_id = std::string(trim_unicode_whitespace(envelope->recommended_option_id));
  if (!ids.contains(request.recommended_option_id)) {
    return fail("Provider native user choice recommendedOptionId must match one option id");
  }
  const bool usable_id = call_id && !trim_unicode_whitespace(*call_id).empty();
  request.tool_call_id = usable_id ? *call_id : "mirel_ai_choice_" + fnv1a_64_hex(arguments.dump());
  // The decision scope keeps its default; the turn stamps `requestedAt` when it records the request.
  actions.user_choices.push_back(std::move(request));
  return {};
}

}  // namespace

Result<NativeUserChoiceEnvelope> read_native_user_choice_envelope(const mirel::json::Value& arguments) {
  return json::decode<NativeUserChoiceEnvelope>(arguments);
}

Result<NativeSubagentTaskEnvelope> read_native_subagent_task_envelope(const mirel::json::Value& arguments) {
  return json::decode<NativeSubagentTaskEnvelope>(arguments);
}

Result<std::vector<agent::UserChoiceOption>> validate_user_choice_options(std::vector<NativeUserChoiceOption> options,
                                                                          std::set<std::string>& ids) {
  std::vector<agent::UserChoiceOption> out;
  out.reserve(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    auto& option = options[i];
    std::string id(take_scalars(trim_unicode_whitespace(option.id), 64));
    if (id.empty()) return fail("User choice option " + number + " id cannot be empty");
    for (char c : id) {
      if (!is_id_char(c)) {
        return fail("User choice option " + number +
                    " id must use only ASCII letters, numbers, hyphens, or underscores");
      }
    }
    if (!ids.insert(id).second) return fail("User choice option id `" + id + "` is duplicated");
    std::string label(take_scalars(trim_unicode_whitespace(option.label), 200));
    if (label.empty()) return fail("User choice option " + number + " label cannot be empty");
    agent::UserChoiceOption accepted{std::move(id), std::move(label), trimmed_bounded(option.description, 1000)};
    out.push_back(std::move(accepted));
  }
  return out;
}

Status validate_native_action_envelope(const std::optional<std::string>& call_id, std::string_view name,
                                       const mirel::json::Value& arguments, NativeActions& actions) {
  if (name == "delegate_subagents") return validate_subagents(name, arguments, actions);
  if (name == "request_user_choice") return validate_user_choice(call_id, name, arguments, actions);
  if (!arguments.is_object()) return fail(not_an_object("workspace tool", name));
  actions.workspace_calls.push_back(agent::WorkspaceToolCall{call_id, std::string(name), arguments});
  return {};
}

Status record_native_tool_call(const std::optional<std::string>& call_id, std::string_view name,
                               std::string_view arguments_text, NativeActions& actions) {
  auto arguments = json::parse(arguments_text);
  if (!arguments.ok()) return fail("Provider native tool arguments are not valid JSON: " + arguments.error().message);
  return validate_native_action_envelope(call_id, name, *arguments, actions);
}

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
