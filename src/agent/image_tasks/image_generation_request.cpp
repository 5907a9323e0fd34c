#include "agent/image_tasks/image_generation_request.h"

#include <set>
#include <vector>

#include "agent/image_tasks/image_task_outputs.h"
#include "agent/provider/capability_cache/capability_cache.h"
#include "agent/provider/endpoints/provider_endpoints.h"
#include "agent/records/provider_config.h"
#include "agent/provider/turn_provider/turn_provider.h"
#include "base/ascii.h"
#include "base/base64.h"
#include "base/utf.h"
#include "core/agent_config/config_io.h"
#include "core/agent_config/models_config.h"
#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/reader.h"
#include "core/json/record.h"

namespace mirel::image_tasks {
namespace {

using JsonValue = mirel::json::Value;

// Why a text is not standard padded Base64, in the words of a decoder.
std::string base64_failure(std::string_view text) {
  auto is_symbol = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  const std::size_t data_end = text.find_last_not_of('=') == std::string_view::npos ? 0 : text.find_last_not_of('=') + 1;
  for (std::size_t i = 0; i < data_end; ++i) {
    if (!is_symbol(text[i])) {
      return "Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " + std::to_string(i) + ".";
    }
  }
  if (text.size() % 4 != 0) return "Invalid input length.";
  return "Invalid padding";
}

// At most 64 of the characters [A-Za-z0-9._-].
std::string summary_token(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == 64) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') {
      out += c;
    }
  }
  return out;
}

class NotedValues {
 public:
  void note(std::string_view text) {
    std::string token = summary_token(text);
    if (token.empty() || values_.size() == 12) return;
    if (std::find(values_.begin(), values_.end(), token) == values_.end()) values_.push_back(std::move(token));
  }
  std::string text() const {
    if (values_.empty()) return "-";
    std::string joined;
    for (const auto& value : values_) joined += (joined.empty() ? "" : ",") + value;
    return joined;
  }

 private:
  std::vector<std::string> values_;
};

const JsonValue* member_of(const JsonValue& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

}  // namespace

Result<provider::ResolvedProviderConfig> image_provider_for_tasks() {
  MIREL_TRY(agent_config::read_models_config(std::nullopt));
  MIREL_TRY_ASSIGN(std::filesystem::path path, providers_config_path());
  auto text = agent_config::read_file_bytes(path);
  if (!text) return fail("Unable to read providers.json: " + text.error().message);
  auto config = json::decode_text<agent::AiProviderConfig>(*text);
  if (!config) return fail("providers.json cannot be used for image generation: " + config.error().message);
  MIREL_TRY_ASSIGN(provider::ResolvedProviderConfig resolved, provider::resolve_turn_provider_config(*config));
  MIREL_TRY(validate_image_generation_provider(resolved));
  return resolved;
}

Status validate_image_generation_provider(const provider::ResolvedProviderConfig& config) {
  const std::string model(trim_unicode_whitespace(config.model));
  const std::string lower = ascii_lowercase(model);
  if (!lower.starts_with("gpt-")) {
    return fail("The current default model `" + model + "` is not a GPT model. Select a gpt-* model before generating images.");
  }
  if (lower.starts_with("gpt-image-")) {
    return fail("The current default model `" + model +
                "` is an image model, not a Responses mainline model. Select a text-capable gpt-* Responses model.");
  }
  if (config.api_kind != provider::ApiKind::OpenAiResponses) {
    return fail("GPT image generation requires an OpenAI Responses-compatible Provider");
  }
  if (provider::resolve_image_generation_capability(config) == provider::ImageGenerationCapability::unsupported) {
    return fail("The current Provider/model `" + model + "` does not support Responses image generation");
  }
  return {};
}

Result<GeneratedImage> decode_generated_image(const provider::ResponsesImageOutput& item) {
  std::optional<std::string> bytes = base64_decode(item.result);
  if (!bytes) return fail("GPT image Provider returned invalid base64: " + base64_failure(item.result));
  if (bytes->size() > kGeneratedImageLimitBytes) return fail("GPT image output exceeds the 32 MiB limit");
  auto type = image_type_of(*bytes);
  if (!type) return fail("GPT image Provider returned an unsupported PNG, JPEG, or WebP payload");
  return GeneratedImage{item.id, type->first, type->second, std::move(*bytes), item.revised_prompt};
}

