#include "agent/context/context_blocks.h"

#include <filesystem>
#include <system_error>

#include "agent/context/context_text.h"
#include "base/utf.h"
#include "core/agent_config/skills.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEditorIds[] = {"editor.currentFile", "editor.selection", "editor.openTabs",
                                      "editor.searchResults"};
constexpr const char* kWorkspaceIds[] = {"workspace.identity", "workspace.overview", "workspace.agents",
                                         "workspace.skills"};

// A payload that holds only the one editor field of `id`.
AiContextPayload editor_only(const AiContextPayload& payload, std::string_view id) {
  AiContextPayload only;
  if (id == "editor.currentFile") only.current_file = payload.current_file;
  if (id == "editor.selection") only.selection = payload.selection;
  if (id == "editor.openTabs") only.open_tabs = payload.open_tabs;
  if (id == "editor.searchResults") only.search_results = payload.search_results;
  return only;
}

ContextBlock overview_block(const fs::path& folder) {
  auto listing = list_workspace_root(folder);
  if (!listing) return ContextBlock::unknown_because("read_failed");
  std::string text = "Workspace root entries:\n";
  for (std::size_t i = 0; i < listing->names.size(); ++i) {
    if (i != 0) text.push_back('\n');
    text += listing->names[i];
  }
  if (listing->truncated) text += "\n...truncated";
  return ContextBlock::set_to(std::move(text));
}

ContextBlock agents_block(const fs::path& folder) {
  std::optional<fs::path> agents = find_workspace_agents_file(folder);
  if (!agents) {
    std::error_code error;
    fs::directory_iterator again(folder, error);
    return error ? ContextBlock::unknown_because("directory_read_failed") : ContextBlock{};
  }
  auto decoded = read_context_text_file(*agents);
  if (!decoded) return ContextBlock::unknown_because("read_failed");
  std::size_t chars = count_scalars(*decoded);
  return ContextBlock::set_to("Workspace AGENTS.md: " + utf8_lossy(agents->native()) + " (" + std::to_string(chars) +
                              " chars" + (chars > kAgentsFileChars ? ", truncated" : "") + ")\n" +
                              std::string(take_scalars(*decoded, kAgentsFileChars)));
}

ContextBlock skills_block(const fs::path& folder) {
  fs::path skills = folder / ".ai" / "skills";
  std::error_code error;
  fs::file_status status = fs::status(skills, error);
  if (error && error != std::errc::no_such_file_or_directory) return ContextBlock::unknown_because("read_failed");
  if (fs::is_directory(status)) {
    fs::directory_iterator readable(skills, error);
    if (error) return ContextBlock::unknown_because("read_failed");
  }
  std::string names;
  // Discovery lists skills by folder name in byte order already.
  for (const auto& skill : agent_config::discover_workspace_skills(folder)) {
    names += (names.empty() ? "" : ", ") + skill.name;
  }
  return ContextBlock::set_to(std::move(names));
}

}  // namespace

json::Value context_block_json(const ContextBlock& block) {
  switch (block.state) {
    case ContextBlock::State::set: return {{"state", "set"}, {"text", block.text}};
    case ContextBlock::State::unknown: return {{"state", "unknown"}, {"reason", block.reason}};
    case ContextBlock::State::clear: break;
  }
  return {{"state", "clear"}};
}

ContextBlockMap build_editor_context_blocks(const AiContextPayload& payload, bool english) {
  ContextBlockMap blocks;
  for (const char* id : kEditorIds) blocks[id] = ContextBlock{};
  for (const char* id : kWorkspaceIds) blocks[id] = ContextBlock{};
  const bool has_workspace = payload.workspace_path && !trim_unicode_whitespace(*payload.workspace_path).empty();

  if (payload.task_kind == AgentTaskKind::code_review && payload.review_scope) {
    if (has_workspace) blocks["workspace.identity"] = ContextBlock::set_to(*payload.workspace_path);
    return blocks;
  }
  for (const char* id : kEditorIds) {
    std::string text = build_workspace_context(editor_only(payload, id), english);
    if (!text.empty()) blocks[id] = ContextBlock::set_to(std::move(text));
  }
  const std::optional<std::string>& status = payload.editor_context_status;
  if (!status || (*status != "absent" && *status != "available")) {
    for (const char* id : kEditorIds) {
      if (blocks[id].state == ContextBlock::State::clear) blocks[id] = ContextBlock::unknown_because("not_collected");
    }
  }
  if (!has_workspace) return blocks;
  std::optional<fs::path> folder = canonical_workspace_folder(*payload.workspace_path);
  if (!folder) {
    for (const char* id : kWorkspaceIds) blocks[id] = ContextBlock::unknown_because("workspace_unavailable");
    return blocks;
  }
  blocks["workspace.identity"] = ContextBlock::set_to(utf8_lossy(folder->native()));
  blocks["workspace.overview"] = overview_block(*folder);
  blocks["workspace.agents"] = agents_block(*folder);
  blocks["workspace.skills"] = skills_block(*folder);
  return blocks;
}

}  // namespace mirel::agent
