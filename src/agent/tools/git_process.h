#pragma once
// Git started for reading: the workspace's repository may come from anyone, so its configuration
// must not make a read run programs. Every start turns off what a repository's config can point at
// a program: the file-system monitor hook, hooks (the index refresh of `status` may fire one),
// pagers, prompts and signature display; content filters named in the repository config are
// emptied; diffs run without external diff and text conversion drivers, and submodules (whose own
// configs these settings do not reach) are not descended into.

#include <filesystem>
#include <memory>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace mirel::agent::tools {

// The folder at or above `start` that holds ".git" (a folder or a file), or none.
std::optional<std::filesystem::path> find_git_root(const std::filesystem::path& start);

// The arguments that go before the subcommand to keep the repository's config from running programs.
std::vector<std::string> safe_git_config_arguments(const std::filesystem::path& folder);
// The environment settings that go with them, and the inherited variables to drop.
std::vector<std::pair<std::string, std::string>> safe_git_environment();
std::vector<std::string> unsafe_git_environment_names();

// The whole argument list for a read-only git command (`args` starts with the subcommand): the safe
// settings first, and a diff run without external diff and text conversion drivers.
std::vector<std::string> safe_git_read_arguments(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& args);

// Runs git with `args` (after the safe settings) in `folder`, stdin the null device, and waits.
// Exit 0: the standard output as UTF-8 (invalid sequences replaced), untrimmed. Another exit: the
// trimmed standard error as the error. "Unable to run git: …" when it cannot start; the cancel
// flag, once set, ends the whole process group with "AI generation cancelled".
Result<std::string> run_git_in_workspace(const std::filesystem::path& folder, const std::vector<std::string>& args,
                                         const std::shared_ptr<const std::atomic<bool>>& cancelled = nullptr);

}  // namespace mirel::agent::tools
