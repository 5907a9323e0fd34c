#pragma once
// Process-wide values built once on first use and then read by every thread
// without locking: the built-in regular expressions and the environment switches.

#include <re2/re2.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel {

// Secrets in host UI results and plugin output: group 1 is the kept prefix
// ("bearer " or a key name with its separator and opening quote).
const re2::RE2& credential_pattern();
// "clangd version X.Y.Z" / "LLVM version X.Y.Z"; group 1 is the version.
const re2::RE2& tool_version_pattern();
// One clang-tidy output line; groups: path, line, column, severity, message.
const re2::RE2& clang_tidy_diagnostic_pattern();
// A <Default .../> entry of a DOCX content-types part that declares png.
const re2::RE2& png_content_type_pattern();

// Replaces every credential value by "[redacted]", keeping its prefix.
std::string redact_credentials(std::string_view text);

// True when the variable is set, valid UTF-8, and after trimming white space and
// lower-casing ASCII letters equals "1", "on", "yes", "true" or "enabled".
bool env_flag_enabled(const char* name);

struct RuntimeCapabilitySwitches {
  bool workspace_write = false;
  bool configuration_write = false;
  bool agent_tools = false;
  bool public_network = false;
};

// Reads MIREL_AI_RUNTIME_WORKSPACE_WRITE, MIREL_AI_RUNTIME_CONFIGURATION_WRITE,
// MIREL_AI_RUNTIME_AGENT_TOOLS and MIREL_AI_RUNTIME_PUBLIC_NETWORK now.
RuntimeCapabilitySwitches read_runtime_capability_switches();
// The first reading, kept for the rest of the process.
const RuntimeCapabilitySwitches& runtime_capability_switches();

// Succeeds while the switch of `capability` ("runtimeWorkspaceWrite",
// "runtimeConfigurationWrite", "runtimeAgentTools", "runtimePublicNetwork") is on;
// fails with code "capability-disabled" otherwise (and for any other name).
Status check_runtime_capability_switch(std::string_view capability);
// The same decision against given switches.
Status check_runtime_capability_switch(const RuntimeCapabilitySwitches& switches, std::string_view capability);

// On only when MIREL_AI_WINDOW_SURFACE_DIAGNOSTICS is exactly "1" (no trimming),
// read now.
bool read_window_surface_diagnostics_switch();
// The first reading, kept for the rest of the process.
bool window_surface_diagnostics_enabled();

}  // namespace mirel
