#include "agent/provider/stream_parsing/stream_events.h"

#include <algorithm>
#include <functional>

#include "base/sha256.h"
#include "base/utf.h"
#include "agent/provider/stream_parsing/json_members.h"
#include "agent/provider/endpoints/provider_endpoints.h"

namespace mirel::provider {

using json = mirel::json::Value;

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

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view trim(std::string_view text) { return mirel::trim_unicode_whitespace(text); }

bool is_blank(std::string_view text) { return trim(text).empty(); }

using detail::ascii_lower;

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

namespace {

using detail::JsonView;
using detail::any_element;
using detail::owned;

// ---- the readers, over either view ----

template <typename View>
View first_choice_of(const View& event) {
  return event.member("choices").first();
}

// The readers below answer views of the event's own text where they can; a
// text they compose (the join of a content array) goes to `scratch`, which
// must outlive the answer.
using TextView = std::optional<std::string_view>;

template <typename View>
void append_content_array_texts(const View& array, const std::function<void(std::string_view)>& take) {
  for (View element = array.first(); element; element = element.next()) {
    if (auto text = detail::text_member(element, "text")) take(*text);
    else if (auto content = detail::text_member(element, "content")) take(*content);
  }
}

template <typename View>
TextView text_of_content(const View& value, std::string& scratch) {
  if (auto text = value.string()) return text;
  if (value.is_object()) {
    if (auto text = detail::text_member(value, "text")) return text;
    return detail::text_member(value, "content");
  }
  if (value.is_array()) {
    std::string joined;
    append_content_array_texts(value, [&](std::string_view text) { joined += text; });
    scratch = std::move(joined);
    return std::string_view(scratch);
  }
  return std::nullopt;
}

template <typename View>
TextView item_text(const View& item, std::string& scratch) {
  if (View content = item.member("content")) {
    if (auto text = text_of_content(content, scratch)) return text;
  }
  if (auto text = detail::text_member(item, "text")) return text;
  return detail::text_member(item, "output_text");
}

template <typename View>
TextView output_text(const View& value, std::string& scratch) {
  if (!value.is_array()) return std::nullopt;
  std::string joined;
  std::string inner;
  for (View element = value.first(); element; element = element.next()) {
    if (auto text = item_text(element, inner)) joined += *text;
  }
  scratch = std::move(joined);
  return std::string_view(scratch);
}

struct TextDeltaView {
  bool thinking = false;
  std::string_view text;
};

template <typename View>
std::optional<TextDeltaView> anthropic_text_delta(const View& event) {
  auto type = detail::text_member(event, "type");
  if (!type) return std::nullopt;
  View block;
  bool thinking = false;
  if (*type == "content_block_delta") {
    block = event.member("delta");
    if (!block.is_object()) return std::nullopt;
    thinking = detail::text_member_is(block, "type", "thinking_delta") || static_cast<bool>(block.member("thinking"));
  } else if (*type == "content_block_start") {
    block = event.member("content_block");
    if (!block.is_object()) return std::nullopt;
    thinking = detail::text_member_is(block, "type", "thinking");
  } else {
    return std::nullopt;
  }
  View chosen = block.member("text");
  if (!chosen) chosen = block.member("thinking");
  auto text = chosen.string();
  if (!text) return std::nullopt;
  return TextDeltaView{thinking, *text};
}

template <typename View>
TextView chat_content_delta(const View& event, std::string& scratch) {
  View choice = first_choice_of(event);
  if (!choice) return std::nullopt;
  if (View content = detail::member_path(choice, "delta", "content")) {
    if (auto text = text_of_content(content, scratch)) return text;
  }
  if (View content = detail::member_path(choice, "message", "content")) {
    if (auto text = text_of_content(content, scratch)) return text;
  }
  return detail::text_member(choice, "text");
}

template <typename View>
TextView chat_reasoning_delta(const View& event, std::string& scratch) {
  View choice = first_choice_of(event);
  if (!choice) return std::nullopt;
  if (View content = detail::member_path(choice, "delta", "reasoning_content")) {
    if (auto text = text_of_content(content, scratch)) return text;
  }
  if (View content = detail::member_path(choice, "message", "reasoning_content")) {
    if (auto text = text_of_content(content, scratch)) return text;
  }
  return std::nullopt;
}

// A tool_calls member that counts: not null, "", [] or {}.
template <typename View>
bool non_empty_tool_calls(const View& value) {
  if (!value || value.is_null()) return false;
  if (auto text = value.string()) return !text->empty();
  if (value.is_array() || value.is_object()) return value.size() > 0;
  return true;
}

template <typename View>
bool chat_has_tool_call(const View& event) {
  return any_element(event.member("choices"), [](const View& choice) {
    return detail::text_member_is(choice, "finish_reason", "tool_calls") ||
           non_empty_tool_calls(detail::member_path(choice, "delta", "tool_calls")) ||
           non_empty_tool_calls(detail::member_path(choice, "message", "tool_calls"));
  });
}

template <typename View>
bool responses_function_call(const View& event) {
  auto type = detail::text_member(event, "type");
  if (type && type->find("function_call") != std::string_view::npos) return true;
  return detail::text_member_is(event.member("item"), "type", "function_call");
}

template <typename View>
bool signals_tool_call(ApiKind api, const View& event) {
  switch (api) {
    case ApiKind::OpenAiChat:
      return chat_has_tool_call(event);
    case ApiKind::OpenAiResponses:
      return responses_function_call(event);
    case ApiKind::AnthropicMessages: {
      if (detail::text_member_is(event, "type", "content_block_start")) {
        View block = event.member("content_block");
        if (detail::text_member_is(block, "type", "tool_use") ||
            detail::text_member_is(block, "type", "server_tool_use")) {
          return true;
        }
      }
      if (detail::text_member_is(event.member("delta"), "stop_reason", "tool_use")) return true;
      return detail::text_member_is(event.member("message"), "stop_reason", "tool_use");
    }
  }
  return false;
}

template <typename View>
std::string image_mime_of(const View& event) {
  auto format = detail::text_member(event, "output_format");
  std::string lowered = ascii_lower(trim(format ? *format : std::string_view("png")));
  if (lowered == "jpeg" || lowered == "jpg") return "image/jpeg";
  if (lowered == "webp") return "image/webp";
  return "image/png";
}

template <typename View>
bool image_item_with_result(const View& item) {
  auto result = detail::text_member(item, "result");
  return detail::text_member_is(item, "type", "image_generation_call") && result && !is_blank(*result);
}

template <typename View>
bool has_image_item(const View& array) {
  return any_element(array, [](const View& item) { return image_item_with_result(item); });
}

template <typename View, typename Emit>
void each_signal(ApiKind api, const View& event, std::string_view payload, Emit emit) {
  std::string scratch;
  switch (api) {
    case ApiKind::OpenAiChat: {
      if (auto reasoning = chat_reasoning_delta(event, scratch); reasoning && !reasoning->empty()) {
        emit(StreamSignalKind::reasoning_text, *reasoning);
      }
      if (auto answer = chat_content_delta(event, scratch)) emit(StreamSignalKind::answer_text, *answer);
      if (chat_has_tool_call(event)) emit(StreamSignalKind::native_action, std::string_view());
      break;
    }
    case ApiKind::OpenAiResponses: {
      auto type = detail::text_member(event, "type");
      std::string_view kind = type ? *type : std::string_view();
      auto delta = detail::text_member(event, "delta");
      if (type && (ends_with(kind, ".reasoning_text.delta") || ends_with(kind, ".reasoning_summary_text.delta")) &&
          delta && !delta->empty()) {
        emit(StreamSignalKind::reasoning_text, *delta);
      }
      if ((!type || ends_with(kind, ".output_text.delta") || kind == "response.output_text.delta") && delta) {
        emit(StreamSignalKind::answer_text, *delta);
      }
      View item = event.member("item");
      if (kind == "response.output_item.added" && detail::text_member_is(item, "type", "image_generation_call")) {
        emit(StreamSignalKind::image_generation_in_progress, std::string_view());
      } else if (kind == "response.image_generation_call.in_progress") {
        emit(StreamSignalKind::image_generation_in_progress, std::string_view());
      } else if (kind == "response.image_generation_call.generating") {
        emit(StreamSignalKind::image_generation_generating, std::string_view());
      } else if (kind == "response.image_generation_call.partial_image") {
        auto data = detail::text_member(event, "partial_image_b64");
        if (data && !is_blank(*data)) {
          scratch = "data:" + image_mime_of(event) + ";base64," + std::string(trim(*data));
          emit(StreamSignalKind::partial_image, std::string_view(scratch));
        }
      }
      if ((item && image_item_with_result(item)) || has_image_item(detail::member_path(event, "response", "output")) ||
          has_image_item(event.member("output"))) {
        emit(StreamSignalKind::image_output, payload);
      }
      if (responses_function_call(event)) emit(StreamSignalKind::native_action, std::string_view());
      break;
    }
    case ApiKind::AnthropicMessages: {
      if (auto delta = anthropic_text_delta(event); delta && !delta->text.empty()) {
        emit(delta->thinking ? StreamSignalKind::reasoning_text : StreamSignalKind::answer_text, delta->text);
      }
      View block = event.member("content_block");
      if (detail::text_member_is(event, "type", "content_block_start") &&
          detail::text_member_is(block, "type", "tool_use")) {
        emit(StreamSignalKind::native_action, std::string_view());
      } else if (View content = detail::member_path(event, "message", "content");
                 content.is_array() && any_element(content, [](const View& element) {
                   return detail::text_member_is(element, "type", "tool_use");
                 })) {
        emit(StreamSignalKind::native_action, std::string_view());
      }
      break;
    }
  }
}

template <typename View>
std::vector<StreamSignal> signals_of(ApiKind api, const View& event, std::string_view payload) {
  std::vector<StreamSignal> signals;
  each_signal(api, event, payload, [&](StreamSignalKind kind, std::string_view text) {
    signals.push_back({kind, std::string(text)});
  });
  return signals;
}

}  // namespace

std::vector<std::string> content_array_texts(const json& array) {
  std::vector<std::string> texts;
  append_content_array_texts(JsonView(array), [&](std::string_view text) { texts.emplace_back(text); });
  return texts;
}

std::optional<std::string> json_text_of_content(const json& value) {
  std::string scratch;
  return owned(text_of_content(JsonView(value), scratch));
}

std::string compact_json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> responses_item_text(const json& item) {
  std::string scratch;
  return owned(item_text(JsonView(item), scratch));
}

std::optional<std::string> responses_output_text(const json& value) {
  std::string scratch;
  return owned(output_text(JsonView(value), scratch));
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
  auto delta = anthropic_text_delta(JsonView(event));
  if (!delta) return std::nullopt;
  return TextDelta{delta->thinking, std::string(delta->text)};
}

std::optional<std::string> parse_chat_content_delta(const json& event) {
  std::string scratch;
  return owned(chat_content_delta(JsonView(event), scratch));
}

std::optional<std::string> parse_chat_reasoning_delta(const json& event) {
  std::string scratch;
  return owned(chat_reasoning_delta(JsonView(event), scratch));
}

bool chat_chunk_has_tool_call(const json& event) { return chat_has_tool_call(JsonView(event)); }

bool responses_event_has_function_call(const json& event) { return responses_function_call(JsonView(event)); }

bool stream_event_signals_tool_call(ApiKind api, const json& event) { return signals_tool_call(api, JsonView(event)); }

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
  return signals_of(api, JsonView(event), payload);
}

