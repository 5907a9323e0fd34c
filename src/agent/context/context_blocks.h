#pragma once
// The editor and workspace context of a request as eight named blocks, which the approval turn
// hands to the automatic context injection: each block holds its text, is clear (nothing to
// show), or is unknown with the reason the information could not be collected.

#include <map>
#include <string>

#include "agent/records/task_context.h"
#include "core/json/value.h"

namespace mirel::agent {

struct ContextBlock {
  enum class State { set, clear, unknown };
  State state = State::clear;
  std::string text;    // for `set`
  std::string reason;  // for `unknown`

  static ContextBlock set_to(std::string text) { return {State::set, std::move(text), {}}; }
  static ContextBlock unknown_because(std::string reason) { return {State::unknown, {}, std::move(reason)}; }
  friend bool operator==(const ContextBlock&, const ContextBlock&) = default;
};

// {"state":"set","text":…}, {"state":"clear"} or {"state":"unknown","reason":…}.
json::Value context_block_json(const ContextBlock& block);

// By block id in byte order; always the eight ids "editor.currentFile", "editor.openTabs",
// "editor.searchResults", "editor.selection", "workspace.agents", "workspace.identity",
// "workspace.overview", "workspace.skills".
using ContextBlockMap = std::map<std::string, ContextBlock>;

// Never fails: whatever cannot be read becomes `unknown` with its reason. The English flag only
// affects the editor blocks; the workspace blocks are English.
ContextBlockMap build_editor_context_blocks(const AiContextPayload& payload, bool english);

}  // namespace mirel::agent
