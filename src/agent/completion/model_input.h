#pragma once
// A request body seen as model input: an ordered list of segments (system,
// each tool definition, each input item) with token estimates, and SHA-256
// fingerprints of its parts. It serves the context budget's estimate and
// tells which part of a request changed between two requests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"

namespace mirel::agent {

enum class ModelInputSegmentKind : std::uint8_t { system = 0, tools = 1, message = 2, current_message = 3 };

struct ModelInputSegment {
  ::mirel::json::Value value;
  std::uint64_t estimated_tokens = 0;
  ModelInputSegmentKind kind = ModelInputSegmentKind::message;
};

struct ModelInputProjection {
  std::vector<ModelInputSegment> segments;
  std::string model_input_prefix_fingerprint;
  std::string system_fingerprint;
  std::string tools_fingerprint;
  std::string history_prefix_fingerprint;
  std::string current_input_fingerprint;
  std::string capability_profile_fingerprint;
  std::uint64_t estimated_input_tokens = 0;
  std::uint64_t estimated_request_body_bytes = 0;
};

// `body_bytes`: the length of the body's compact JSON when the caller has
// already written it (it is measured otherwise).
ModelInputProjection project_model_input(provider::ApiKind api, const ::mirel::json::Value& body,
                                         std::string capability_profile_fingerprint,
                                         std::optional<std::uint64_t> body_bytes = std::nullopt);

::mirel::json::Value request_system_value(provider::ApiKind api, const ::mirel::json::Value& body);

// Image payloads count a fixed 1200 without being read.
std::uint64_t estimate_json_tokens(const ::mirel::json::Value& value, bool count_keys,
                                   std::optional<std::string_view> parent_key = std::nullopt);

std::string segment_prefix_fingerprint(const std::vector<ModelInputSegment>& segments, std::size_t count);
std::string json_values_fingerprint(const std::vector<const ::mirel::json::Value*>& values);

// The capabilities and tools a request offers its model, and their
// fingerprint: two requests with the same fingerprint present the same
// capability profile. `plugin_tools`: the offered plugin tool entries.
struct ModelInputDescriptor {
  ::mirel::json::Value descriptor;
  std::string fingerprint;
};
struct ModelInputOffer {
  bool allow_provider_image_generation = false;
  bool provider_web_search = false;
  bool include_workspace_tools = false;
  bool knowledge_only = false;
  bool workspace_writes_allowed = false;
  bool workspace_web_search_allowed = false;
  bool subagents_allowed = false;
  ::mirel::json::Value plugin_tools = ::mirel::json::Value::array();
};
ModelInputDescriptor build_model_input_descriptor(provider::ApiKind api, const std::optional<std::string>& provider_id,
                                                  const std::optional<std::string>& model_id, std::string_view model,
                                                  bool supports_images, bool supports_image_generation,
                                                  const ModelInputOffer& offer);

// A word run (ASCII letters, digits, "_") of length L counts ceil(L/4),
// Unicode white space 0, every other character 1; saturating.
std::uint64_t estimate_text_tokens(std::string_view text);

}  // namespace mirel::agent
