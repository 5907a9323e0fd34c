#pragma once
// A plugin's refusal of an operation on its own grounds (a "business failure"): the versioned
// report a plugin puts in its tool result, read strictly so that only a well-formed report changes
// what the agent does; the annotation the program adds to every plugin tool result (which call it
// came from and, for a refusal, its scope); and the scope key the failure budget counts by.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/value.h"

namespace mirel::agent::tools {

inline constexpr char kBusinessFailureSchema[] = "mirel_tool_business_failure_v1";
inline constexpr char kBusinessSourceMember[] = "__mirel_aiBusinessSource";
inline constexpr char kBusinessScopeMember[] = "__mirel_aiBusinessScope";
inline constexpr std::size_t kMaxBusinessFailureBytes = 32768;

// The resource context of a call as the caller supplies it: a number and a SHA-256 digest.
struct BusinessResource {
  std::uint64_t number = 0;
  std::array<std::uint8_t, 32> digest{};
};

// Where a plugin call came from; built by the program, never taken from the plugin.
struct BusinessSource {
  std::string plugin_id;
  std::string server_id;
  std::optional<std::string> native_session_id;
  std::optional<std::uint64_t> generation;
  std::optional<BusinessResource> resource;
};

// The result's `structuredContent.businessFailure` object when it is a valid report: at most
// 32,768 bytes as compact JSON, the v1 schema, the six text members evidence labels, `retryable`
// false and `correctable` true. Anything else is no report.
std::optional<json::Value> read_business_failure(const json::Value& result);

// "business:" and the compact JSON of the result's `__mirel_aiBusinessScope`, when the result
// carries a valid report and that member.
std::optional<std::string> read_business_scope(const json::Value& result);

// The `__mirel_aiBusinessSource` object: keys generation, nativeSessionId, pluginId, resource
// (null or [number, 64 lower-case hex digits]), serverId.
json::Value business_source_value(const BusinessSource& source);

// Annotates a plugin tool result after the call returned. An object result loses any
// `__mirel_aiBusinessScope` the plugin wrote and gets the source; an error result (`isError`
// true) also gets `success` false and, with a valid report, `error` = the report's message and the
// scope {dataEpoch, family, source, targetId}. Anything but an object is left unchanged.
void annotate_plugin_tool_result(json::Value& result, const BusinessSource& source);

}  // namespace mirel::agent::tools
