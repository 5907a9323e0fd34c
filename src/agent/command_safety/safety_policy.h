#pragma once
// The runtime safety policy: a deterministic first look at one tool call before anything runs.
// It gives a verdict (pass, review, block), a risk level, sorted risk tags, the resolved targets of
// a removal and the action digest that binds a later review or approval to exactly this action.
// It never runs anything; it reads the call's arguments, file metadata and a few environment
// variables.
//
// The removal rules apply only to `run_command` in external full access. The one removal it can
// clear is the deletion of one literal path in one of two shapes:
//   bash   -c "rm [-f] [--] '<path>'"                       (the Linux shape)
//   pwsh   -NoProfile -Command "Remove-Item -LiteralPath <path> [-Force]"
// Every other removal it sees (rm -rf, find -delete, git clean, shred, nested shells, eval,
// decoded scripts) is blocked as uninspectable. Paths compare byte for byte: the file systems
// here are case-sensitive.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/records/runtime_history.h"
#include "agent/records/runtime_recovery.h"
#include "core/json/value.h"

namespace mirel::agent::command_safety {

// What the policy needs of the turn.
struct SafetyPolicyContext {
  std::filesystem::path workspace_root;
  bool external_full_access = false;
  std::array<std::uint8_t, 32> provider_trust_digest{};
};

enum class SafetyPolicyDecision : std::uint8_t { pass = 0, review = 1, block = 2 };

struct ResolvedDestructiveTarget {
  std::string requested_path;
  std::string lexical_path;
  std::optional<std::string> resolved_path;
  std::string target_kind;  // "file", "directory", "symlink", "missing"
  bool exists = false;
  bool external = false;
  bool is_symlink = false;
  bool is_reparse_point = false;
  bool is_workspace_root = false;
  bool is_volume_root = false;
  bool read_only = false;
  std::string state_fingerprint;
  friend bool operator==(const ResolvedDestructiveTarget&, const ResolvedDestructiveTarget&) = default;
};

json::Value resolved_target_to_json(const ResolvedDestructiveTarget& target);

// Tags, targets and the verdict of the removal rules.
struct DestructiveCommandResult {
  std::vector<std::string> risk_tags;  // insertion order, no duplicates
  std::vector<ResolvedDestructiveTarget> resolved_targets;
  SafetyPolicyDecision decision = SafetyPolicyDecision::pass;
  AgentSafetyRiskLevel risk_level = AgentSafetyRiskLevel::low;
};

struct SafetyPolicyEvaluation {
  std::string tool_call_id;
  std::string tool_name;
  std::string summary;
  std::vector<ResolvedDestructiveTarget> resolved_targets;
  std::vector<std::string> risk_tags;  // sorted, unique
  std::string action_digest;
  json::Value arguments;
  SafetyPolicyDecision decision = SafetyPolicyDecision::pass;
  AgentSafetyRiskLevel risk_level = AgentSafetyRiskLevel::low;
};

inline constexpr char kMissingToolCallId[] = "missing-tool-call-id";

SafetyPolicyEvaluation evaluate_safety_policy(const SafetyPolicyContext& context, std::string_view session_id,
                                              std::string_view message_id, const WorkspaceToolCall& call);

// The removal rules alone (empty unless the call is `run_command` with an object of arguments and a
// non-blank `command`); also used by the command tool's precise-delete predicates.
DestructiveCommandResult destructive_command_detector(const SafetyPolicyContext& context, std::string_view tool_name,
                                                      const json::Value& arguments);

// The command name as the rules see it: trimmed, outer quotes removed, ASCII lower case, its file
// name, one ".exe", ".com", ".cmd" or ".bat" dropped.
std::string normalize_program_name(std::string_view command);

// Words of a script with no expansion or control syntax, or none when any could change its meaning.
// POSIX rules also refuse what a POSIX shell would expand or redirect (~ [ ] \ # ! < > and line
// breaks outside quotes; $ ` \ inside double quotes).
enum class WordRules { powershell, posix };
std::optional<std::vector<std::string>> split_inspectable_words(std::string_view text, WordRules rules);

// The script of a shell call: the last argument when the one before it is the script switch
// ("-c" for POSIX shells; "-c"/"-command" in any case for PowerShell); none otherwise.
std::optional<std::string> shell_command_script(std::string_view program, const std::vector<std::string>& args);

// A removal script read as one deletion: a literal path and the recursion flag, or a risk tag, or
// nothing when the script is not a removal.
struct RemovalTarget {
  std::string path;
  bool recurse = false;
};
struct NotARemoval {};
using RemovalParse = std::variant<NotARemoval, std::string /*risk tag*/, RemovalTarget>;
RemovalParse parse_posix_removal(std::string_view script);
RemovalParse parse_powershell_removal(std::string_view script);

// Every case-insensitive abbreviation PowerShell accepts for -EncodedCommand ("-e", "-ec", "-enc", …).
bool is_encoded_command_switch(std::string_view argument);
// A POSIX shell call whose words hide the script: a base64 decode, `eval`, or a nested `sh -c`.
bool hides_posix_script(std::string_view lowered_args);

bool is_posix_shell(std::string_view program);
bool is_powershell(std::string_view program);

// Whether a shell call runs without start-up files of the user: for PowerShell a "-NoProfile"
// argument; for POSIX shells no interactive or login switch and no BASH_ENV/ENV in `env`.
bool shell_profile_disabled(std::string_view program, const std::vector<std::string>& args, const json::Value& arguments);

// Whether `path` is `root` or lies below it, compared byte for byte.
bool path_within_exact(std::string_view root, std::string_view path);

// The normalised program and the arguments of a call whose `command` is a non-blank string and whose
// `args` is an array of strings only; none for any other shape.
struct CommandWords {
  std::string program;
  std::vector<std::string> args;
};
std::optional<CommandWords> all_string_command(const json::Value& arguments);

// The string elements of the `args` member (missing or non-string elements count as absent).
std::vector<std::string> string_args(const json::Value& arguments);

}  // namespace mirel::agent::command_safety
