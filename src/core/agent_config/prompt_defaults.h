#pragma once
// The built-in base instructions of the three conversation modes and their
// copies in <profile>/agents: written when missing or out of date, tracked in
// .defaults-state.json, replaced files moved to agents/backups, every change of
// a failed sync undone. The desktop and command-line programs share the folder;
// a flock on agents/.defaults-sync.lock keeps their syncs apart.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mirel::agent_config {

// Positions as the conversation-mode enumeration numbers them.
enum class ConversationMode : std::uint8_t { Ask = 0, Agent = 1, Plan = 2 };

// Error code of a PromptDefaultsError whose files belong to another build of the
// program; callers then use the built-in texts instead of the files.
inline constexpr std::string_view kEmbeddedOnlyCode = "embedded_only";

struct PromptDefaultsSummary {
  std::vector<std::filesystem::path> updated;
  std::vector<std::filesystem::path> backups;
  std::vector<std::filesystem::path> preserved;
};

struct PromptDefault {
  std::string file;  // "agent.md", "ask.md", "plan.md"
  std::string text;
};

// What a sync compares the disk against. The defaults are this build's.
struct PromptDefaultsContext {
  std::string packaged_version;
  std::vector<PromptDefault> defaults;  // walked in order
  std::function<std::int64_t()> now_ms;  // wall clock for backup names
  int lock_attempts = 100;
  std::chrono::milliseconds lock_interval{50};
};
PromptDefaultsContext builtin_prompt_defaults_context();

// The built-in text of a mode and of a file name of the table.
std::string_view builtin_mode_prompt(ConversationMode mode);
std::string_view builtin_prompt_for_file(std::string_view file);

// Takes the process-wide lock and the lock file, applies the defaults to
// <profile>/agents and logs what changed. Errors with code kEmbeddedOnlyCode
// leave every file untouched.
Status sync_prompt_defaults(const PromptDefaultsContext& context = builtin_prompt_defaults_context());

// The sync itself; both locks must be held.
Result<PromptDefaultsSummary> apply_prompt_defaults(const std::filesystem::path& agents_folder,
                                                    const PromptDefaultsContext& context);

// The mode's prompt from disk after a sync, or the built-in text whenever the
// file cannot be used. Never fails.
std::string load_mode_prompt(ConversationMode mode);

// The start-up sync; the error's message for the caller to log.
std::optional<std::string> sync_prompt_defaults_for_startup();

// Semantic-version precedence: negative, zero or positive; none when either
// text is not a semantic version.
std::optional<int> compare_semantic_versions(std::string_view a, std::string_view b);

}  // namespace mirel::agent_config
