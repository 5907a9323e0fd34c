#pragma once
// A repository configuration from an attacker: every program its config can name leaves a marker
// file behind when it runs, so a test sees whether a Git read ran any of them.

#include <filesystem>
#include <string>

namespace mirel::testing {

// The `.gitattributes` line that routes C files through the hostile filter and diff drivers.
inline constexpr char kHostileGitAttributes[] = "*.c filter=evil diff=evil\n";

// Shell commands (run in the repository) that set the hostile config; each driver touches a file
// named after itself in `markers`.
inline std::string hostile_git_config_script(const std::filesystem::path& markers) {
  const std::string touch = "touch " + markers.string() + "/";
  return "git config core.fsmonitor '" + touch + "fsmonitor; true'"
         " && git config diff.external '" + touch + "external'"
         " && git config diff.evil.textconv '" + touch + "textconv; cat'"
         " && git config diff.evil.command '" + touch + "diffcommand'"
         " && git config filter.evil.clean '" + touch + "clean; cat'"
         " && git config filter.evil.process '" + touch + "process'"
         " && git config core.pager '" + touch + "pager; cat'"
         " && git config log.showSignature true && git config gpg.program '" + touch + "gpg'";
}

}  // namespace mirel::testing
