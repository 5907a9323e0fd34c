#include "core/builtin_patterns.h"

#include <cstdio>
#include <cstdlib>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel {
namespace {

// The patterns use Unicode white space and digits where the Perl-like notation
// \s and \d would: RE2's own \s and \d are ASCII-only.
#define MIREL_WS "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

// (?i)(bearer\s+|(?:api[_-]?key|access[_-]?token|password|secret)["']?\s*[:=]\s*["']?)[^\s,"'&}]+
constexpr char kCredentialPattern[] =
    "(?i)(bearer[" MIREL_WS "]+|(?:api[_-]?key|access[_-]?token|password|secret)[\"']?[" MIREL_WS
    "]*[:=][" MIREL_WS "]*[\"']?)[^" MIREL_WS ",\"'&}]+";
// (?i)(?:clangd\s+version|llvm\s+version)\s+(\d+\.\d+\.\d+)
constexpr char kToolVersionPattern[] =
    "(?i)(?:clangd[" MIREL_WS "]+version|llvm[" MIREL_WS "]+version)[" MIREL_WS
    "]+(\\p{Nd}+\\.\\p{Nd}+\\.\\p{Nd}+)";
// ^(.*):(\d+):(\d+):\s*(fatal error|error|warning|note):\s*(.+)$
constexpr char kClangTidyPattern[] =
    "^(.*):(\\p{Nd}+):(\\p{Nd}+):[" MIREL_WS "]*(fatal error|error|warning|note):[" MIREL_WS "]*(.+)$";
// (?is)<Default\b[^>]*\bExtension\s*=\s*["']png["'][^>]*/>
constexpr char kPngContentTypePattern[] =
    "(?is)<Default\\b[^>]*\\bExtension[" MIREL_WS "]*=[" MIREL_WS "]*[\"']png[\"'][^>]*/>";

#undef MIREL_WS

// A built-in pattern that does not compile is a programming error.
const re2::RE2& compile_or_die(const char* pattern, const char* message) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto* compiled = new re2::RE2(pattern, options);
  if (!compiled->ok()) {
    std::fprintf(stderr, "%s: %s\n", message, compiled->error().c_str());
    std::abort();
  }
  return *compiled;
}

}  // namespace

const re2::RE2& credential_pattern() {
  static const re2::RE2& pattern = compile_or_die(kCredentialPattern, "credential pattern");
  return pattern;
}

const re2::RE2& tool_version_pattern() {
  static const re2::RE2& pattern = compile_or_die(kToolVersionPattern, "valid tool version regex");
  return pattern;
}

const re2::RE2& clang_tidy_diagnostic_pattern() {
  static const re2::RE2& pattern = compile_or_die(kClangTidyPattern, "valid clang-tidy diagnostic regex");
  return pattern;
}

const re2::RE2& png_content_type_pattern() {
  static const re2::RE2& pattern = compile_or_die(kPngContentTypePattern, "PNG content type regex must compile");
  return pattern;
}

std::string redact_credentials(std::string_view text) {
  std::string out(text);
  re2::RE2::GlobalReplace(&out, credential_pattern(), "\\1[redacted]");
  return out;
}

bool env_flag_enabled(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return false;
  std::string flag = ascii_lowercase(trim_unicode_whitespace(value));
  return flag == "1" || flag == "on" || flag == "yes" || flag == "true" || flag == "enabled";
}

RuntimeCapabilitySwitches read_runtime_capability_switches() {
  return RuntimeCapabilitySwitches{
      env_flag_enabled("MIREL_AI_RUNTIME_WORKSPACE_WRITE"),
      env_flag_enabled("MIREL_AI_RUNTIME_CONFIGURATION_WRITE"),
      env_flag_enabled("MIREL_AI_RUNTIME_AGENT_TOOLS"),
      env_flag_enabled("MIREL_AI_RUNTIME_PUBLIC_NETWORK"),
  };
}

const RuntimeCapabilitySwitches& runtime_capability_switches() {
  static const RuntimeCapabilitySwitches switches = read_runtime_capability_switches();
  return switches;
}

Status check_runtime_capability_switch(const RuntimeCapabilitySwitches& switches, std::string_view capability) {
  bool enabled = (capability == "runtimeWorkspaceWrite" && switches.workspace_write) ||
                 (capability == "runtimeConfigurationWrite" && switches.configuration_write) ||
                 (capability == "runtimeAgentTools" && switches.agent_tools) ||
                 (capability == "runtimePublicNetwork" && switches.public_network);
  if (enabled) return {};
  return fail_with_code("capability-disabled",
                        "Plugin Runtime capability `" + std::string(capability) + "` is disabled by the host");
}

Status check_runtime_capability_switch(std::string_view capability) {
  return check_runtime_capability_switch(runtime_capability_switches(), capability);
}

bool read_window_surface_diagnostics_switch() {
  const char* value = std::getenv("MIREL_AI_WINDOW_SURFACE_DIAGNOSTICS");
  return value != nullptr && std::string_view(value) == "1";
}

bool window_surface_diagnostics_enabled() {
  static const bool enabled = read_window_surface_diagnostics_switch();
  return enabled;
}

}  // namespace mirel