std::string image_response_inspection_summary(std::string_view text) {
  std::size_t payloads = 0;
  std::size_t parse_errors = 0;
  NotedValues event_types, item_types, item_statuses, top_level_keys;
  auto note_item = [&](const JsonValue& item) {
    if (const JsonValue* type = member_of(item, "type"); type != nullptr && type->is_string()) {
      item_types.note(type->get_ref<const std::string&>());
    }
    if (const JsonValue* status = member_of(item, "status"); status != nullptr && status->is_string()) {
      item_statuses.note(status->get_ref<const std::string&>());
    }
  };
  for (std::string_view payload : provider::response_payloads_with_body(text)) {
    if (payload == "[DONE]") continue;
    ++payloads;
    auto parsed = json::parse(payload);
    if (!parsed) {
      ++parse_errors;
      continue;
    }
    if (const JsonValue* type = member_of(*parsed, "type"); type != nullptr && type->is_string()) {
      event_types.note(type->get_ref<const std::string&>());
    }
    if (!parsed->is_object()) continue;
    for (const auto& [key, value] : parsed->items()) top_level_keys.note(key);
    if (const JsonValue* item = member_of(*parsed, "item")) note_item(*item);
    const JsonValue* response = member_of(*parsed, "response");
    for (const JsonValue* list : {response != nullptr ? member_of(*response, "output") : nullptr, member_of(*parsed, "output")}) {
      if (list == nullptr || !list->is_array()) continue;
      for (const JsonValue& item : *list) note_item(item);
    }
  }
  auto final_images = provider::parse_responses_output_items(text);
  auto partial_images = provider::parse_responses_partial_image_event(text);
  return "payloads=" + std::to_string(payloads) + " parseErrors=" + std::to_string(parse_errors) +
         " completed=" + (provider::response_text_has_completed_response(text) ? "true" : "false") +
         " finalImages=" + std::to_string(final_images ? final_images->size() : 0) +
         " partialImages=" + std::to_string(partial_images ? partial_images->size() : 0) +
         " eventTypes=" + event_types.text() + " outputItemTypes=" + item_types.text() +
         " outputStatuses=" + item_statuses.text() + " topLevelKeys=" + top_level_keys.text();
}

Result<GeneratedImage> run_image_generation_request(const ImageGenerationRequest& request,
                                                    const provider::LoopEnvironment& loop) {
  if (request.cancelled && request.cancelled()) return fail(std::string(provider::kGenerationCancelled));
  const provider::ResolvedProviderConfig& config = *request.provider;
  MIREL_TRY(validate_image_generation_provider(config));
  MIREL_TRY_ASSIGN(provider::ProviderEndpoints endpoints, provider::provider_endpoint_urls(config.base_url));
  const JsonValue body = provider::build_image_generation_request(config.model, *request.input);
  const std::string label = image_output_id(request.index);

  provider::ProviderRequestLoopInput input;
  input.body = json::write_compact(body);
  input.model = config.model;
  input.endpoint_url = endpoints.responses_url;
  input.api_key = config.api_key;
  input.session_id = request.task_id;
  input.message_label = label;
  input.responses_stream_retries_allowed = true;
  input.bodies_suppressed_in_logs = true;
  input.api = config.api_kind;
  input.cancelled = request.cancelled;
  MIREL_TRY_ASSIGN(provider::ProviderResponse response, provider::provider_request_loop(std::move(input), loop));

  if (response.status < 200 || response.status > 299) {
    const std::string redacted = provider::redact_provider_secrets(response.body, config.api_key);
    const std::string_view cut = trim_unicode_whitespace(take_scalars(redacted, 600));
    return fail("GPT image Provider returned HTTP " + std::to_string(response.status) + ": " + std::string(cut));
  }
  const std::string summary = image_response_inspection_summary(response.body);
  MIREL_TRY_ASSIGN(std::vector<provider::ResponsesImageOutput> items, provider::parse_responses_output_items(response.body));
  write_diagnostic_log(items.empty() ? "WARN" : "DEBUG",
                       "GPT image Provider response inspected session=" + request.task_id + " message=" + label +
                           " responseBytes=" + std::to_string(response.body.size()) + " " + summary);
  if (items.empty()) return fail("GPT image Provider response did not contain a generated image");
  return decode_generated_image(items.front());
}

}  // namespace mirel::image_tasks
