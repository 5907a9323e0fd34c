#include "agent/command_safety/safety_policy.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "base/ascii.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/canonical.h"
#include "core/json/writer.h"

namespace mirel::agent::command_safety {
namespace fs = std::filesystem;
namespace {

constexpr char kUninspectableCommand[] = "uninspectable_destructive_command";
constexpr char kUninspectableScript[] = "uninspectable_script_effect";
constexpr char kProfileSideEffect[] = "powershell_profile_side_effect";
constexpr char kUnresolvedTarget[] = "unresolved_destructive_target";
constexpr char kExternalTarget[] = "external_delete_target";
constexpr char kPreciseTarget[] = "precise_delete_target";
constexpr char kDestructiveReview[] = "powershell_destructive_command";

// The trees of the operating system: removing anything there is catastrophic.
constexpr std::array<std::string_view, 16> kSystemTrees = {
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
    "/opt", "/proc", "/run", "/sbin", "/srv", "/sys", "/usr", "/var"};

void add_tag(DestructiveCommandResult& result, std::string_view tag) {
  if (tag == kDestructiveReview && result.decision == SafetyPolicyDecision::block) return;
  if (std::find(result.risk_tags.begin(), result.risk_tags.end(), tag) == result.risk_tags.end()) {
    result.risk_tags.emplace_back(tag);
  }
  if (tag == kExternalTarget || tag == kPreciseTarget) return;
  if (tag == kDestructiveReview) {
    result.decision = SafetyPolicyDecision::review;
    result.risk_level = AgentSafetyRiskLevel::high;
    return;
  }
  result.decision = SafetyPolicyDecision::block;
  result.risk_level = AgentSafetyRiskLevel::critical;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool contains(std::string_view text, std::string_view pattern) { return text.find(pattern) != std::string_view::npos; }

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

// `eval` as a word of its own: the shell runs the text it is given.
bool has_eval_word(std::string_view lowered) {
  const auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/';
  };
  for (std::size_t at = lowered.find("eval"); at != std::string_view::npos; at = lowered.find("eval", at + 1)) {
    const bool start_ok = at == 0 || !word_char(lowered[at - 1]) || lowered[at - 1] == '/';
    const std::size_t end = at + 4;
    const bool end_ok = end == lowered.size() || !word_char(lowered[end]);
    if (start_ok && end_ok) return true;
  }
  return false;
}

// ---- Lexical paths ----------------------------------------------------------------------------

Result<fs::path> resolve_lexical_path(std::string_view text, const fs::path& base) {
  std::string value = trimmed(text);
  if (value.empty()) return fail("Safety preflight path is empty");
  const bool double_open = value.front() == '"';
  const bool single_open = value.front() == '\'';
  if ((double_open && (value.size() < 2 || value.back() != '"')) ||
      (single_open && (value.size() < 2 || value.back() != '\''))) {
    return fail("Safety preflight path has unmatched quotes");
  }
  fs::path joined = fs::path(value).is_absolute() ? fs::path(value) : base / value;
  fs::path rebuilt;
  std::size_t names = 0;
  for (const fs::path& component : joined) {
    const std::string& part = component.native();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (names == 0) return fail("Safety preflight path escapes its filesystem root");
      rebuilt = rebuilt.parent_path();
      --names;
      continue;
    }
    if (part == "/") {
      rebuilt /= component;
      continue;
    }
    rebuilt /= component;
    ++names;
  }
  if (rebuilt.empty()) return fail("Safety preflight path resolved to an empty path");
  return rebuilt;
}

// The real path; for a missing path its first existing ancestor made real with the missing names
// appended; none when an existing ancestor cannot be made real.
std::optional<fs::path> resolve_real_path(const fs::path& lexical) {
  std::error_code error;
  fs::path canonical = fs::canonical(lexical, error);
  if (!error) return canonical;
  std::vector<fs::path> missing;
  fs::path current = lexical;
  for (;;) {
    if (!current.has_filename()) return std::nullopt;
    missing.push_back(current.filename());
    current = current.parent_path();
    canonical = fs::canonical(current, error);
    if (!error) break;
    struct stat info;
    if (::lstat(current.c_str(), &info) == 0) return std::nullopt;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) canonical /= *it;
  return canonical;
}

struct FileFacts {
  bool exists = false;
  bool is_symlink = false;
  bool is_directory = false;
  bool read_only = false;
  std::optional<std::uint64_t> length;
  std::optional<std::string> modified_nanos;
};

FileFacts read_file_facts(const fs::path& path) {
  FileFacts facts;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return facts;
  facts.exists = true;
  facts.is_symlink = S_ISLNK(info.st_mode);
  facts.is_directory = S_ISDIR(info.st_mode);
  facts.read_only = (info.st_mode & S_IWUSR) == 0;
  facts.length = static_cast<std::uint64_t>(info.st_size);
  if (info.st_mtim.tv_sec >= 0) {
    const unsigned __int128 nanos =
        static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1000000000u + static_cast<unsigned>(info.st_mtim.tv_nsec);
    std::string digits;
    unsigned __int128 rest = nanos;
    do {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
      rest /= 10;
    } while (rest != 0);
    facts.modified_nanos = digits;
  }
  return facts;
}

std::string state_fingerprint(const std::string& lexical, const std::optional<std::string>& resolved,
                              const FileFacts& facts) {
  json::Value state = json::Value::object();
  state["lexicalPath"] = lexical;
  state["resolvedPath"] = resolved ? json::Value(*resolved) : json::Value(nullptr);
  state["exists"] = facts.exists;
  state["isFile"] = facts.exists && !facts.is_symlink && !facts.is_directory;
  state["isDirectory"] = facts.is_directory && !facts.is_symlink;
  state["isSymlink"] = facts.is_symlink;
  state["isReparsePoint"] = facts.is_symlink;
  state["readOnly"] = facts.exists && facts.read_only;
  state["length"] = facts.length ? json::Value(*facts.length) : json::Value(nullptr);
  state["modifiedNanos"] = facts.modified_nanos ? json::Value(*facts.modified_nanos) : json::Value(nullptr);
  auto digest = json::canonical_json_sha256(state);
  if (!digest.ok()) return "state-fingerprint-unavailable";
  return digest_hex(*digest);
}

bool is_catastrophic(std::string_view effective, const ResolvedDestructiveTarget& target) {
  if (target.is_volume_root || target.is_workspace_root) return true;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    // Compared as set and as made real, since the effective path is real.
    if (effective == home) return true;
    std::error_code error;
    fs::path real_home = fs::canonical(home, error);
    if (!error && effective == path_text(real_home)) return true;
  }
  return std::any_of(kSystemTrees.begin(), kSystemTrees.end(),
                     [&](std::string_view tree) { return path_within_exact(tree, effective); });
}

