#include "agent/records/provider_config.h"

namespace mirel::agent {
namespace {

// Nesting of `subagentConfig` read on this thread; the record layer bounds the rest.
thread_local int nested_config_depth = 0;

struct NestingGuard {
  NestingGuard() { ++nested_config_depth; }
  ~NestingGuard() { --nested_config_depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

Result<NestedProviderConfig> mirel_json_decode(const mirel::json::Value& value, const NestedProviderConfig*) {
  NestingGuard guard;
  if (nested_config_depth > json::kMaxNestingDepth) return fail("recursion limit exceeded");
  auto config = json::decode<AiProviderConfig>(value);
  if (!config.ok()) return config.failure();
  return NestedProviderConfig{std::make_shared<const AiProviderConfig>(std::move(config).value())};
}

mirel::json::Value mirel_json_encode(const NestedProviderConfig& nested) {
  return nested.config ? json::encode(*nested.config) : mirel::json::Value(nullptr);
}

}  // namespace mirel::agent
