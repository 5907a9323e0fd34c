#pragma once
// The tool-transport probe: one small request with the workspace tools and a
// forced tool call tells whether the endpoint returns provider-native tool
// calls intact. Certified answers are remembered in "tool-transports.json";
// a remembered answer is used without asking again.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/provider/capability_cache/capability_cache.h"
#include "base/result.h"

namespace mirel::provider {

struct ToolTransportProbeRequest {
  CapabilityProvider provider;
  std::optional<std::string> api_key;
  std::string reasoning_effort = "medium";
  std::uint32_t max_output_tokens = 1024;
  bool thinking = false;
};

Result<ToolTransportCapability> probe_tool_transport(const ToolTransportProbeRequest& request);

}  // namespace mirel::provider
