#pragma once
// The context text: the editor and workspace context of an agent request as one plain text that
// the agent places in front of the model (English or Chinese; a few lines are English only).
// Besides the payload it reads the disk: the workspace root listing, the workspace's AGENTS.md
// and skills, and the files and folders of manual references. Nothing is written, nothing fails:
// unreadable items are left out or reported inside the text, and every quoted text and list is
// cut to a fixed size, so the text stays bounded whatever the payload and the disk hold.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/editor_context.h"
#include "agent/records/task_context.h"
#include "base/result.h"

namespace mirel::agent {

inline constexpr std::size_t kWorkspaceRootEntries = 80;
inline constexpr std::size_t kAgentsFileChars = 6000;

// All sections of the payload, joined with "\n"; empty when nothing applies.
std::string build_workspace_context(const AiContextPayload& payload, bool english);

// Only the slash command, manual reference and recovery sections.
std::string build_reference_context_text(const AiContextPayload& payload, bool english);

struct WorkspaceRootListing {
  std::vector<std::string> names;  // the smallest names by bytes; folders end in "/"
  bool truncated = false;
};

// The folder's entries without `node_modules`, `target`, `.git` and `dist`, at most 80;
// "Unable to list workspace: {}" when the folder cannot be read.
Result<WorkspaceRootListing> list_workspace_root(const std::filesystem::path& folder);

// The first file whose name is "agents.md" in any ASCII case, in the order the system lists.
std::optional<std::filesystem::path> find_workspace_agents_file(const std::filesystem::path& folder);

bool is_skipped_workspace_entry(std::string_view file_name);

// The canonical folder of a workspace path, or none when it does not resolve to a folder.
std::optional<std::filesystem::path> canonical_workspace_folder(const std::filesystem::path& path);

// "    Content: {} chars{}" and the excerpt's lines (at most 12,000 characters) indented by six.
void append_truncation_note(std::vector<std::string>& lines, std::string_view text, std::size_t counted_length,
                            bool truncated, bool english);

// The range, language and content of a selection or static review reference.
void append_reference_excerpt(std::vector<std::string>& lines, const AiContextReference& reference, bool english);

// A text file of the workspace or a reference, decoded; a file over 32 MiB is refused with "File is
// too large to include as context ({} bytes)" instead of being read whole.
Result<std::string> read_context_text_file(const std::filesystem::path& path);

// The lines of a text split at "\n" (a "\r" before it dropped, no empty line after a final "\n").
std::vector<std::string_view> text_lines(std::string_view text);

}  // namespace mirel::agent
