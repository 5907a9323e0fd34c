#include "agent/completion/model_input.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/sha256.h"
#include "core/json/canonical.h"
#include "core/json/writer.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using provider::ApiKind;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kImageTokens = 1200;

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

bool is_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Keys of the provider wire format whose names the model does not read as text.
constexpr std::array<std::string_view, 12> kStructuralKeys = {
    "role", "type", "input", "source", "output", "content", "call_id", "image_url", "arguments",
    "media_type", "tool_calls", "tool_call_id"};

bool is_structural_key(std::string_view key) {
  for (std::string_view k : kStructuralKeys)
    if (k == key) return true;
  return false;
}

std::uint64_t string_tokens(const std::string& text, std::optional<std::string_view> parent_key) {
  if (text.size() >= 11 && text.starts_with("data:image/")) return kImageTokens;
  if (parent_key && (*parent_key == "image_url" || *parent_key == "data") && text.size() > 512) return kImageTokens;
  return estimate_text_tokens(text);
}

std::string_view segment_kind_name(ModelInputSegmentKind kind) {
  switch (kind) {
    case ModelInputSegmentKind::system: return "system";
    case ModelInputSegmentKind::tools: return "tools";
    default: return "message";
  }
}

void put_length(Sha256& digest, std::uint64_t length) {
  std::array<char, 8> bytes{};
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  digest.update(std::string_view(bytes.data(), bytes.size()));
}

// The canonical bytes of a value; empty when it has no canonical form.
std::string canonical_or_empty(const json& value) {
  std::string out;
  if (!::mirel::json::canonical_json_bytes(value, out)) out.clear();
  return out;
}

void put_value(Sha256& digest, std::string_view canonical) {
  put_length(digest, canonical.size());
  digest.update(canonical);
}

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::uint64_t estimate_text_tokens(std::string_view text) {
  std::uint64_t total = 0;
  std::uint64_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (is_word_byte(byte)) {
      ++run;
      ++i;
      continue;
    }
    total = add(total, (run + 3) / 4);
    run = 0;
    if (byte < 0x80) {
      if (!is_white_space(byte)) total = add(total, 1);
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    char32_t c = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!is_white_space(c)) total = add(total, 1);
    i += length;
  }
  return add(total, (run + 3) / 4);
}

std::uint64_t estimate_json_tokens(const json& value, bool count_keys, std::optional<std::string_view> parent_key) {
  // An explicit stack: a body can nest as deep as its history did.
  struct Item {
    const json* value;
    std::optional<std::string_view> parent;
  };
  std::vector<Item> pending{{&value, parent_key}};
  std::uint64_t total = 0;
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    const json& v = *item.value;
    switch (v.type()) {
      case json::value_t::null:
      case json::value_t::discarded:
      case json::value_t::binary: break;
      case json::value_t::boolean:
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float: total = add(total, 1); break;
      case json::value_t::string: total = add(total, string_tokens(v.get_ref<const std::string&>(), item.parent)); break;
      case json::value_t::array:
        for (const auto& element : v) pending.push_back({&element, std::nullopt});
        break;
      case json::value_t::object:
        for (auto it = v.begin(); it != v.end(); ++it) {
          const std::string& key = it.key();
          if (count_keys || !is_structural_key(key)) total = add(total, estimate_text_tokens(key));
          pending.push_back({&*it, std::string_view(key)});
        }
        break;
    }
  }
  return total;
}

json request_system_value(ApiKind api, const json& body) {
  switch (api) {
    case ApiKind::OpenAiChat: {
      const json* messages = member(body, "messages");
      if (!messages || !messages->is_array() || messages->empty()) return nullptr;
      const json* content = member((*messages)[0], "content");
      return content ? *content : json(nullptr);
    }
    case ApiKind::OpenAiResponses: {
      const json* instructions = member(body, "instructions");
      return instructions ? *instructions : json(nullptr);
    }
    case ApiKind::AnthropicMessages: {
      const json* system = member(body, "system");
      return system ? *system : json(nullptr);
    }
  }
  return nullptr;
}

std::string segment_prefix_fingerprint(const std::vector<ModelInputSegment>& segments, std::size_t count) {
  Sha256 digest;
  for (std::size_t i = 0; i < count && i < segments.size(); ++i) {
    digest.update(segment_kind_name(segments[i].kind));
    digest.update(std::string_view("\0", 1));
    put_value(digest, canonical_or_empty(segments[i].value));
  }
  return digest_hex(digest.finish());
}

std::string json_values_fingerprint(const std::vector<const json*>& values) {
  Sha256 digest;
  for (const json* value : values) put_value(digest, canonical_or_empty(*value));
  return digest_hex(digest.finish());
}

