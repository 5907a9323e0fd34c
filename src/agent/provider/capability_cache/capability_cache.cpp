#include "agent/provider/capability_cache/capability_cache.h"

#include "core/managed_ai/managed_service_hosts.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "base/ascii.h"
#include "base/clock.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/canonical.h"
#include "core/managed_ai/managed_provider_names.h"
#include "core/model_service/service_settings.h"
#include "core/model_service/service_url.h"
#include "core/agent_home.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"

namespace mirel::provider {
namespace {

// Updates read the file, change it and write it back; one lock per process keeps two
// turns of this process from losing each other's entry.
std::mutex& cache_update_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(trim_unicode_whitespace(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The file's text; none when it does not exist.
Result<std::optional<std::string>> read_whole(const std::filesystem::path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail("Unable to read " + name + ": " + platform::last_system_error_text());
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("Unable to read " + name + ": " + platform::last_system_error_text());
  return std::optional<std::string>(text.str());
}

template <class Cache>
Status write_cache(const std::filesystem::path& path, const Cache& cache, const std::string& folder_error) {
  if (Status created = create_private_folders(path.parent_path()); !created) {
    return fail(folder_error + created.error().message);
  }
  return platform::replace_file_atomically(path, json::encode_pretty(cache) + "\n");
}

std::uint64_t now_ms() { return system_clock().wall_ms(); }

std::string warn_fields(const ResolvedProviderConfig& provider, const std::string& error) {
  return "providerKind=" + std::string(api_kind_name(provider.api_kind)) + " model=" + provider.model +
         " error=" + error;
}

}  // namespace

bool is_certified(ToolTransportCapability capability) {
  return capability == ToolTransportCapability::native_certified ||
         capability == ToolTransportCapability::native_certified_requires_auto_tool_choice;
}

ToolTransportCapability with_auto_tool_choice(ToolTransportCapability capability, bool auto_only) {
  if (!auto_only) return capability;
  if (capability == ToolTransportCapability::native_certified) {
    return ToolTransportCapability::native_certified_requires_auto_tool_choice;
  }
  if (capability == ToolTransportCapability::unknown) return ToolTransportCapability::unknown_requires_auto_tool_choice;
  return capability;
}

Result<std::filesystem::path> tool_transport_cache_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "capabilities" / "tool-transports.json";
}

Result<std::filesystem::path> image_generation_cache_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "capabilities" / "image-generation.json";
}

Result<ToolTransportCapabilityCache> load_tool_transport_capability_cache(const std::filesystem::path& path) {
  auto text = read_whole(path, "tool-transports.json");
  MIREL_TRY(text);
  if (!*text) return ToolTransportCapabilityCache{};
  auto cache = json::decode_text<ToolTransportCapabilityCache>(**text);
  if (!cache) return fail("tool-transports.json is not valid JSON: " + cache.error().message);
  if (cache->version != 2 && cache->version != 3) return ToolTransportCapabilityCache{};
  ToolTransportCapabilityCache loaded;
  for (ToolTransportCapabilityCacheEntry& entry : cache->entries) {
    if (entry.capability == ToolTransportCapability::native_certified_requires_thinking_disabled) {
      entry.capability = ToolTransportCapability::native_certified_requires_auto_tool_choice;
    }
    if (trim_unicode_whitespace(entry.model).empty() || !is_certified(entry.capability)) continue;
    loaded.entries.push_back(std::move(entry));
  }
  return loaded;
}

Result<ImageGenerationCapabilityCache> load_image_generation_capability_cache(const std::filesystem::path& path) {
  auto text = read_whole(path, "image-generation.json");
  MIREL_TRY(text);
  if (!*text) return ImageGenerationCapabilityCache{};
  auto cache = json::decode_text<ImageGenerationCapabilityCache>(**text);
  if (!cache) return fail("image-generation.json is not valid JSON: " + cache.error().message);
  if (cache->version != 1) return ImageGenerationCapabilityCache{};
  return cache;
}

Status write_tool_transport_capability_cache(const std::filesystem::path& path,
                                             const ToolTransportCapabilityCache& cache) {
  return write_cache(path, cache, "Unable to create tool transport capabilities directory: ");
}

ToolTransportCapabilityCacheEntry tool_transport_cache_key(const ResolvedProviderConfig& provider,
                                                           ToolTransportCapability capability,
                                                           std::uint64_t probed_at_ms) {
  ToolTransportCapabilityCacheEntry entry;
  entry.provider_id = trimmed_or_none(provider.provider_id);
  entry.model_id = trimmed_or_none(provider.model_id);
  entry.api_kind = std::string(api_kind_name(provider.api_kind));
  entry.model = ascii_lowercase(trim_unicode_whitespace(provider.model));
  if (auto endpoints = provider_endpoint_urls(provider.base_url)) {
    entry.endpoint_key =
        sha256_hex("tool-transport-endpoint-v1|" + entry.api_kind + "|" + endpoints->for_api(provider.api_kind));
  }
  entry.capability = capability;
  entry.probed_at_ms = probed_at_ms;
  return entry;
}

bool tool_transport_entry_matches(const ToolTransportCapabilityCacheEntry& stored,
                                  const ToolTransportCapabilityCacheEntry& built) {
  bool same_endpoint = stored.endpoint_key && built.endpoint_key
                           ? *stored.endpoint_key == *built.endpoint_key
                           : stored.provider_id == built.provider_id && stored.model_id == built.model_id;
  return same_endpoint && stored.api_kind == built.api_kind && stored.model == built.model;
}

Result<std::string> image_generation_capability_key(const ResolvedProviderConfig& provider) {
  auto endpoints = provider_endpoint_urls(provider.base_url);
  MIREL_TRY(endpoints);
  json::Value key = {{"apiKind", api_kind_name(provider.api_kind)},
                     {"endpoint", endpoints->base_url},
                     {"model", ascii_lowercase(trim_unicode_whitespace(provider.model))}};
  auto digest = json::canonical_json_sha256(key);
  MIREL_TRY(digest);
  return digest_hex(*digest);
}

Status write_image_generation_capability_cache(const ResolvedProviderConfig& provider,
                                               ImageGenerationCapability capability) {
  auto path = image_generation_cache_path();
  MIREL_TRY(path);
  std::uint64_t probed_at = now_ms();
  if (capability == ImageGenerationCapability::unknown) return {};
  std::lock_guard lock(cache_update_lock());
  auto cache = load_image_generation_capability_cache(*path);
  MIREL_TRY(cache);
  auto key = image_generation_capability_key(provider);
  MIREL_TRY(key);
  ImageGenerationCapabilityCacheEntry entry{*key, std::string(api_kind_name(provider.api_kind)),
                                            std::string(trim_unicode_whitespace(provider.model)), capability,
                                            probed_at};
  bool replaced = false;
  for (auto& existing : cache->entries) {
    if (existing.endpoint_model_key == *key) {
      existing = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) cache->entries.push_back(entry);
  return write_cache(*path, *cache, "Unable to create image generation capabilities directory: ");
}

Result<std::optional<ToolTransportCapability>> lookup_cached_tool_transport(const ResolvedProviderConfig& provider) {
  auto path = tool_transport_cache_path();
  MIREL_TRY(path);
  std::lock_guard lock(cache_update_lock());
  auto cache = load_tool_transport_capability_cache(*path);
  MIREL_TRY(cache);
  ToolTransportCapabilityCacheEntry probe =
      tool_transport_cache_key(provider, ToolTransportCapability::native_certified, 0);
  for (auto& stored : cache->entries) {
    if (!tool_transport_entry_matches(stored, probe)) continue;
    ToolTransportCapability capability = stored.capability;
    if (!stored.endpoint_key && probe.endpoint_key) {
      stored.endpoint_key = probe.endpoint_key;
      MIREL_TRY(write_tool_transport_capability_cache(*path, *cache));
    }
    return std::optional<ToolTransportCapability>(capability);
  }
  return std::optional<ToolTransportCapability>();
}

Status store_tool_transport_capability(const ResolvedProviderConfig& provider, ToolTransportCapability capability) {
  if (!is_certified(capability)) return {};
  auto path = tool_transport_cache_path();
  MIREL_TRY(path);
  std::lock_guard lock(cache_update_lock());
  auto cache = load_tool_transport_capability_cache(*path);
  MIREL_TRY(cache);
  ToolTransportCapabilityCacheEntry entry = tool_transport_cache_key(provider, capability, now_ms());
  bool replaced = false;
  for (auto& stored : cache->entries) {
    if (tool_transport_entry_matches(stored, entry)) {
      stored = entry;
      replaced = true;
      break;
    }
  }
  if (!replaced) cache->entries.push_back(entry);
  return write_tool_transport_capability_cache(*path, *cache);
}

bool requires_auto_tool_choice(const ResolvedProviderConfig& provider) {
  if (provider.api_kind != ApiKind::OpenAiChat || provider.provider_id != managed_ai::kOfficialProviderId) return false;
  auto endpoints = provider_endpoint_urls(provider.base_url);
  auto gateway_endpoints = provider_endpoint_urls(managed_ai::managed_gateway_base_url());
  if (!endpoints || !gateway_endpoints || endpoints->base_url != gateway_endpoints->base_url) return false;
  std::string model(trim_unicode_whitespace(provider.model));
  const std::pair<const char*, const char*> pairs[] = {
      {"deepseek-flash", "model-default-flash-v4-1"},
      {"deepseek-v4-flash", "model-default-flash"},
      {"deepseek-v4-flash-vision-exp", "model-default-flash-vision-exp"},
  };
  for (const auto& [name, id] : pairs) {
    if (model == name && provider.model_id == id) return true;
  }
  return false;
}

ToolTransportCapability cached_tool_transport_capability(const ResolvedProviderConfig& provider) {
  auto cached = lookup_cached_tool_transport(provider);
  bool auto_only = requires_auto_tool_choice(provider);
  if (cached.ok() && *cached) return with_auto_tool_choice(**cached, auto_only);
  return auto_only ? ToolTransportCapability::unknown_requires_auto_tool_choice : ToolTransportCapability::unknown;
}

ImageGenerationCapability resolve_image_generation_capability(const ResolvedProviderConfig& provider) {
  if (provider.api_kind != ApiKind::OpenAiResponses) return ImageGenerationCapability::unsupported;
  if (provider.supports_image_generation) return ImageGenerationCapability::supported;
  // The public OpenAI API: decided by the model family that carries the tool.
  auto url = model_service::parse_service_url(provider.base_url);
  if (url && url->scheme == "https" && url->host == model_service::public_openai_host()) {
    std::string model = ascii_lowercase(trim_unicode_whitespace(provider.model));
    for (const char* family : {"gpt-4o", "gpt-4.1", "gpt-5", "o3"}) {
      if (model.rfind(family, 0) == 0) return ImageGenerationCapability::supported;
    }
    return ImageGenerationCapability::unsupported;
  }
  auto warn = [&](const std::string& error) {
    write_diagnostic_log("WARN", "Unable to read image generation capability cache " + warn_fields(provider, error));
    return ImageGenerationCapability::unknown;
  };
  auto path = image_generation_cache_path();
  if (!path) return warn(path.error().message);
  auto key = image_generation_capability_key(provider);
  if (!key) return warn(key.error().message);
  auto cache = load_image_generation_capability_cache(*path);
  if (!cache) return warn(cache.error().message);
  for (const auto& entry : cache->entries) {
    if (entry.endpoint_model_key == *key) return entry.capability;
  }
  return ImageGenerationCapability::unknown;
}

}  // namespace mirel::provider
