#include "agent/provider/stream_parsing/stream_events.h"

#include <algorithm>

#include "base/sha256.h"
#include "base/utf.h"
#include "agent/provider/stream_parsing/json_members.h"
#include "agent/provider/endpoints/provider_endpoints.h"

namespace mirel::provider {

using nlohmann::json;

namespace {

constexpr std::string_view kDone = "[DONE]";

using detail::member;
using detail::string_member;

bool string_member_is(const json& value, std::string_view key, std::string_view expected) {
  const std::string* found = string_member(value, key);
  return found != nullptr && *found == expected;
}

// `value.a.b` when every step exists.
const json* path(const json& value, std::string_view a, std::string_view b) {
  const json* first = member(value, a);
  return first == nullptr ? nullptr : member(*first, b);
}

const json* first_choice(const json& event) {
  const json* choices = member(event, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return nullptr;
  return &(*choices)[0];
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view text) { return mirel::trim_unicode_whitespace(text); }

bool is_blank(std::string_view text) { return trim(text).empty(); }

using detail::ascii_lower;

std::string image_mime(const json& event) {
  const std::string* format = string_member(event, "output_format");
  std::string lowered = ascii_lower(trim(format != nullptr ? std::string_view(*format) : "png"));
  if (lowered == "jpeg" || lowered == "jpg") return "image/jpeg";
  if (lowered == "webp") return "image/webp";
  return "image/png";
}

bool is_image_item_with_result(const json& item) {
  const std::string* result = string_member(item, "result");
  return string_member_is(item, "type", "image_generation_call") && result != nullptr && !is_blank(*result);
}

bool array_has_image_item(const json* array) {
  if (array == nullptr || !array->is_array()) return false;
  return std::any_of(array->begin(), array->end(), [](const json& item) { return is_image_item_with_result(item); });
}

// A tool_calls member that counts: not null, "", [] or {}.
bool non_empty_tool_calls(const json* value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_string() || value->is_array() || value->is_object()) return !value->empty() &&
                                                                             !(value->is_string() && value->get_ref<const std::string&>().empty());
  return true;
}

// Parses every payload except "[DONE]", skipping the ones that are not JSON.
template <typename Visit>
void for_each_json_payload(const std::vector<std::string_view>& payloads, Visit visit) {
  for (std::string_view payload : payloads) {
    if (payload == kDone) continue;
    json event = detail::parse_bounded(payload);
    if (event.is_discarded()) continue;
    visit(event);
  }
}

// The redacted text, cut to 4000 characters, as a JSON string literal.
std::string quoted_redacted_preview(std::string_view text, const std::optional<std::string>& api_key) {
  std::string redacted = redact_provider_secrets(text, api_key);
  std::string cut(mirel::take_scalars(redacted, 4000));
  if (cut.size() < redacted.size()) cut += "...[truncated]";
  return json(cut).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string_view> sse_data_payload(std::string_view line) {
  std::string_view trimmed = trim(line);
  if (trimmed.empty() || trimmed.front() == ':') return std::nullopt;
  if (trimmed.substr(0, 5) == "data:") {
    std::string_view rest = trim(trimmed.substr(5));
    if (rest.empty()) return std::nullopt;
    return rest;
  }
  if (trimmed.front() == '{') return trimmed;
  return std::nullopt;
}

std::vector<std::string_view> response_payloads(std::string_view text) {
  std::vector<std::string_view> payloads;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto payload = sse_data_payload(line)) payloads.push_back(*payload);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return payloads;
}

std::vector<std::string_view> response_payloads_with_body(std::string_view text) {
  std::vector<std::string_view> payloads = response_payloads(text);
  std::string_view whole = trim(text);
  if (!whole.empty() && std::find(payloads.begin(), payloads.end(), whole) == payloads.end() &&
      json::accept(whole)) {
    payloads.push_back(whole);
  }
  return payloads;
}

Result<json> parse_stream_payload(std::string_view payload) {
  auto value = ::mirel::json::parse(payload);
  if (!value) return fail("Provider stream event is not valid JSON: " + value.error().message);
  return std::move(*value);
}

std::vector<std::string> content_array_texts(const json& array) {
  std::vector<std::string> texts;
  if (!array.is_array()) return texts;
  for (const json& element : array) {
    if (const std::string* text = string_member(element, "text")) texts.push_back(*text);
    else if (const std::string* content = string_member(element, "content")) texts.push_back(*content);
  }
  return texts;
}

std::optional<std::string> json_text_of_content(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    if (const std::string* text = string_member(value, "text")) return *text;
    if (const std::string* content = string_member(value, "content")) return *content;
    return std::nullopt;
  }
  if (value.is_array()) {
    std::string joined;
    for (const std::string& text : content_array_texts(value)) joined += text;
    return joined;
  }
  return std::nullopt;
}

std::string compact_json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> responses_item_text(const json& item) {
  if (const json* content = member(item, "content")) {
    if (auto text = json_text_of_content(*content)) return text;
  }
  if (const std::string* text = string_member(item, "text")) return *text;
  if (const std::string* text = string_member(item, "output_text")) return *text;
  return std::nullopt;
}

std::optional<std::string> responses_output_text(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::string joined;
  for (const json& element : value) {
    if (auto text = responses_item_text(element)) joined += *text;
  }
  return joined;
}

namespace {

// The merge on the joined text of the piece list (the list itself only ever
// matters joined).
void merge_into_joined(std::string& joined, std::string_view piece) {
  if (joined.empty()) {
    joined = piece;
    return;
  }
  if (joined.find(piece) != std::string::npos) return;
  if (piece.find(joined) != std::string_view::npos) {
    joined = piece;
    return;
  }
  joined += piece;
}

}  // namespace

void merge_answer_piece(std::vector<std::string>& pieces, std::string piece) {
  std::string joined;
  for (const std::string& existing : pieces) joined += existing;
  if (pieces.empty() || joined.find(piece) == std::string::npos) {
    if (!pieces.empty() && piece.find(joined) != std::string::npos) pieces.clear();
    pieces.push_back(std::move(piece));
  }
}

std::optional<TextDelta> parse_anthropic_text_delta(const json& event) {
  const std::string* type = string_member(event, "type");
  if (type == nullptr) return std::nullopt;
  const json* block = nullptr;
  bool thinking = false;
  if (*type == "content_block_delta") {
    block = member(event, "delta");
    if (block == nullptr || !block->is_object()) return std::nullopt;
    thinking = string_member_is(*block, "type", "thinking_delta") || member(*block, "thinking") != nullptr;
  } else if (*type == "content_block_start") {
    block = member(event, "content_block");
    if (block == nullptr || !block->is_object()) return std::nullopt;
    thinking = string_member_is(*block, "type", "thinking");
  } else {
    return std::nullopt;
  }
  const json* chosen = member(*block, "text");
  if (chosen == nullptr) chosen = member(*block, "thinking");
  if (chosen == nullptr || !chosen->is_string()) return std::nullopt;
  return TextDelta{thinking, chosen->get<std::string>()};
}

std::optional<std::string> parse_chat_content_delta(const json& event) {
  const json* choice = first_choice(event);
  if (choice == nullptr) return std::nullopt;
  if (const json* content = path(*choice, "delta", "content")) {
    if (auto text = json_text_of_content(*content)) return text;
  }
  if (const json* content = path(*choice, "message", "content")) {
    if (auto text = json_text_of_content(*content)) return text;
  }
  if (const std::string* text = string_member(*choice, "text")) return *text;
  return std::nullopt;
}

std::optional<std::string> parse_chat_reasoning_delta(const json& event) {
  const json* choice = first_choice(event);
  if (choice == nullptr) return std::nullopt;
  if (const json* content = path(*choice, "delta", "reasoning_content")) {
    if (auto text = json_text_of_content(*content)) return text;
  }
  if (const json* content = path(*choice, "message", "reasoning_content")) {
    if (auto text = json_text_of_content(*content)) return text;
  }
  return std::nullopt;
}

bool chat_chunk_has_tool_call(const json& event) {
  const json* choices = member(event, "choices");
  if (choices == nullptr || !choices->is_array()) return false;
  for (const json& choice : *choices) {
    if (string_member_is(choice, "finish_reason", "tool_calls")) return true;
    if (non_empty_tool_calls(path(choice, "delta", "tool_calls"))) return true;
    if (non_empty_tool_calls(path(choice, "message", "tool_calls"))) return true;
  }
  return false;
}

bool responses_event_has_function_call(const json& event) {
  const std::string* type = string_member(event, "type");
  if (type != nullptr && type->find("function_call") != std::string::npos) return true;
  const json* item = member(event, "item");
  return item != nullptr && string_member_is(*item, "type", "function_call");
}

bool stream_event_signals_tool_call(ApiKind api, const json& event) {
  switch (api) {
    case ApiKind::OpenAiChat:
      return chat_chunk_has_tool_call(event);
    case ApiKind::OpenAiResponses:
      return responses_event_has_function_call(event);
    case ApiKind::AnthropicMessages: {
      if (string_member_is(event, "type", "content_block_start")) {
        if (const json* block = member(event, "content_block")) {
          if (string_member_is(*block, "type", "tool_use") || string_member_is(*block, "type", "server_tool_use")) {
            return true;
          }
        }
      }
      if (const json* delta = member(event, "delta"); delta != nullptr && string_member_is(*delta, "stop_reason", "tool_use")) {
        return true;
      }
      const json* message = member(event, "message");
      return message != nullptr && string_member_is(*message, "stop_reason", "tool_use");
    }
  }
  return false;
}

std::optional<std::string> responses_item_id(const json& item) {
  const json* id = member(item, "id");
  if (id == nullptr) id = member(item, "call_id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

Result<std::vector<StreamSignal>> handle_provider_stream_event(ApiKind api, std::string_view payload) {
  auto parsed = parse_stream_payload(payload);
  if (!parsed) return parsed.failure();
  return stream_event_signals(api, *parsed, payload);
}

std::vector<StreamSignal> stream_event_signals(ApiKind api, const json& event, std::string_view payload) {
  std::vector<StreamSignal> signals;
  switch (api) {
    case ApiKind::OpenAiChat: {
      if (auto reasoning = parse_chat_reasoning_delta(event); reasoning && !reasoning->empty()) {
        signals.push_back({StreamSignalKind::reasoning_text, std::move(*reasoning)});
      }
      if (auto answer = parse_chat_content_delta(event)) {
        signals.push_back({StreamSignalKind::answer_text, std::move(*answer)});
      }
      if (chat_chunk_has_tool_call(event)) signals.push_back({StreamSignalKind::native_action, {}});
      break;
    }
    case ApiKind::OpenAiResponses: {
      const std::string* type = string_member(event, "type");
      std::string_view kind = type != nullptr ? std::string_view(*type) : std::string_view();
      const std::string* delta = string_member(event, "delta");
      if (type != nullptr && (ends_with(kind, ".reasoning_text.delta") || ends_with(kind, ".reasoning_summary_text.delta")) &&
          delta != nullptr && !delta->empty()) {
        signals.push_back({StreamSignalKind::reasoning_text, *delta});
      }
      if ((type == nullptr || ends_with(kind, ".output_text.delta") || kind == "response.output_text.delta") &&
          delta != nullptr) {
        signals.push_back({StreamSignalKind::answer_text, *delta});
      }
      const json* item = member(event, "item");
      if (kind == "response.output_item.added" && item != nullptr &&
          string_member_is(*item, "type", "image_generation_call")) {
        signals.push_back({StreamSignalKind::image_generation_in_progress, {}});
      } else if (kind == "response.image_generation_call.in_progress") {
        signals.push_back({StreamSignalKind::image_generation_in_progress, {}});
      } else if (kind == "response.image_generation_call.generating") {
        signals.push_back({StreamSignalKind::image_generation_generating, {}});
      } else if (kind == "response.image_generation_call.partial_image") {
        const std::string* data = string_member(event, "partial_image_b64");
        if (data != nullptr && !is_blank(*data)) {
          signals.push_back({StreamSignalKind::partial_image,
                             "data:" + image_mime(event) + ";base64," + std::string(trim(*data))});
        }
      }
      if ((item != nullptr && is_image_item_with_result(*item)) || array_has_image_item(path(event, "response", "output")) ||
          array_has_image_item(member(event, "output"))) {
        signals.push_back({StreamSignalKind::image_output, std::string(payload)});
      }
      if (responses_event_has_function_call(event)) signals.push_back({StreamSignalKind::native_action, {}});
      break;
    }
    case ApiKind::AnthropicMessages: {
      if (auto delta = parse_anthropic_text_delta(event); delta && !delta->text.empty()) {
        signals.push_back({delta->thinking ? StreamSignalKind::reasoning_text : StreamSignalKind::answer_text,
                           std::move(delta->text)});
      }
      const json* block = member(event, "content_block");
      if (string_member_is(event, "type", "content_block_start") && block != nullptr &&
          string_member_is(*block, "type", "tool_use")) {
        signals.push_back({StreamSignalKind::native_action, {}});
      } else if (const json* content = path(event, "message", "content");
                 content != nullptr && content->is_array() &&
                 std::any_of(content->begin(), content->end(),
                             [](const json& element) { return string_member_is(element, "type", "tool_use"); })) {
        signals.push_back({StreamSignalKind::native_action, {}});
      }
      break;
    }
  }
  return signals;
}

void TerminalSummaryFold::add(const json& event) {
  switch (api_) {
    case ApiKind::OpenAiChat: {
      const json* choices = member(event, "choices");
      if (choices == nullptr || !choices->is_array()) return;
      for (const json& choice : *choices) {
        for (std::string_view holder : {"delta", "message"}) {
          const json* calls = path(choice, holder, "tool_calls");
          if (calls != nullptr && calls->is_array() && !calls->empty()) summary_.native_action_seen = true;
        }
        const std::string* reason = string_member(choice, "finish_reason");
        if (reason == nullptr || reason->empty()) continue;
        summary_.provider_terminal_observed = true;
        summary_.provider_finish_reason = *reason;
        if (*reason != "stop" && *reason != "tool_calls" && *reason != "function_call") {
          summary_.abnormal_end_reason = *reason;
        }
      }
      return;
    }
    case ApiKind::OpenAiResponses: {
      const std::string* type_member = string_member(event, "type");
      std::string type = type_member != nullptr ? *type_member : std::string();
      const json* response = member(event, "response");
      const json& object = response != nullptr ? *response : event;
      const std::string* status_member = string_member(object, "status");
      std::string status = status_member != nullptr ? *status_member : std::string();
      if (type == "response.completed" || status == "completed") {
        summary_.provider_terminal_observed = true;
        summary_.provider_finish_reason = "completed";
      }
      if (type == "response.failed" || type == "response.incomplete" || status == "failed" || status == "incomplete") {
        summary_.provider_terminal_observed = true;
        const json* reason = path(object, "incomplete_details", "reason");
        if (reason != nullptr && reason->is_string()) summary_.abnormal_end_reason = reason->get<std::string>();
        else summary_.abnormal_end_reason = !status.empty() ? status : type;
      }
      if (const json* item = member(event, "item"); item != nullptr && string_member_is(*item, "type", "function_call")) {
        summary_.native_action_seen = true;
      }
      return;
    }
    case ApiKind::AnthropicMessages: {
      if (string_member_is(event, "type", "message_stop")) message_stop_seen_ = true;
      const json* reason = nullptr;
      if (const json* delta = member(event, "delta"); delta != nullptr && member(*delta, "stop_reason") != nullptr) {
        reason = member(*delta, "stop_reason");
      } else {
        const json* message = member(event, "message");
        reason = member(message != nullptr ? *message : event, "stop_reason");
      }
      if (reason != nullptr && reason->is_string() && !reason->get_ref<const std::string&>().empty()) {
        const std::string& text_reason = reason->get_ref<const std::string&>();
        stop_reason_seen_ = true;
        summary_.provider_finish_reason = text_reason;
        if (text_reason != "end_turn" && text_reason != "tool_use" && text_reason != "stop_sequence" &&
            text_reason != "refusal") {
          summary_.abnormal_end_reason = text_reason;
        }
      }
      if (const json* block = member(event, "content_block"); block != nullptr && string_member_is(*block, "type", "tool_use")) {
        summary_.native_action_seen = true;
      }
      return;
    }
  }
}

ProviderTerminalSummary TerminalSummaryFold::finish(std::string_view text) const {
  ProviderTerminalSummary summary = summary_;
  if (api_ == ApiKind::AnthropicMessages) {
    bool whole_message = false;
    std::string_view trimmed = trim(text);
    if (!trimmed.empty() && trimmed.front() == '{') {
      json whole = detail::parse_bounded(trimmed);
      whole_message = !whole.is_discarded() && whole.is_object() && string_member_is(whole, "type", "message");
    }
    summary.provider_terminal_observed = stop_reason_seen_ && (message_stop_seen_ || whole_message);
  }
  return summary;
}

ProviderTerminalSummary response_terminal_summary(ApiKind api, std::string_view text) {
  TerminalSummaryFold fold(api);
  for (std::string_view payload : response_payloads_with_body(text)) {
    if (payload == kDone) {
      fold.add_done();
      continue;
    }
    json event = detail::parse_bounded(payload);
    if (!event.is_discarded()) fold.add(event);
  }
  return fold.finish(text);
}

void AnswerFold::add(const json& event) {
  std::optional<std::string> piece;
  switch (api_) {
    case ApiKind::OpenAiChat:
      piece = parse_chat_content_delta(event);
      break;
    case ApiKind::OpenAiResponses:
      if (const std::string* value = string_member(event, "text")) piece = *value;
      else if (const std::string* output = string_member(event, "output_text")) piece = *output;
      else if (const json* part = member(event, "part"); part != nullptr && (piece = json_text_of_content(*part))) {
      } else if (const json* item = member(event, "item"); item != nullptr && (piece = responses_item_text(*item))) {
      } else if (const json* output = path(event, "response", "output");
                 output != nullptr && (piece = responses_output_text(*output))) {
      } else if (const json* own = member(event, "output"); own != nullptr) {
        piece = responses_output_text(*own);
      }
      break;
    case ApiKind::AnthropicMessages: {
      auto delta = parse_anthropic_text_delta(event);
      if (delta && !delta->thinking && !delta->text.empty()) {
        piece = std::move(delta->text);
        break;
      }
      for (const json* candidate : {member(event, "delta"), member(event, "content_block"), member(event, "content"),
                                    path(event, "message", "content")}) {
        if (candidate == nullptr) continue;
        if ((piece = json_text_of_content(*candidate))) break;
      }
      break;
    }
  }
  if (!piece || piece->empty()) return;
  if (!has_answer_ && !is_blank(*piece)) has_answer_ = true;
  if (!keep_text_) return;
  pieces_ += *piece;
  ends_.push_back(pieces_.size());
}

std::optional<std::string> AnswerFold::finish() const {
  if (!has_answer_) return std::nullopt;
  if (!keep_text_) return std::string();
  std::string joined;
  std::size_t start = 0;
  for (std::size_t end : ends_) {
    merge_into_joined(joined, std::string_view(pieces_).substr(start, end - start));
    start = end;
  }
  return joined;
}

Result<std::optional<std::string>> extract_answer_text_delta(ApiKind api, std::string_view text) {
  AnswerFold fold(api);
  for (std::string_view payload : response_payloads(text)) {
    if (payload == kDone) continue;
    auto parsed = parse_stream_payload(payload);
    if (!parsed) return parsed.failure();
    fold.add(*parsed);
  }
  return fold.finish();
}

Result<std::vector<ResponsesImageOutput>> parse_responses_output_items(std::string_view text) {
  std::vector<ResponsesImageOutput> outputs;
  auto take = [&](const json& item) {
    if (!string_member_is(item, "type", "image_generation_call")) return;
    const std::string* result = string_member(item, "result");
    if (result == nullptr || result->empty()) return;
    const std::string* id = string_member(item, "id");
    std::string key = id != nullptr && !is_blank(*id) ? std::string(trim(*id)) : "image-generation-" + sha256_hex(*result);
    const std::string* revised = string_member(item, "revised_prompt");
    ResponsesImageOutput output{key, *result, revised != nullptr ? std::optional<std::string>(*revised) : std::nullopt};
    auto existing = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.id == key; });
    if (existing == outputs.end()) {
      outputs.push_back(std::move(output));
      return;
    }
    if (!output.revised_prompt) output.revised_prompt = existing->revised_prompt;
    *existing = std::move(output);
  };
  for (std::string_view payload : response_payloads_with_body(text)) {
    if (payload == kDone) continue;
    auto parsed = parse_stream_payload(payload);
    if (!parsed) return parsed.failure();
    if (const json* item = member(*parsed, "item")) take(*item);
    for (const json* list : {path(*parsed, "response", "output"), member(*parsed, "output")}) {
      if (list != nullptr && list->is_array()) {
        for (const json& item : *list) take(item);
      }
    }
  }
  return outputs;
}

std::string summarize_responses_output_types(std::string_view text, const std::vector<std::string>& answer_pieces,
                                             const std::optional<std::string>& api_key) {
  std::string answer;
  for (const std::string& piece : answer_pieces) answer += piece;
  if (!is_blank(answer)) return quoted_redacted_preview(answer, api_key);
  auto images = parse_responses_output_items(text);
  if (!images || images->empty()) return quoted_redacted_preview(text, api_key);
  json summary = {{"assistantTextChars", 0},
                  {"generatedImageCount", images->size()},
                  {"outputTypes", json::array({"image_generation_call"})}};
  return quoted_redacted_preview(summary.dump(), api_key);
}

Result<std::vector<PartialImage>> parse_responses_partial_image_event(std::string_view text) {
  std::vector<PartialImage> images;
  for (std::string_view payload : response_payloads_with_body(text)) {
    if (payload == kDone) continue;
    auto parsed = parse_stream_payload(payload);
    if (!parsed) return parsed.failure();
    const json& event = *parsed;
    if (!string_member_is(event, "type", "response.image_generation_call.partial_image")) continue;
    const std::string* data = string_member(event, "partial_image_b64");
    if (data == nullptr || is_blank(*data)) continue;
    std::string trimmed(trim(*data));
    std::string id;
    for (std::string_view key : {"item_id", "call_id", "id"}) {
      const json* value = member(event, key);
      if (value == nullptr) continue;
      if (value->is_string() && !is_blank(value->get_ref<const std::string&>())) {
        id = std::string(trim(value->get_ref<const std::string&>()));
      }
      break;
    }
    if (id.empty()) id = "image-generation-partial-" + sha256_hex(trimmed);
    images.push_back({std::move(id), image_mime(event), std::move(trimmed)});
  }
  return images;
}

bool response_text_has_completed_response(std::string_view text) {
  bool found = false;
  for_each_json_payload(response_payloads_with_body(text), [&](const json& event) {
    if (!event.is_object()) return;
    const json* output = member(event, "output");
    if (string_member_is(event, "type", "response.completed") ||
        (string_member_is(event, "status", "completed") && output != nullptr && output->is_array())) {
      found = true;
    }
  });
  return found;
}

std::string no_assistant_text_message(ApiKind api, std::string_view text) {
  bool any_json = false;
  bool tool_call = false;
  for_each_json_payload(response_payloads(text), [&](const json& event) {
    any_json = true;
    if (stream_event_signals_tool_call(api, event)) tool_call = true;
  });
  if (tool_call) {
    return "Provider returned a tool call but no assistant text. This endpoint expects the client to run the provider "
           "tool call and send the tool result back; Mirel AI does not support that provider tool-call loop yet. Use a "
           "Responses endpoint/model with server-side web search, or choose a model that answers without provider "
           "tool calls.";
  }
  if (any_json) {
    return "Provider stream completed with only non-text events and no assistant text. The selected endpoint or model "
           "may not be compatible with Mirel AI's streaming parser.";
  }
  return "Provider response did not include assistant text";
}

std::string preview_response_body(std::string_view text) {
  std::string_view trimmed = trim(text);
  std::string_view cut = mirel::take_scalars(trimmed, 768);
  std::string out(cut);
  if (cut.size() < trimmed.size()) out += "...[truncated]";
  return out;
}

}  // namespace mirel::provider
