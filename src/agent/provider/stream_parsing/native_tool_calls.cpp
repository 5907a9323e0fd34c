#include "agent/provider/stream_parsing/native_tool_calls.h"

#include <map>

#include "base/utf.h"
#include "agent/provider/stream_parsing/json_members.h"
#include "agent/provider/stream_parsing/stream_events.h"

namespace mirel::provider {

using json = mirel::json::Value;

namespace {

std::string_view trim(std::string_view text) { return mirel::trim_unicode_whitespace(text); }

using detail::member;
using detail::string_member;

std::optional<std::string> optional_string(const json& value, std::string_view key) {
  const std::string* found = string_member(value, key);
  return found != nullptr ? std::optional<std::string>(*found) : std::nullopt;
}

std::optional<std::uint64_t> non_negative_index(const json& value) {
  const json* index = member(value, "index");
  if (index == nullptr) return std::nullopt;
  if (index->is_number_unsigned()) return index->get<std::uint64_t>();
  if (index->is_number_integer() && index->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(index->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> signed_index(const json& value) {
  const json* index = member(value, "index");
  if (index == nullptr) return std::nullopt;
  if (index->is_number_integer() && !index->is_number_unsigned()) return index->get<std::int64_t>();
  if (index->is_number_unsigned() && index->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(index->get<std::uint64_t>());
  }
  return std::nullopt;
}

struct PendingChat {
  std::string name;
  std::string arguments;
  std::optional<std::string> id;
};

struct PendingResponses {
  std::string key;
  std::string name;
  std::string arguments;
  std::optional<std::string> call_id;
};

struct PendingBlock {
  std::string name;
  std::optional<std::string> id;
  std::optional<json> input;
  std::string partial_json;
};

class Collector {
 public:
  explicit Collector(std::vector<NativeToolCall>* raw) : raw_(raw) {}

  NativeActions actions;

  Status from_arguments_text(std::optional<std::string> id, std::string name, std::string text) {
    NativeToolCall call{std::move(id), std::move(name), json(), std::move(text)};
    if (raw_ != nullptr) {
      raw_->push_back(std::move(call));
      return {};
    }
    return record_native_tool_call(call.id, call.name, call.arguments_text, actions);
  }

  Status from_value(std::optional<std::string> id, std::string name, json arguments, std::string text) {
    NativeToolCall call{std::move(id), std::move(name), std::move(arguments), std::move(text)};
    if (raw_ != nullptr) {
      raw_->push_back(std::move(call));
      return {};
    }
    return validate_native_action_envelope(call.id, call.name, call.arguments, actions);
  }

  bool raw() const { return raw_ != nullptr; }

 private:
  std::vector<NativeToolCall>* raw_;
};

PendingResponses& responses_entry(std::vector<PendingResponses>& table, const std::string& key) {
  for (PendingResponses& entry : table) {
    if (entry.key == key) return entry;
  }
  table.push_back({key, {}, {}, std::nullopt});
  return table.back();
}

void erase_responses_entry(std::vector<PendingResponses>& table, const std::string& key) {
  std::erase_if(table, [&](const PendingResponses& entry) { return entry.key == key; });
}

Status responses_function_call_item(const json& item, std::vector<PendingResponses>& table, Collector& collector) {
  const std::string* type = string_member(item, "type");
  const std::string* name = string_member(item, "name");
  const std::string* arguments = string_member(item, "arguments");
  if (type == nullptr || *type != "function_call" || name == nullptr || arguments == nullptr) return {};
  std::optional<std::string> call_id = optional_string(item, "call_id");
  if (!call_id) call_id = optional_string(item, "id");
  std::string key = responses_item_id(item).value_or(*name);
  if (!trim(*arguments).empty()) {
    MIREL_TRY(collector.from_arguments_text(call_id, *name, *arguments));
    erase_responses_entry(table, key);
    return {};
  }
  PendingResponses& entry = responses_entry(table, key);
  if (call_id) entry.call_id = call_id;
  if (entry.name.empty()) entry.name = *name;
  return {};
}

Status finish_anthropic_tool_use(PendingBlock block, Collector& collector) {
  if (!trim(block.partial_json).empty()) {
    if (collector.raw()) return collector.from_value(block.id, block.name, json(), block.partial_json);
    auto arguments = ::mirel::json::parse(block.partial_json);
    if (!arguments) {
      return fail("Provider native workspace tool arguments are not valid JSON: " + arguments.error().message);
    }
    return collector.from_value(block.id, block.name, std::move(*arguments), block.partial_json);
  }
  json arguments = block.input ? *block.input : json::object();
  std::string text = compact_json_text(arguments);
  return collector.from_value(block.id, block.name, std::move(arguments), std::move(text));
}

Status native_call_from_tool_use_block(const json& block, Collector& collector) {
  const std::string* type = string_member(block, "type");
  const std::string* name = string_member(block, "name");
  const json* input = member(block, "input");
  if (type == nullptr || *type != "tool_use" || name == nullptr || input == nullptr) return {};
  return collector.from_value(optional_string(block, "id"), *name, *input, compact_json_text(*input));
}

std::string empty_arguments_text(std::string_view name) {
  return "Provider native OpenAI Chat tool `" + std::string(name) + "` returned empty arguments";
}

constexpr std::string_view kOmittedName = "Provider native OpenAI Chat tool call omitted the function name";

Status collect(ApiKind api, std::string_view text, Collector& collector) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, PendingChat> chat;
  std::vector<PendingResponses> responses;
  std::map<std::int64_t, PendingBlock> blocks;

  for (std::string_view payload : response_payloads(text)) {
    if (payload == "[DONE]") continue;
    auto parsed = parse_stream_payload(payload);
    if (!parsed) return parsed.failure();
    const json& event = *parsed;
    switch (api) {
      case ApiKind::OpenAiChat: {
        const json* choices = member(event, "choices");
        if (choices == nullptr || !choices->is_array()) break;
        for (const json& choice : *choices) {
          std::uint64_t choice_index = non_negative_index(choice).value_or(0);
          const json* message = member(choice, "message");
          const json* complete = message != nullptr ? member(*message, "tool_calls") : nullptr;
          if (complete != nullptr && complete->is_array()) {
            for (const json& element : *complete) {
              const json* function = member(element, "function");
              if (function == nullptr) continue;
              const std::string* raw_name = string_member(*function, "name");
              std::string name = raw_name != nullptr ? std::string(trim(*raw_name)) : std::string();
              if (name.empty()) return fail(std::string(kOmittedName));
              const std::string* arguments = string_member(*function, "arguments");
              if (arguments == nullptr) {
                return fail("Provider native OpenAI Chat tool `" + name + "` omitted arguments");
              }
              if (trim(*arguments).empty()) return fail(empty_arguments_text(name));
              MIREL_TRY(collector.from_arguments_text(optional_string(element, "id"), name, *arguments));
            }
          }
          const json* delta = member(choice, "delta");
          const json* fragments = delta != nullptr ? member(*delta, "tool_calls") : nullptr;
          if (fragments == nullptr || !fragments->is_array()) continue;
          for (const json& fragment : *fragments) {
            PendingChat& entry = chat[{choice_index, non_negative_index(fragment).value_or(0)}];
            if (const std::string* id = string_member(fragment, "id")) entry.id = *id;
            if (const json* function = member(fragment, "function")) {
              if (const std::string* name = string_member(*function, "name"); name != nullptr && !trim(*name).empty()) {
                entry.name = *name;
              }
              if (const std::string* arguments = string_member(*function, "arguments")) entry.arguments += *arguments;
            }
          }
        }
        break;
      }
      case ApiKind::OpenAiResponses: {
        const std::string* type = string_member(event, "type");
        if (type != nullptr &&
            (*type == "response.function_call_arguments.delta" || *type == "response.function_call_arguments.done")) {
          const json* key = member(event, "item_id");
          if (key == nullptr) key = member(event, "call_id");
          if (key == nullptr) key = member(event, "id");
          if (key != nullptr && key->is_string()) {
            const std::string& key_text = key->get_ref<const std::string&>();
            bool existed = std::any_of(responses.begin(), responses.end(),
                                       [&](const PendingResponses& entry) { return entry.key == key_text; });
            PendingResponses& entry = responses_entry(responses, key_text);
            if (!existed) entry.call_id = key_text;
            if (const std::string* delta = string_member(event, "delta")) entry.arguments += *delta;
            if (const std::string* arguments = string_member(event, "arguments")) entry.arguments = *arguments;
          }
        }
        if (const json* item = member(event, "item")) MIREL_TRY(responses_function_call_item(*item, responses, collector));
        MIREL_TRY(responses_function_call_item(event, responses, collector));
        break;
      }
      case ApiKind::AnthropicMessages: {
        const std::string* type = string_member(event, "type");
        std::optional<std::int64_t> index = signed_index(event);
        if (type != nullptr && *type == "content_block_start") {
          const json* block = member(event, "content_block");
          if (block != nullptr && string_member(*block, "type") != nullptr &&
              *string_member(*block, "type") == "tool_use") {
            if (!index) {
              MIREL_TRY(native_call_from_tool_use_block(*block, collector));
            } else if (const std::string* name = string_member(*block, "name")) {
              const json* input = member(*block, "input");
              blocks[*index] = PendingBlock{*name, optional_string(*block, "id"),
                                            input != nullptr ? std::optional<json>(*input) : std::nullopt, {}};
            }
          }
        } else if (type != nullptr && *type == "content_block_delta" && index) {
          const json* delta = member(event, "delta");
          const std::string* partial = delta != nullptr ? string_member(*delta, "partial_json") : nullptr;
          auto found = blocks.find(*index);
          if (partial != nullptr && found != blocks.end()) found->second.partial_json += *partial;
        } else if (type != nullptr && *type == "content_block_stop" && index) {
          auto found = blocks.find(*index);
          if (found != blocks.end()) {
            PendingBlock block = std::move(found->second);
            blocks.erase(found);
            MIREL_TRY(finish_anthropic_tool_use(std::move(block), collector));
          }
        }
        const json* message = member(event, "message");
        const json* content = message != nullptr ? member(*message, "content") : nullptr;
        if (content != nullptr && content->is_array()) {
          for (const json& element : *content) MIREL_TRY(native_call_from_tool_use_block(element, collector));
        }
        break;
      }
    }
  }

  for (auto& [key, entry] : chat) {
    std::string name(trim(entry.name));
    if (name.empty()) return fail(std::string(kOmittedName));
    if (trim(entry.arguments).empty()) return fail(empty_arguments_text(name));
    MIREL_TRY(collector.from_arguments_text(entry.id, name, entry.arguments));
  }
  for (PendingResponses& entry : responses) {
    if (trim(entry.name).empty() || trim(entry.arguments).empty()) continue;
    MIREL_TRY(collector.from_arguments_text(entry.call_id, entry.name, entry.arguments));
  }
  for (auto& [index, block] : blocks) MIREL_TRY(finish_anthropic_tool_use(std::move(block), collector));
  return {};
}

}  // namespace

Result<NativeActions> handle_native_tool_call_event(ApiKind api, std::string_view text) {
  Collector collector(nullptr);
  MIREL_TRY(collect(api, text, collector));
  NativeActions& actions = collector.actions;
  if (actions.user_choices.size() >= 2) {
    return fail(
        "Provider native response returned multiple request_user_choice calls; Mirel AI accepts one visual choice "
        "request per model turn");
  }
  int kinds = !actions.workspace_calls.empty() + !actions.subagent_tasks.empty() + !actions.user_choices.empty();
  if (kinds > 1) {
    return fail(
        "Provider native response mixed workspace tool calls with delegate_subagents or request_user_choice; Mirel AI "
        "requires one action kind per model turn");
  }
  return std::move(actions);
}

Result<std::vector<NativeToolCall>> read_native_tool_calls(ApiKind api, std::string_view text) {
  std::vector<NativeToolCall> calls;
  Collector collector(&calls);
  MIREL_TRY(collect(api, text, collector));
  return calls;
}

std::optional<std::vector<HistoryToolCall>> history_entry_tool_calls(
    std::string_view entry_call_id, const std::optional<std::string>& entry_tool_name, const json& entry_arguments,
    const std::optional<std::vector<HistoryToolCall>>& entry_calls) {
  if (entry_calls && !entry_calls->empty()) {
    std::vector<HistoryToolCall> calls;
    for (std::size_t position = 0; position < entry_calls->size(); ++position) {
      HistoryToolCall call = (*entry_calls)[position];
      if (!call.id || trim(*call.id).empty()) {
        call.id = position == 0 ? std::string(entry_call_id)
                                : std::string(entry_call_id) + "_" + std::to_string(position);
      }
      calls.push_back(std::move(call));
    }
    return calls;
  }
  if (entry_tool_name) {
    return std::vector<HistoryToolCall>{{*entry_tool_name, std::string(entry_call_id), entry_arguments}};
  }
  return std::nullopt;
}

}  // namespace mirel::provider