bool is_sensitive(std::string_view effective) {
  std::string lowered = ascii_lowercase(effective);
  std::string_view name = lowered;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  if (name == ".env" || name == "mcp_server_secrets.json") return true;
  if (lowered.ends_with("/.mirel_ai/config/providers.json")) return true;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  return extension == "pem" || extension == "key" || extension == "p12" || extension == "pfx";
}

void resolve_destructive_targets(const SafetyPolicyContext& context, std::string_view working_directory,
                                 std::string_view target_text, bool recurse, DestructiveCommandResult& result) {
  // R1: a target that names more than one path, or one only the shell knows, is not resolved.
  std::string shape = trimmed(target_text);
  if (shape.empty() || contains(shape, "*") || contains(shape, "?") || contains(shape, "$") || contains(shape, "`") ||
      std::count(shape.begin(), shape.end(), '%') > 1) {
    add_tag(result, kUnresolvedTarget);
    return;
  }
  // R2
  auto base = resolve_lexical_path(working_directory, context.workspace_root);
  if (!base.ok()) {
    add_tag(result, "target_resolution_failed");
    return;
  }
  auto lexical = resolve_lexical_path(target_text, *base);
  if (!lexical.ok()) {
    add_tag(result, "target_resolution_failed");
    return;
  }
  // R3
  const FileFacts facts = read_file_facts(*lexical);
  std::optional<fs::path> real = resolve_real_path(*lexical);
  std::error_code error;
  fs::path root = fs::canonical(context.workspace_root, error);
  if (error) root = context.workspace_root;
  const std::string root_text = path_text(root);
  // R4
  ResolvedDestructiveTarget target;
  target.requested_path = std::string(target_text);
  target.lexical_path = path_text(*lexical);
  if (real) target.resolved_path = path_text(*real);
  const std::string effective = target.resolved_path.value_or(target.lexical_path);
  target.exists = facts.exists;
  target.external = !path_within_exact(root_text, effective);
  target.is_symlink = facts.is_symlink;
  target.is_reparse_point = facts.is_symlink;
  target.target_kind = !facts.exists ? "missing" : facts.is_symlink ? "symlink" : facts.is_directory ? "directory" : "file";
  target.read_only = facts.exists && facts.read_only;
  target.is_workspace_root = effective == root_text;
  target.is_volume_root = effective == "/";
  // R5
  target.state_fingerprint = state_fingerprint(target.lexical_path, target.resolved_path, facts);
  // R6
  if (is_catastrophic(effective, target)) add_tag(result, "catastrophic_delete_target");
  if (is_sensitive(effective)) add_tag(result, "sensitive_target");
  if (target.is_symlink || target.is_reparse_point) add_tag(result, "reparse_point_delete_target");
  if (recurse) add_tag(result, "recursive_directory_delete_requires_manifest");
  const bool kind_passes = target.external ? target.target_kind == "file"
                                           : (target.target_kind == "file" || target.target_kind == "directory");
  if (!kind_passes) add_tag(result, "delete_target_must_be_existing_file");
  if (target.external) {
    add_tag(result, kExternalTarget);
    if (result.decision != SafetyPolicyDecision::block) {
      add_tag(result, kDestructiveReview);
      add_tag(result, kPreciseTarget);
    }
  } else if (kind_passes && result.decision != SafetyPolicyDecision::block) {
    add_tag(result, kPreciseTarget);
  }
  result.resolved_targets.push_back(std::move(target));
}

