#pragma once
// Model-facing tool descriptions, the tools-array entries of plugin and MCP
// tools, and the relaxation of long string limits in plugin tool schemas.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "agent/provider/request_payloads/api_kind.h"
#include "agent/provider/request_payloads/tool_catalog.h"

namespace mirel::provider {

// The description of a catalogue tool: the host UI text, the tool's own text,
// or the generic text naming the tool and its category's label.
std::string workspace_tool_description(const ToolCatalogEntry& entry);

// The label the generic description uses for a category.
std::string_view tool_category_label(ToolCategory category);

enum class PluginToolKind { PluginAgentTool, McpTool, RuntimeAgentTool };

// What a request needs of one tool contributed by a plugin or an MCP server.
struct PluginToolOffer {
  std::string function_name;  // model-facing name
  std::string source_id;      // plugin id, or "mcp.configured." + server id
  std::string source_name;
  std::string title;
  std::string description;
  mirel::json::Value input_schema;
  bool writes = false;
  bool per_call_approval = false;
  PluginToolKind kind = PluginToolKind::PluginAgentTool;
};

// "{title} {label}: {name} ({id}). {description}" with the empty pieces and a
// title equal to the description left out.
std::string compose_plugin_tool_description(std::string_view title, std::string_view source_label,
                                            std::string_view source_name, std::string_view source_id,
                                            std::string_view description);

// Appends the offered plugin and MCP tools to the body's "tools", sorted by
// source id then function name. Outside Agent mode, writing tools (and plugin
// agent tools that need per-call approval) are not offered.
void append_plugin_tools(mirel::json::Value& body, ApiKind api, bool agent_mode,
                         std::span<const PluginToolOffer> tools);

// Removes `maxLength` >= 2000 from string schemas at depth 2 and deeper
// (depth 0 is a tool's parameters); returns how many were removed.
std::size_t relax_schema_max_length(mirel::json::Value& schema, std::size_t depth);

}  // namespace mirel::provider
