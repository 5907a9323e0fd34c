#pragma once
// AI skills: folders holding a SKILL.md, found in the workspace
// (<workspace>/.ai/skills) and in the user's skill folders (<profile>/skills,
// .codex/skills beside the profile folder, $CODEX_HOME/skills). Listings are
// read afresh on every call and never fail: unreadable parts drop out.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mirel::agent_config {

struct DiscoveredSkill {
  std::string name;   // the folder name, as on disk
  std::string label;  // display_name, else front-matter name, else the folder name
  std::filesystem::path skill_file;  // SKILL.md, canonical when resolvable
  std::optional<std::string> description;
};

// By folder name in byte order.
std::vector<DiscoveredSkill> discover_workspace_skills(const std::filesystem::path& workspace);

// One entry per name regardless of ASCII case; the root that sorts first wins.
std::vector<DiscoveredSkill> discover_user_skills();

std::vector<DiscoveredSkill> list_skills_in_root(const std::filesystem::path& root);
std::optional<DiscoveredSkill> read_skill_folder(const std::filesystem::path& folder);

// The value after `key` on a trimmed front-matter line, without one pair of
// surrounding quotes; none when the line has another key or the value is empty.
std::optional<std::string> front_matter_value(std::string_view line, std::string_view key);

std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path);

// A skill installed from a plugin into <profile>/skills.
struct PluginSkillEntry {
  std::string installed_folder_name;
  std::string skill_name;
  std::string plugin_id;
  std::string plugin_name;
};

enum class SkillReadSource { Workspace, User, Plugin };

struct ReadSkillMatch {
  std::string skill_id;
  std::string skill_name;
  SkillReadSource source = SkillReadSource::Workspace;
  std::optional<std::string> plugin_id;
  std::optional<std::string> plugin_name;
};

// Whether `read_path` is the SKILL.md of a workspace, user or plugin skill.
// `plugin_skills` is what the plugin manager lists; its error is logged and the
// lookup goes on without plugin skills.
std::optional<ReadSkillMatch> find_read_skill(const std::filesystem::path& workspace,
                                              const std::filesystem::path& read_path,
                                              const Result<std::vector<PluginSkillEntry>>& plugin_skills);

// The path's text with every backslash turned into a forward slash.
std::string normalize_path_separators(const std::filesystem::path& path);

}  // namespace mirel::agent_config