// Applies one removal script's reading to the result.
void apply_removal(const SafetyPolicyContext& context, const RemovalParse& parse, bool profile_disabled,
                   std::string_view working_directory, DestructiveCommandResult& result) {
  if (std::holds_alternative<NotARemoval>(parse)) {
    add_tag(result, kUninspectableCommand);
  } else if (const auto* tag = std::get_if<std::string>(&parse)) {
    add_tag(result, *tag);
  } else {
    const auto& target = std::get<RemovalTarget>(parse);
    if (!profile_disabled) add_tag(result, kProfileSideEffect);
    resolve_destructive_targets(context, working_directory, target.path, target.recurse, result);
  }
}

std::string join_args(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  return joined;
}

constexpr std::array<std::string_view, 13> kDiskPrograms = {
    "fdisk", "gdisk", "format", "sfdisk", "cfdisk", "parted", "sgdisk",
    "wipefs", "mkswap", "bootrec", "bcdedit", "diskpart", "bootsect"};
constexpr std::array<std::string_view, 8> kDiskCommandLine = {
    "format-volume", "clear-disk",       "initialize-disk", "remove-partition",
    "new-partition", "resize-partition", "set-partition",   "set-disk"};
constexpr std::array<std::string_view, 7> kRemovalPrograms = {"rm", "rd", "del", "rmdir", "erase", "unlink",
                                                              "remove-item"};
constexpr std::array<std::string_view, 6> kSearchedShells = {"sh", "zsh", "ksh", "bash", "fish", "dash"};
constexpr std::array<std::string_view, 20> kRemovalCommandLine = {
    "shutil.rmtree", "os.remove",    "os.unlink",    "fs.rmdir",       "fs.rm(",   "fs.rmsync",   "fs.unlink",
    "fs.promises.rm", ".rm(",        ".rmsync(",     ".unlink(",       ".unlinksync(", "deno.remove",
    "directory.delete", "rm -rf",    "rmdir /s",     "cmd /c del",     "cmd /c erase", "cmd /c rd", "cmd /c rmdir"};