std::vector<StreamSignal> stream_event_signals(ApiKind api, EventScan::Value event, std::string_view payload) {
  return signals_of(api, event, payload);
}

void for_each_stream_signal(ApiKind api, EventScan::Value event, std::string_view payload,
                            const std::function<void(StreamSignalKind, std::string_view)>& visit) {
  each_signal(api, event, payload, visit);
}

void for_each_stream_signal(ApiKind api, const json& event, std::string_view payload,
                            const std::function<void(StreamSignalKind, std::string_view)>& visit) {
  each_signal(api, JsonView(event), payload, visit);
}

void TerminalSummaryFold::add(const json& event) { add_event(JsonView(event)); }
void TerminalSummaryFold::add(EventScan::Value event) { add_event(event); }

template <typename View>
void TerminalSummaryFold::add_event(const View& event) {
  switch (api_) {
    case ApiKind::OpenAiChat: {
      for (View choice = event.member("choices").first(); choice; choice = choice.next()) {
        for (MemberName holder : {MemberName("delta"), MemberName("message")}) {
          View calls = detail::member_path(choice, holder, "tool_calls");
          if (calls.is_array() && calls.size() > 0) summary_.native_action_seen = true;
        }
        auto reason = detail::text_member(choice, "finish_reason");
        if (!reason || reason->empty()) continue;
        summary_.provider_terminal_observed = true;
        summary_.provider_finish_reason = std::string(*reason);
        if (*reason != "stop" && *reason != "tool_calls" && *reason != "function_call") {
          summary_.abnormal_end_reason = std::string(*reason);
        }
      }
      return;
    }
    case ApiKind::OpenAiResponses: {
      std::string_view type = detail::text_member(event, "type").value_or(std::string_view());
      View response = event.member("response");
      const View& object = response ? response : event;
      std::string_view status = detail::text_member(object, "status").value_or(std::string_view());
      if (type == "response.completed" || status == "completed") {
        summary_.provider_terminal_observed = true;
        summary_.provider_finish_reason = "completed";
      }
      if (type == "response.failed" || type == "response.incomplete" || status == "failed" || status == "incomplete") {
        summary_.provider_terminal_observed = true;
        if (auto reason = detail::member_path(object, "incomplete_details", "reason").string()) {
          summary_.abnormal_end_reason = std::string(*reason);
        } else {
          summary_.abnormal_end_reason = std::string(!status.empty() ? status : type);
        }
      }
      if (detail::text_member_is(event.member("item"), "type", "function_call")) summary_.native_action_seen = true;
      return;
    }
    case ApiKind::AnthropicMessages: {
      if (detail::text_member_is(event, "type", "message_stop")) message_stop_seen_ = true;
      View reason;
      if (View delta = event.member("delta"); delta && delta.member("stop_reason")) {
        reason = delta.member("stop_reason");
      } else {
        View message = event.member("message");
        reason = (message ? message : event).member("stop_reason");
      }
      if (auto text_reason = reason.string(); text_reason && !text_reason->empty()) {
        stop_reason_seen_ = true;
        summary_.provider_finish_reason = std::string(*text_reason);
        if (*text_reason != "end_turn" && *text_reason != "tool_use" && *text_reason != "stop_sequence" &&
            *text_reason != "refusal") {
          summary_.abnormal_end_reason = std::string(*text_reason);
        }
      }
      if (detail::text_member_is(event.member("content_block"), "type", "tool_use")) {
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

void AnswerFold::add(const json& event) { add_event(JsonView(event)); }
void AnswerFold::add(EventScan::Value event) { add_event(event); }

template <typename View>
void AnswerFold::add_event(const View& event) {
  // Without the text, nothing more is to be learnt once there is an answer.
  if (has_answer_ && !keep_text_) return;
  TextView piece;
  std::string scratch;
  switch (api_) {
    case ApiKind::OpenAiChat:
      piece = chat_content_delta(event, scratch);
      break;
    case ApiKind::OpenAiResponses:
      if (auto value = detail::text_member(event, "text")) piece = value;
      else if (auto output = detail::text_member(event, "output_text")) piece = output;
      else if (View part = event.member("part"); part && (piece = text_of_content(part, scratch))) {
      } else if (View item = event.member("item"); item && (piece = item_text(item, scratch))) {
      } else if (View output = detail::member_path(event, "response", "output");
                 output && (piece = output_text(output, scratch))) {
      } else if (View own = event.member("output")) {
        piece = output_text(own, scratch);
      }
      break;
    case ApiKind::AnthropicMessages: {
      auto delta = anthropic_text_delta(event);
      if (delta && !delta->thinking && !delta->text.empty()) {
        piece = delta->text;
        break;
      }
      for (const View& candidate : {event.member("delta"), event.member("content_block"), event.member("content"),
                                    detail::member_path(event, "message", "content")}) {
        if (!candidate) continue;
        if ((piece = text_of_content(candidate, scratch))) break;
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
    images.push_back({std::move(id), image_mime_of(JsonView(event)), std::move(trimmed)});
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