ModelInputProjection project_model_input(ApiKind api, const json& body, std::string capability_profile_fingerprint,
                                         std::optional<std::uint64_t> body_bytes) {
  ModelInputProjection projection;
  projection.capability_profile_fingerprint = std::move(capability_profile_fingerprint);
  if (body_bytes) {
    projection.estimated_request_body_bytes = *body_bytes;
  } else {
    projection.estimated_request_body_bytes = ::mirel::json::write_compact(body).size();
  }

  json system = request_system_value(api, body);
  projection.segments.push_back({std::move(system), 0, ModelInputSegmentKind::system});
  projection.segments.back().estimated_tokens = add(estimate_json_tokens(projection.segments.back().value, false), 4);

  const json* tools = member(body, "tools");
  if (tools && tools->is_array()) {
    for (const auto& tool : *tools) {
      projection.segments.push_back({tool, add(estimate_json_tokens(tool, true), 8), ModelInputSegmentKind::tools});
    }
  }
  const std::size_t first_item = projection.segments.size();

  const json* input = member(body, api == ApiKind::OpenAiResponses ? "input" : "messages");
  std::vector<const json*> items;
  json wrapped;
  if (input && input->is_array()) {
    for (const auto& item : *input) items.push_back(&item);
  } else if (input && !input->is_null()) {
    wrapped = json{{"role", "user"}, {"content", *input}};
    items.push_back(&wrapped);
  }
  if (api == ApiKind::OpenAiChat && !items.empty()) {
    const json* role = member(*items.front(), "role");
    if (role && role->is_string() && role->get_ref<const std::string&>() == "system") items.erase(items.begin());
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool last = i + 1 == items.size();
    projection.segments.push_back({*items[i], add(estimate_json_tokens(*items[i], false), 6),
                                   last ? ModelInputSegmentKind::current_message : ModelInputSegmentKind::message});
  }

  // Each segment is written canonically once; every fingerprint is taken over those bytes.
  Sha256 prefix, system_digest, tools_digest, history_digest, current_digest;
  for (std::size_t i = 0; i < projection.segments.size(); ++i) {
    const ModelInputSegment& segment = projection.segments[i];
    projection.estimated_input_tokens = add(projection.estimated_input_tokens, segment.estimated_tokens);
    const std::string canonical = canonical_or_empty(segment.value);
    prefix.update(segment_kind_name(segment.kind));
    prefix.update(std::string_view("\0", 1));
    put_value(prefix, canonical);
    if (segment.kind == ModelInputSegmentKind::system) {
      put_value(system_digest, canonical);
    } else if (segment.kind == ModelInputSegmentKind::tools) {
      put_value(tools_digest, canonical);
    } else if (i + 1 < projection.segments.size()) {
      put_value(history_digest, canonical);
    } else {
      put_value(current_digest, canonical);
    }
  }
  if (projection.segments.size() == first_item) put_value(current_digest, "null");
  projection.model_input_prefix_fingerprint = digest_hex(prefix.finish());
  projection.system_fingerprint = digest_hex(system_digest.finish());
  projection.tools_fingerprint = digest_hex(tools_digest.finish());
  projection.history_prefix_fingerprint = digest_hex(history_digest.finish());
  projection.current_input_fingerprint = digest_hex(current_digest.finish());
  return projection;
}

ModelInputDescriptor build_model_input_descriptor(ApiKind api, const std::optional<std::string>& provider_id,
                                                  const std::optional<std::string>& model_id, std::string_view model,
                                                  bool supports_images, bool supports_image_generation,
                                                  const ModelInputOffer& offer) {
  json plugin_tools = offer.plugin_tools.is_array() ? offer.plugin_tools : json::array();
  std::sort(plugin_tools.begin(), plugin_tools.end());
  json descriptor = {
      {"apiKind", provider::api_kind_snake_name(api)},
      {"providerId", provider_id ? json(*provider_id) : json(nullptr)},
      {"modelId", model_id ? json(*model_id) : json(nullptr)},
      {"model", model},
      {"supportsImages", supports_images},
      {"supportsImageGeneration", supports_image_generation},
      {"allowProviderImageGeneration", offer.allow_provider_image_generation},
      {"providerWebSearch", offer.provider_web_search},
      {"includeWorkspaceTools", offer.include_workspace_tools},
      {"workspaceWritesAllowed", offer.workspace_writes_allowed},
      {"workspaceWebSearchAllowed", offer.workspace_web_search_allowed},
      {"subagentsAllowed", offer.subagents_allowed},
      {"pluginTools", std::move(plugin_tools)},
  };
  if (offer.include_workspace_tools && offer.knowledge_only) descriptor["workspaceToolScope"] = "mirelKnowledgeOnly";
  std::string fingerprint = json_values_fingerprint({&descriptor});
  return {std::move(descriptor), std::move(fingerprint)};
}

}  // namespace mirel::agent
