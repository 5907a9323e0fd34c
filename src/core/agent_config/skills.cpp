#include "core/agent_config/skills.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "core/agent_config/config_io.h"
#include "core/agent_config/record_helpers.h"
#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace mirel::agent_config {
namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

struct FrontMatter {
  std::optional<std::string> name;
  std::optional<std::string> description;
};

// Front matter: the first line is "---", values run to the next "---".
std::optional<FrontMatter> read_front_matter(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.empty() || trim_unicode(without_carriage_return(lines[0])) != "---") return std::nullopt;
  FrontMatter front;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = trim_unicode(lines[i]);
    if (line == "---") break;
    if (!front.name) front.name = front_matter_value(line, "name:");
    if (!front.description) front.description = front_matter_value(line, "description:");
  }
  return front;
}

struct InterfaceValues {
  std::optional<std::string> display_name;
  std::optional<std::string> short_description;
};

// The `interface:` section of agents/openai.yaml, read line by line.
InterfaceValues read_interface_section(std::string_view text) {
  InterfaceValues values;
  bool in_interface = false;
  for (std::string_view raw : lines_of(text)) {
    std::string_view line = without_carriage_return(raw);
    std::string_view trimmed = trim_unicode(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (line.front() != ' ' && line.front() != '\t') {
      in_interface = trimmed == "interface:";
      continue;
    }
    if (!in_interface) continue;
    if (!values.display_name) values.display_name = front_matter_value(trimmed, "display_name:");
    if (!values.short_description) values.short_description = front_matter_value(trimmed, "short_description:");
  }
  return values;
}


}  // namespace

std::optional<std::string> front_matter_value(std::string_view line, std::string_view key) {
  std::string_view trimmed = trim_unicode(line);
  if (trimmed.substr(0, key.size()) != key) return std::nullopt;
  std::string_view value = trim_unicode(trimmed.substr(key.size()));
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\''))) {
    value = trim_unicode(value.substr(1, value.size() - 2));
  }
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

fs::path canonicalize_or_keep(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical;
}

std::optional<DiscoveredSkill> read_skill_folder(const fs::path& folder) {
  std::error_code error;
  const fs::path skill_file = folder / "SKILL.md";
  if (!fs::is_directory(folder, error) || !fs::is_regular_file(skill_file, error)) return std::nullopt;
  const std::string name = folder.filename().string();
  if (!is_valid_utf8(name)) return std::nullopt;

  DiscoveredSkill skill{name, name, canonicalize_or_keep(skill_file), std::nullopt};
  auto text = read_text_file_decoded(skill_file);
  if (!text.ok()) return skill;
  auto front = read_front_matter(text->text);
  if (!front) return skill;
  InterfaceValues interface;
  if (auto yaml = read_text_file_decoded(folder / "agents" / "openai.yaml"); yaml.ok()) {
    interface = read_interface_section(yaml->text);
  }
  if (interface.display_name) skill.label = *interface.display_name;
  else if (front->name) skill.label = *front->name;
  skill.description = interface.short_description ? interface.short_description : front->description;
  return skill;
}

std::vector<DiscoveredSkill> list_skills_in_root(const fs::path& root) {
  std::vector<DiscoveredSkill> skills;
  std::error_code error;
  fs::directory_iterator entries(root, error);
  if (error) return skills;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (auto skill = read_skill_folder(it->path())) skills.push_back(std::move(*skill));
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const DiscoveredSkill& a, const DiscoveredSkill& b) { return a.name < b.name; });
  return skills;
}

std::vector<DiscoveredSkill> discover_workspace_skills(const fs::path& workspace) {
  return list_skills_in_root(workspace / ".ai" / "skills");
}

std::vector<DiscoveredSkill> discover_user_skills() {
  std::vector<fs::path> roots;
  if (auto home = resolve_agent_home_dir(); home.ok()) {
    roots.push_back(*home / "skills");
    if (home->has_parent_path() && home->parent_path() != *home) roots.push_back(home->parent_path() / ".codex" / "skills");
  }
  if (const char* codex_home = std::getenv("CODEX_HOME"); codex_home != nullptr && codex_home[0] != '\0') {
    roots.push_back(fs::path(codex_home) / "skills");
  }
  std::stable_sort(roots.begin(), roots.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());

  std::vector<DiscoveredSkill> kept;
  std::set<std::string> seen;
  for (const auto& root : roots) {
    for (auto& skill : list_skills_in_root(root)) {
      if (seen.insert(ascii_lowercase(skill.name)).second) kept.push_back(std::move(skill));
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const DiscoveredSkill& a, const DiscoveredSkill& b) {
    return order_ascii_case_insensitive(a.name, b.name);
  });
  return kept;
}

std::optional<ReadSkillMatch> find_read_skill(const fs::path& workspace, const fs::path& read_path,
                                              const Result<std::vector<PluginSkillEntry>>& plugin_skills) {
  std::vector<PluginSkillEntry> plugins;
  if (plugin_skills.ok()) plugins = *plugin_skills;
  else write_diagnostic_log("WARN", "Unable to load plugin Skill metadata: " + plugin_skills.error().message);

  std::optional<fs::path> user_skill_folder;
  if (auto home = resolve_agent_home_dir(); home.ok()) user_skill_folder = canonicalize_or_keep(*home / "skills");
  const fs::path target = canonicalize_or_keep(read_path);

  for (const auto& skill : discover_workspace_skills(workspace)) {
    if (skill.skill_file == target) return ReadSkillMatch{skill.name, skill.label, SkillReadSource::Workspace, {}, {}};
  }
  for (const auto& skill : discover_user_skills()) {
    if (skill.skill_file != target) continue;
    if (user_skill_folder) {
      for (const auto& plugin : plugins) {
        if (plugin.installed_folder_name != skill.name) continue;
        if (canonicalize_or_keep(*user_skill_folder / plugin.installed_folder_name / "SKILL.md") != target) continue;
        return ReadSkillMatch{skill.name, plugin.skill_name, SkillReadSource::Plugin, plugin.plugin_id,
                              plugin.plugin_name};
      }
    }
    return ReadSkillMatch{skill.name, skill.label, SkillReadSource::User, {}, {}};
  }
  return std::nullopt;
}

std::string normalize_path_separators(const fs::path& path) {
  std::string text = path_text_lossy(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace mirel::agent_config