// What marks a POSIX shell script as one that removes something.
constexpr std::array<std::string_view, 7> kPosixRemovalMarkers = {"rm ",    "rmdir",     "unlink", "shred",
                                                                  "-delete", "git clean", "sh -c"};
constexpr std::array<std::string_view, 6> kPowershellRemovalWords = {"remove-item", "del ", "erase ",
                                                                     "rm ",         "rmdir", "rd "};

template <std::size_t N>
bool any_of_in(std::string_view text, const std::array<std::string_view, N>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return contains(text, p); });
}

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

}  // namespace

bool path_within_exact(std::string_view root, std::string_view path) {
  if (path == root) return true;
  if (root == "/") return path.starts_with('/');
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::vector<std::string> string_args(const json::Value& arguments) {
  std::vector<std::string> args;
  if (!arguments.is_object()) return args;
  auto found = arguments.find("args");
  if (found == arguments.end() || !found->is_array()) return args;
  for (const auto& item : *found) {
    if (item.is_string()) args.push_back(item.get<std::string>());
  }
  return args;
}

std::optional<CommandWords> all_string_command(const json::Value& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  auto command = arguments.find("command");
  if (command == arguments.end() || !command->is_string()) return std::nullopt;
  if (trim_unicode_whitespace(command->get_ref<const std::string&>()).empty()) return std::nullopt;
  auto args_member = arguments.find("args");
  if (args_member == arguments.end() || !args_member->is_array()) return std::nullopt;
  CommandWords words{normalize_program_name(command->get_ref<const std::string&>()), {}};
  for (const auto& item : *args_member) {
    if (!item.is_string()) return std::nullopt;
    words.args.push_back(item.get<std::string>());
  }
  return words;
}

std::string normalize_program_name(std::string_view command) {
  std::string_view text = trim_unicode_whitespace(command);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  std::string lowered = ascii_lowercase(text);
  fs::path as_path(lowered);
  if (as_path.has_filename() && is_valid_utf8(as_path.filename().native())) lowered = as_path.filename().native();
  if (lowered.size() >= 4) {
    std::string_view tail = std::string_view(lowered).substr(lowered.size() - 4);
    if (tail == ".exe" || tail == ".com" || tail == ".cmd" || tail == ".bat") lowered.resize(lowered.size() - 4);
  }
  return lowered;
}

bool is_encoded_command_switch(std::string_view argument) {
  std::string lowered = ascii_lowercase(argument);
  if (lowered.size() < 2 || lowered[0] != '-') return false;
  std::string_view name = std::string_view(lowered).substr(1);
  if (name == "ec") return true;
  return std::string_view("encodedcommand").starts_with(name);
}

bool hides_posix_script(std::string_view lowered_args) {
  return contains(lowered_args, "base64") || has_eval_word(lowered_args) || contains(lowered_args, "sh -c");
}

bool is_posix_shell(std::string_view program) {
  return program == "bash" || program == "sh" || program == "dash" || program == "zsh" || program == "ksh";
}

bool is_powershell(std::string_view program) { return program == "pwsh" || program == "powershell"; }

std::optional<std::vector<std::string>> split_inspectable_words(std::string_view text, WordRules rules) {
  const bool posix = rules == WordRules::posix;
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  const auto finish_word = [&] {
    if (in_word && !word.empty()) words.push_back(word);
    word.clear();
    in_word = false;
  };
  const auto forbidden_outside = [&](UChar32 c) {
    switch (c) {
      case '$': case '&': case '(': case ')': case '+': case ',': case ';': case '`': case '{': case '}': case '|':
        return true;
      case '~': case '[': case ']': case '\\': case '#': case '!': case '<': case '>': case '\n': case '\r': case '*':
      case '?':
        return posix;
      default:
        return false;
    }
  };
  const int32_t length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return std::nullopt;
    if (u_isUWhiteSpace(c)) {
      if (posix && (c == '\n' || c == '\r')) return std::nullopt;
      finish_word();
      continue;
    }
    if (c == '"' || c == '\'') {
      if (in_word) return std::nullopt;  // a quote inside a word
      const char quote = static_cast<char>(c);
      const std::size_t close = text.find(quote, static_cast<std::size_t>(at));
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view quoted = text.substr(static_cast<std::size_t>(at), close - static_cast<std::size_t>(at));
      if (posix && quote == '"' &&
          quoted.find_first_of("$`\\") != std::string_view::npos) {
        return std::nullopt;
      }
      at = static_cast<int32_t>(close + 1);
      if (at < length) {
        int32_t probe = at;
        UChar32 next;
        U8_NEXT(bytes, probe, length, next);
        if (next < 0 || !u_isUWhiteSpace(next)) return std::nullopt;
      }
      if (!quoted.empty()) words.emplace_back(quoted);
      continue;
    }
    if (forbidden_outside(c)) return std::nullopt;
    in_word = true;
    word.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  finish_word();
  return words;
}

std::optional<std::string> shell_command_script(std::string_view program, const std::vector<std::string>& args) {
  std::size_t index = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool is_switch = is_powershell(program)
                               ? (equals_ignore_ascii_case(args[i], "-c") || equals_ignore_ascii_case(args[i], "-command"))
                               : args[i] == "-c";
    if (is_switch) {
      index = i;
      break;
    }
  }
  if (index == args.size() || index + 2 != args.size()) return std::nullopt;
  return args.back();
}

