#include "lsp/host_ui_tool_descriptions.h"

#include <array>
#include <utility>

namespace mirel::lsp {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kDescriptions = {{
    {"show_diff",
     "Show a read-only diff of current-turn runtime-owned changes, optionally filtered by path, or compare two permitted text files using source=files and leftPath/rightPath. Never applies, saves, or rolls back changes."},
    {"open_web_url",
     "Open an HTTP/HTTPS URL in a host web tab. This does not read the web page or confirm its rendered content. Returns actual tab-open status."},
    {"open_in_editor",
     "Open a permitted file for the user in the host editor or preview without stopping this Agent run. Optional source-position line/column are 1-based; preview mode ignores them. Omit line/column for preview. For standalone HTML pages, animations or visual deliverables, preserve the author's visual direction and use ordinary HTML preview: do not add a visualization marker or depend on host theme variables or window.mirelAi. Build a coherent composition, typography, palette and useful visual detail. Only for a user-requested inline widget or host-integrated interactive tool, write self-contained HTML (at most 256 KiB) with <meta name=\"mirel-ai-visualization\" content=\"1\"> in its head, then open it with mode=preview. Use inline CSS/JavaScript and SVG or data images; network, external resources, filesystem and device access are unavailable. Use theme variables --text, --muted, --card, --secondary, --border, --primary and --focus-ring. window.mirelAi exposes widgetState, setWidgetState(JSON up to 16 KiB), and sendFollowUpMessage({prompt}) to propose a user-confirmed follow-up, not execute it. Keep inline controls responsive and readable while preserving the requested artistic style; host integration does not prescribe the artwork's style. This displays a file; it does not mean the model inspected it. When capture_html_preview is available, use it after opening to inspect rendered pixels. A screenshot alone does not verify animation or interaction. Wait for the actual host result."},
    {"show_diagnostics",
     "Display existing diagnostics for a file or an existing same-session outputRef (tool call ID). Does not run builds or fix files. Optional severity filters the displayed list."},
    {"present_artifacts",
     "Present up to 32 existing permitted files as a clickable artifact list for the user. Returns accepted and rejected paths. Does not imply model visual inspection or file-change ownership."},
    {"show_notification",
     "Show a brief non-modal, source-labelled host notification for a meaningful completion or required attention. Optional target.path links to a permitted file. Do not use for routine progress or user approval."},
    {"reveal_task_output",
     "Display a previously recorded tool result by its original callId in this session. Does not rerun a command or read arbitrary logs. Expired or unrecorded output returns unavailable."},
    {"get_workbench_state",
     "Read current workbench metadata for this workspace: active file, open file tabs, dirty flags and selection coordinates. Does not return file contents, selected text, web URLs or other workspaces. UI may be unavailable."},
    {"reveal_in_workspace",
     "Reveal an existing workspace file or directory in the host file tree without changing workspaces or opening an OS file manager."},
}};

}  // namespace

std::optional<std::string_view> host_ui_tool_description(std::string_view tool_name) {
  for (const auto& [name, text] : kDescriptions) {
    if (name == tool_name) return text;
  }
  return std::nullopt;
}

}  // namespace mirel::lsp
