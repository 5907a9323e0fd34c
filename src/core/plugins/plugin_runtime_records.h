#pragma once
// What the plugin supervisor established about the previous run and this one, and the stored
// values of one plugin configuration, in the forms the web UI reads. Written only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::plugins {

struct PluginRuntimeIncident {
  std::string incident_id;
  std::string reason;
  std::optional<std::string> plugin_id;       // none when no plugin could be named
  std::optional<std::string> plugin_version;
  std::optional<std::string> phase;           // none when unknown
  std::uint64_t occurred_at = 0;              // milliseconds since 1970-01-01 UTC
  bool attributable = false;
};
MIREL_RECORD(PluginRuntimeIncident, "PluginRuntimeIncident",
             field(&PluginRuntimeIncident::incident_id, "incidentId", required),
             field(&PluginRuntimeIncident::reason, "reason", required),
             field(&PluginRuntimeIncident::plugin_id, "pluginId", optional),
             field(&PluginRuntimeIncident::plugin_version, "pluginVersion", optional),
             field(&PluginRuntimeIncident::phase, "phase", optional),
             field(&PluginRuntimeIncident::occurred_at, "occurredAt", required),
             field(&PluginRuntimeIncident::attributable, "attributable", required));

struct PluginRuntimeRecoveryReport {
  std::string session_id;
  bool safe_mode = false;
  std::optional<PluginRuntimeIncident> incident;
  std::string health_log_path;
  std::optional<std::string> recovered_plugin_state_path;  // where an unreadable state file was kept
  std::optional<std::string> recovered_health_path;        // likewise for the health journal
};
MIREL_RECORD(PluginRuntimeRecoveryReport, "PluginRuntimeRecoveryReport",
             field(&PluginRuntimeRecoveryReport::session_id, "sessionId", required),
             field(&PluginRuntimeRecoveryReport::safe_mode, "safeMode", required),
             field(&PluginRuntimeRecoveryReport::incident, "incident", optional),
             field(&PluginRuntimeRecoveryReport::health_log_path, "healthLogPath", required),
             field(&PluginRuntimeRecoveryReport::recovered_plugin_state_path, "recoveredPluginStatePath", optional),
             field(&PluginRuntimeRecoveryReport::recovered_health_path, "recoveredHealthPath", optional));

// `values` come out in ascending byte order of their keys, whatever order they were stored in.
struct PluginConfigurationSnapshot {
  bool exists = false;
  std::map<std::string, json::Value> values;
};
MIREL_RECORD(PluginConfigurationSnapshot, "PluginConfigurationSnapshot",
             field(&PluginConfigurationSnapshot::exists, "exists", required),
             field(&PluginConfigurationSnapshot::values, "values", required));

}  // namespace mirel::plugins
