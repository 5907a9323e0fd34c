#pragma once
// What the agent learned by probing a provider endpoint, remembered across runs
// in the profile folder's "capabilities" folder: whether native tool calls come
// back intact ("tool-transports.json") and whether the Responses image
// generation tool is accepted ("image-generation.json").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/turn_provider/resolved_provider.h"
#include "agent/provider/request_payloads/api_kind.h"
#include "base/result.h"
#include "core/json/record.h"

namespace mirel::provider {


enum class ToolTransportCapability {
  native_certified,
  native_certified_requires_auto_tool_choice,
  native_certified_requires_thinking_disabled,  // older name, read as the one above
  unknown,
  unknown_requires_auto_tool_choice,
  json_mode_certified,  // older name, read as unsupported
  unsupported,
};

MIREL_ENUM(ToolTransportCapability, "ToolTransportCapability",
           variant(ToolTransportCapability::native_certified, "nativeCertified"),
           variant(ToolTransportCapability::native_certified_requires_auto_tool_choice,
                   "nativeCertifiedRequiresAutoToolChoice"),
           variant(ToolTransportCapability::native_certified_requires_thinking_disabled,
                   "nativeCertifiedRequiresThinkingDisabled"),
           variant(ToolTransportCapability::unknown, "unknown"),
           variant(ToolTransportCapability::unknown_requires_auto_tool_choice, "unknownRequiresAutoToolChoice"),
           variant(ToolTransportCapability::json_mode_certified, "jsonModeCertified"),
           variant(ToolTransportCapability::unsupported, "unsupported"));

bool is_certified(ToolTransportCapability capability);
// For an endpoint that must not be forced, the certified and unknown values become their
// "requires auto tool choice" forms; other values stay.
ToolTransportCapability with_auto_tool_choice(ToolTransportCapability capability, bool auto_only);

enum class ImageGenerationCapability { supported, unsupported, unknown };

MIREL_ENUM(ImageGenerationCapability, "ImageGenerationCapability",
           variant(ImageGenerationCapability::supported, "supported"),
           variant(ImageGenerationCapability::unsupported, "unsupported"),
           variant(ImageGenerationCapability::unknown, "unknown"));

struct ToolTransportCapabilityCacheEntry {
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
  std::string api_kind;
  std::string model;
  std::optional<std::string> endpoint_key;
  ToolTransportCapability capability = ToolTransportCapability::unknown;
  std::uint64_t probed_at_ms = 0;
  friend bool operator==(const ToolTransportCapabilityCacheEntry&, const ToolTransportCapabilityCacheEntry&) = default;
};

MIREL_RECORD(ToolTransportCapabilityCacheEntry, "ToolTransportCapabilityCacheEntry",
             field(&ToolTransportCapabilityCacheEntry::provider_id, "providerId", optional),
             field(&ToolTransportCapabilityCacheEntry::model_id, "modelId", optional),
             field(&ToolTransportCapabilityCacheEntry::api_kind, "apiKind", required),
             field(&ToolTransportCapabilityCacheEntry::model, "model", required),
             field(&ToolTransportCapabilityCacheEntry::endpoint_key, "endpointKey", optional | omit_if_none),
             field(&ToolTransportCapabilityCacheEntry::capability, "capability", required),
             field(&ToolTransportCapabilityCacheEntry::probed_at_ms, "probedAtMs", required));

struct ToolTransportCapabilityCache {
  std::uint32_t version = 3;
  std::vector<ToolTransportCapabilityCacheEntry> entries;
  friend bool operator==(const ToolTransportCapabilityCache&, const ToolTransportCapabilityCache&) = default;
};

MIREL_RECORD(ToolTransportCapabilityCache, "ToolTransportCapabilityCache",
             field(&ToolTransportCapabilityCache::version, "version", required),
             field(&ToolTransportCapabilityCache::entries, "entries", required));

struct ImageGenerationCapabilityCacheEntry {
  std::string endpoint_model_key;
  std::string api_kind;
  std::string model;
  ImageGenerationCapability capability = ImageGenerationCapability::unknown;
  std::uint64_t probed_at_ms = 0;
  friend bool operator==(const ImageGenerationCapabilityCacheEntry&, const ImageGenerationCapabilityCacheEntry&) = default;
};

MIREL_RECORD(ImageGenerationCapabilityCacheEntry, "ImageGenerationCapabilityCacheEntry",
             field(&ImageGenerationCapabilityCacheEntry::endpoint_model_key, "endpointModelKey", required),
             field(&ImageGenerationCapabilityCacheEntry::api_kind, "apiKind", required),
             field(&ImageGenerationCapabilityCacheEntry::model, "model", required),
             field(&ImageGenerationCapabilityCacheEntry::capability, "capability", required),
             field(&ImageGenerationCapabilityCacheEntry::probed_at_ms, "probedAtMs", required));

struct ImageGenerationCapabilityCache {
  std::uint32_t version = 1;
  std::vector<ImageGenerationCapabilityCacheEntry> entries;
  friend bool operator==(const ImageGenerationCapabilityCache&, const ImageGenerationCapabilityCache&) = default;
};

MIREL_RECORD(ImageGenerationCapabilityCache, "ImageGenerationCapabilityCache",
             field(&ImageGenerationCapabilityCache::version, "version", required),
             field(&ImageGenerationCapabilityCache::entries, "entries", required));

Result<std::filesystem::path> tool_transport_cache_path();
Result<std::filesystem::path> image_generation_cache_path();

// A missing file is an empty cache of the current version; version 2 or 3 keeps
// only certified entries with a model, any other version reads empty.
Result<ToolTransportCapabilityCache> load_tool_transport_capability_cache(const std::filesystem::path& path);
Result<ImageGenerationCapabilityCache> load_image_generation_capability_cache(const std::filesystem::path& path);
Status write_tool_transport_capability_cache(const std::filesystem::path& path,
                                             const ToolTransportCapabilityCache& cache);

ToolTransportCapabilityCacheEntry tool_transport_cache_key(const ResolvedProviderConfig& provider,
                                                           ToolTransportCapability capability,
                                                           std::uint64_t probed_at_ms);
bool tool_transport_entry_matches(const ToolTransportCapabilityCacheEntry& stored,
                                  const ToolTransportCapabilityCacheEntry& built);
Result<std::string> image_generation_capability_key(const ResolvedProviderConfig& provider);
Status write_image_generation_capability_cache(const ResolvedProviderConfig& provider,
                                               ImageGenerationCapability capability);

// The cached capability (none when nothing matches); fills a missing endpoint key
// into the matched entry and rewrites the file.
Result<std::optional<ToolTransportCapability>> lookup_cached_tool_transport(const ResolvedProviderConfig& provider);
// Stores a certified probe result (replacing the first matching entry); others are not stored.
Status store_tool_transport_capability(const ResolvedProviderConfig& provider, ToolTransportCapability capability);
// Managed default models that must never receive a forced tool choice.
bool requires_auto_tool_choice(const ResolvedProviderConfig& provider);
// The capability to use without probing.
ToolTransportCapability cached_tool_transport_capability(const ResolvedProviderConfig& provider);
ImageGenerationCapability resolve_image_generation_capability(const ResolvedProviderConfig& provider);

}  // namespace mirel::provider
