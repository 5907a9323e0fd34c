#include "agent/provider/request_loop/request_preview.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include "core/json/value.h"

#include "base/utf.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using ::mirel::count_scalars;
using ::mirel::take_scalars;

constexpr std::size_t kTailMessages = 8;
constexpr std::size_t kTextPreviewChars = 320;
constexpr std::size_t kTailTools = 8;
constexpr std::size_t kPluginNames = 32;
constexpr std::size_t kPreviewChars = 4000;
constexpr std::string_view kTruncated = "...[truncated]";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void collect_content_texts(const json& value, std::vector<std::string>& pieces) {
  if (value.is_string()) {
    pieces.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& element : value) collect_content_texts(element, pieces);
  } else if (value.is_object()) {
    if (auto text = value.find("text"); text != value.end() && text->is_string()) {
      pieces.push_back(text->get<std::string>());
    } else if (auto content = value.find("content"); content != value.end() && content->is_string()) {
      pieces.push_back(content->get<std::string>());
    }
  }
}

std::uint64_t count_content_images(const json& value) {
  if (value.is_array()) {
    std::uint64_t count = 0;
    for (const auto& element : value) count = saturating_add(count, count_content_images(element));
    return count;
  }
  if (!value.is_object()) return 0;
  std::uint64_t count = 0;
  auto type = value.find("type");
  if (value.contains("image_url") || value.contains("source") ||
      (type != value.end() && type->is_string() && type->get<std::string>().find("image") != std::string::npos)) {
    count = 1;
  }
  if (auto content = value.find("content"); content != value.end()) {
    count = saturating_add(count, count_content_images(*content));
  }
  return count;
}

const char* kind_of(const json& value) {
  if (value.is_null()) return "null";
  if (value.is_string()) return "text";
  if (value.is_array()) return "array";
  if (value.is_object()) return "object";
  return "scalar";
}

json content_summary(const json& value, bool omit) {
  std::vector<std::string> pieces;
  collect_content_texts(value, pieces);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += pieces[i];
  }
  const std::size_t chars = count_scalars(joined);
  std::string preview;
  if (omit && chars > 0) {
    preview = "[omitted]";
  } else {
    preview = std::string(take_scalars(joined, kTextPreviewChars));
    if (chars > kTextPreviewChars) preview += kTruncated;
  }
  return {{"kind", kind_of(value)},
          {"textChars", chars},
          {"textPreview", std::move(preview)},
          {"imageCount", count_content_images(value)}};
}

bool is_system_role(const std::string& role) {
  if (role.size() != 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    char c = role[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "system"[i]) return false;
  }
  return true;
}

const json kNull;

const json& member_or_null(const json& object, const char* key) {
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

json messages_summary(const json& messages) {
  if (!messages.is_array()) return {{"count", 0}, {"omittedBefore", 0}, {"tail", json::array()}};
  const std::size_t count = messages.size();
  const std::size_t first = count > kTailMessages ? count - kTailMessages : 0;
  json tail = json::array();
  for (std::size_t i = first; i < count; ++i) {
    const json& message = messages[i];
    std::string role;
    if (message.is_object()) {
      if (auto it = message.find("role"); it != message.end() && it->is_string()) role = it->get<std::string>();
    }
    tail.push_back({{"role", role}, {"content", content_summary(member_or_null(message, "content"), is_system_role(role))}});
  }
  return {{"count", count}, {"omittedBefore", first}, {"tail", std::move(tail)}};
}

std::string tool_name(const json& tool) {
  if (!tool.is_object()) return {};
  if (auto name = tool.find("name"); name != tool.end()) return name->is_string() ? name->get<std::string>() : "";
  if (auto function = tool.find("function"); function != tool.end() && function->is_object()) {
    if (auto name = function->find("name"); name != function->end() && name->is_string()) {
      return name->get<std::string>();
    }
  }
  return {};
}

json tools_summary(const json& tools) {
  if (!tools.is_array()) return {{"count", 0}, {"tail", json::array()}, {"pluginNames", json::array()}};
  json tail = json::array();
  json plugin_names = json::array();
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const json& tool = tools[i];
    std::string name = tool_name(tool);
    if (i < kTailTools) {
      std::string type;
      if (tool.is_object()) {
        if (auto it = tool.find("type"); it != tool.end() && it->is_string()) type = it->get<std::string>();
      }
      tail.push_back({{"type", type}, {"name", name}});
    }
    if (name.size() >= 7 && name.starts_with("plugin_") && plugin_names.size() < kPluginNames) {
      plugin_names.push_back(name);
    }
  }
  return {{"count", tools.size()}, {"tail", std::move(tail)}, {"pluginNames", std::move(plugin_names)}};
}

std::string string_or_empty(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json string_or_null(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? *it : json();
}

std::size_t chars_of(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? count_scalars(it->get_ref<const std::string&>()) : 0;
}

json summarize(const json& body, ApiKind api) {
  const json empty = json::object();
  const json& b = body.is_object() ? body : empty;
  json summary = json::object();
  summary["model"] = string_or_empty(b, "model");
  auto stream = b.find("stream");
  summary["stream"] = stream != b.end() && stream->is_boolean() ? stream->get<bool>() : false;
  switch (api) {
    case ApiKind::OpenAiChat:
      summary["reasoningEffort"] = string_or_null(b, "reasoning_effort");
      summary["messages"] = messages_summary(member_or_null(b, "messages"));
      break;
    case ApiKind::OpenAiResponses: {
      auto key = b.find("prompt_cache_key");
      summary["promptCacheKey"] = key != b.end() && key->is_string();
      summary["reasoning"] = member_or_null(b, "reasoning");
      summary["instructionsChars"] = chars_of(b, "instructions");
      summary["input"] = content_summary(member_or_null(b, "input"), false);
      break;
    }
    case ApiKind::AnthropicMessages: {
      auto max_tokens = b.find("max_tokens");
      summary["maxTokens"] = max_tokens != b.end() && (max_tokens->is_number_unsigned() ||
                                                       (max_tokens->is_number_integer() && *max_tokens >= 0))
                                 ? *max_tokens
                                 : json();
      summary["thinking"] = member_or_null(b, "thinking");
      summary["reasoningEffort"] = string_or_null(b, "reasoning_effort");
      summary["outputConfig"] = member_or_null(b, "output_config");
      summary["systemChars"] = chars_of(b, "system");
      summary["messages"] = messages_summary(member_or_null(b, "messages"));
      break;
    }
  }
  summary["tools"] = tools_summary(member_or_null(b, "tools"));
  return summary;
}

// Redact, cut to 4000 characters and quote.
std::string quoted_preview(std::string_view text, const SecretRedactor& redact) {
  std::string redacted = redact ? redact(text) : std::string(text);
  std::string cut(take_scalars(redacted, kPreviewChars));
  if (cut.size() < redacted.size()) cut += kTruncated;
  try {
    return json(cut).dump();
  } catch (const std::exception&) {
    return "\"[unserializable]\"";
  }
}

}  // namespace

std::string provider_request_preview(std::string_view body, ApiKind api, const SecretRedactor& redact) {
  json summary;
  try {
    summary = summarize(json::parse(body), api);
  } catch (const json::parse_error& error) {
    summary = {{"parseError", error.what()}, {"bodyPreview", quoted_preview(body, redact)}};
  }
  std::string text;
  try {
    text = summary.dump();
  } catch (const std::exception& error) {
    text = json{{"serializeError", error.what()}}.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return quoted_preview(text, redact);
}

}  // namespace mirel::provider