RemovalParse parse_posix_removal(std::string_view script) {
  auto words = split_inspectable_words(script, WordRules::posix);
  if (!words) return std::string(kUninspectableCommand);
  if (words->empty() || (*words)[0] != "rm") return NotARemoval{};
  std::optional<std::string> path;
  bool recurse = false;
  bool options_ended = false;
  for (std::size_t i = 1; i < words->size(); ++i) {
    const std::string& word = (*words)[i];
    // GNU rm reads options after operands too, so an option counts wherever it stands.
    if (!options_ended && word.size() > 1 && word[0] == '-') {
      if (word == "--") {
        options_ended = true;
      } else if (word == "--force") {
      } else if (word == "--recursive") {
        recurse = true;
      } else if (word[1] == '-') {
        return std::string(kUninspectableCommand);
      } else {
        for (char flag : std::string_view(word).substr(1)) {
          if (flag == 'r' || flag == 'R') {
            recurse = true;
          } else if (flag != 'f') {
            return std::string(kUninspectableCommand);
          }
        }
      }
      continue;
    }
    if (word == "-") return std::string(kUninspectableCommand);
    if (path) return std::string(kUnresolvedTarget);
    path = word;
  }
  if (!path) return std::string(kUnresolvedTarget);
  return RemovalTarget{*path, recurse};
}

RemovalParse parse_powershell_removal(std::string_view script) {
  auto words = split_inspectable_words(script, WordRules::powershell);
  if (!words) return std::string(kUninspectableCommand);
  if (words->empty()) return NotARemoval{};
  const std::string first = ascii_lowercase((*words)[0]);
  if (first != "rm" && first != "rd" && first != "del" && first != "erase" && first != "rmdir" &&
      first != "remove-item") {
    return NotARemoval{};
  }
  std::optional<std::string> path;
  bool recurse = false;
  for (std::size_t i = 1; i < words->size(); ++i) {
    const std::string word = ascii_lowercase((*words)[i]);
    if (word == "-force") continue;
    if (word == "-recurse") {
      recurse = true;
    } else if (word == "-literalpath") {
      if (i + 1 >= words->size() || path) return std::string(kUnresolvedTarget);
      path = (*words)[++i];
    } else if (word == "-erroraction") {
      static constexpr std::array<std::string_view, 7> kActions = {
          "stop", "break", "ignore", "inquire", "suspend", "continue", "silentlycontinue"};
      if (i + 1 >= words->size() || !is_one_of(ascii_lowercase((*words)[i + 1]), kActions)) {
        return std::string(kUninspectableCommand);
      }
      ++i;
    } else {
      return std::string(kUninspectableCommand);
    }
  }
  if (!path) return std::string(kUnresolvedTarget);
  return RemovalTarget{*path, recurse};
}

