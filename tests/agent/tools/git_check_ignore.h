#pragma once
// What real `git check-ignore` says about paths of a tree, as the reference for the ignore rules.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace mirel::testing {

// Runs `git init` in the folder; true when it worked.
inline bool git_init(const std::filesystem::path& root) {
  return run_program("/bin/sh", {"-c", "cd " + shell_quote(root.string()) + " && git init -q ."}).exit_code == 0;
}

// The "/"-separated relative paths that Git reports as ignored.
inline std::set<std::string> git_ignored_paths(const std::filesystem::path& root, const std::vector<std::string>& paths) {
  std::string input;
  for (const auto& path : paths) input += path + "\n";
  auto run = run_program("/bin/sh", {"-c", "cd " + shell_quote(root.string()) + " && git check-ignore --no-index --stdin"},
                         input);
  std::set<std::string> ignored;
  for (std::size_t start = 0; start < run.out.size();) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    ignored.insert(run.out.substr(start, end - start));
    start = end + 1;
  }
  return ignored;
}

}  // namespace mirel::testing