bool shell_profile_disabled(std::string_view program, const std::vector<std::string>& args,
                            const json::Value& arguments) {
  if (is_powershell(program)) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return equals_ignore_ascii_case(a, "-noprofile"); });
  }
  if (arguments.is_object()) {
    auto env = arguments.find("env");
    if (env != arguments.end() && env->is_object() && (env->contains("BASH_ENV") || env->contains("ENV"))) return false;
  }
  auto script_switch = std::find(args.begin(), args.end(), std::string("-c"));
  for (auto it = args.begin(); it != script_switch; ++it) {
    const std::string& a = *it;
    if (a == "--login" || a == "--rcfile" || a == "--init-file" || a == "--interactive") return false;
    if (a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find_first_of("il") != std::string::npos) return false;
  }
  return true;
}

json::Value resolved_target_to_json(const ResolvedDestructiveTarget& target) {
  json::Value out = json::Value::object();
  out["requestedPath"] = target.requested_path;
  out["lexicalPath"] = target.lexical_path;
  out["resolvedPath"] = target.resolved_path ? json::Value(*target.resolved_path) : json::Value(nullptr);
  out["targetKind"] = target.target_kind;
  out["exists"] = target.exists;
  out["external"] = target.external;
  out["isSymlink"] = target.is_symlink;
  out["isReparsePoint"] = target.is_reparse_point;
  out["isWorkspaceRoot"] = target.is_workspace_root;
  out["isVolumeRoot"] = target.is_volume_root;
  out["readOnly"] = target.read_only;
  out["stateFingerprint"] = target.state_fingerprint;
  return out;
}

DestructiveCommandResult destructive_command_detector(const SafetyPolicyContext& context, std::string_view tool_name,
                                                      const json::Value& arguments) {
  DestructiveCommandResult result;
  if (tool_name != "run_command" || !arguments.is_object()) return result;
  auto command_member = arguments.find("command");
  if (command_member == arguments.end() || !command_member->is_string()) return result;
  const std::string& command = command_member->get_ref<const std::string&>();
  if (trim_unicode_whitespace(command).empty()) return result;

  const std::string program = normalize_program_name(command);
  const std::vector<std::string> args = string_args(arguments);
  const std::string lowered = ascii_lowercase(join_args(args));
  std::string working_directory = ".";
  if (auto cwd = arguments.find("cwd"); cwd != arguments.end() && cwd->is_string()) {
    std::string value = trimmed(cwd->get_ref<const std::string&>());
    if (!value.empty()) working_directory = value;
  }

  if (is_powershell(program)) {
    if (std::any_of(args.begin(), args.end(), is_encoded_command_switch)) add_tag(result, kUninspectableScript);
    std::optional<std::string> script = shell_command_script(program, args);
    if (any_of_in(lowered, kPowershellRemovalWords)) {
      if (!script) {
        add_tag(result, kUninspectableCommand);
        return result;
      }
      apply_removal(context, parse_powershell_removal(*script), shell_profile_disabled(program, args, arguments),
                    working_directory, result);
    }
  } else if (is_posix_shell(program)) {
    // A decoded or evaluated script cannot be read here.
    if (contains(lowered, "base64") || has_eval_word(lowered)) add_tag(result, kUninspectableScript);
    std::optional<std::string> script = shell_command_script(program, args);
    if (any_of_in(" " + lowered + " ", kPosixRemovalMarkers)) {
      if (!script) {
        add_tag(result, kUninspectableCommand);
        return result;
      }
      apply_removal(context, parse_posix_removal(*script), shell_profile_disabled(program, args, arguments),
                    working_directory, result);
    }
  }

  const std::string command_line = program + " " + lowered;
  if (is_one_of(program, kDiskPrograms) || program.starts_with("mkfs") || any_of_in(command_line, kDiskCommandLine)) {
    add_tag(result, "disk_or_volume_management");
  }
  bool shell_hit = false;
  // The POSIX shells read above are judged by their script; the others by their words.
  if (is_one_of(program, kSearchedShells) && !is_posix_shell(program)) {
    const std::string padded = " " + lowered + " ";
    shell_hit = contains(padded, " rm ") || contains(padded, " unlink ") || contains(padded, " rmdir ");
  }
  const bool linux_removal = program == "shred" ||
                             (program == "find" && std::find(args.begin(), args.end(), "-delete") != args.end()) ||
                             (program == "git" && !args.empty() && args[0] == "clean");
  if (is_one_of(program, kRemovalPrograms) || shell_hit || linux_removal || any_of_in(command_line, kRemovalCommandLine)) {
    add_tag(result, kUninspectableCommand);
  }
  return result;
}

SafetyPolicyEvaluation evaluate_safety_policy(const SafetyPolicyContext& context, std::string_view session_id,
                                              std::string_view message_id, const WorkspaceToolCall& call) {
  SafetyPolicyEvaluation evaluation;
  evaluation.tool_call_id =
      call.id && !trim_unicode_whitespace(*call.id).empty() ? *call.id : std::string(kMissingToolCallId);
  evaluation.tool_name = call.name;

  DestructiveCommandResult detected;
  if (context.external_full_access) detected = destructive_command_detector(context, call.name, call.arguments);
  if (evaluation.tool_call_id == kMissingToolCallId && detected.decision != SafetyPolicyDecision::pass) {
    add_tag(detected, "missing_tool_call_id");
  }
  std::sort(detected.risk_tags.begin(), detected.risk_tags.end());
  detected.risk_tags.erase(std::unique(detected.risk_tags.begin(), detected.risk_tags.end()), detected.risk_tags.end());

  if (!detected.resolved_targets.empty()) {
    evaluation.summary = call.name + " " + detected.resolved_targets.front().lexical_path;
  } else if (call.name == "run_command") {
    std::string command = "run_command";
    if (call.arguments.is_object()) {
      auto member = call.arguments.find("command");
      if (member != call.arguments.end() && member->is_string() &&
          !trim_unicode_whitespace(member->get_ref<const std::string&>()).empty()) {
        command = trimmed(member->get_ref<const std::string&>());
      }
    }
    std::string line = command + " " + join_args(string_args(call.arguments));
    evaluation.summary = std::string(take_scalars(trim_unicode_whitespace(line), 240));
  } else {
    evaluation.summary = call.name;
  }

  json::Value targets = json::Value::array();
  for (const auto& target : detected.resolved_targets) targets.push_back(resolved_target_to_json(target));
  json::Value binding = json::Value::object();
  binding["version"] = "mirel_ai_safety_review_v1";
  binding["workspaceRoot"] = path_text(context.workspace_root);
  binding["sessionId"] = std::string(session_id);
  binding["messageId"] = std::string(message_id);
  binding["toolCallId"] = evaluation.tool_call_id;
  binding["toolName"] = call.name;
  binding["canonicalArguments"] = call.arguments;
  binding["resolvedTargets"] = std::move(targets);
  binding["providerTrustContextDigest"] = hex_encode(std::string_view(
      reinterpret_cast<const char*>(context.provider_trust_digest.data()), context.provider_trust_digest.size()));
  binding["riskPolicyVersion"] = "v5";
  if (auto digest = json::canonical_json_sha256(binding); digest.ok()) {
    evaluation.action_digest = digest_hex(*digest);
  } else {
    Sha256 fallback;
    fallback.update(session_id);
    fallback.update(message_id);
    fallback.update(evaluation.tool_call_id);
    fallback.update(call.name);
    json::DumpStyle lenient;
    lenient.errors = json::Value::error_handler_t::replace;
    std::string arguments_text;
    std::string ignored;
    json::dump_text(call.arguments, lenient, arguments_text, ignored);
    fallback.update(arguments_text);
    evaluation.action_digest = digest_hex(fallback.finish());
  }

  evaluation.resolved_targets = std::move(detected.resolved_targets);
  evaluation.risk_tags = std::move(detected.risk_tags);
  evaluation.decision = detected.decision;
  evaluation.risk_level = detected.risk_level;
  evaluation.arguments = call.arguments;
  return evaluation;
}

}  // namespace mirel::agent::command_safety
