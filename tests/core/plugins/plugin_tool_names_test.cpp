#include "core/plugins/plugin_tool_names.h"

#include <gtest/gtest.h>

#include "core/plugins/agent_report_definitions.h"

namespace mirel {
namespace {

TEST(PluginToolNames, FunctionNames) {
  struct Case {
    std::string plugin, key, expected;
  } cases[] = {
      {"acme.demo", "read_log", "plugin_acme_demo_read_log_414e4ae9ae7f6324"},
      // Upper-case letters and the hyphen become "_"; the hash is over the unsanitized key.
      {"acme.demo", "Read-Log", "plugin_acme_demo__ead__og_55ee548c0836d94a"},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_tool_function_name(c.plugin, c.key), c.expected) << c.key;

  // One "_" per non-ASCII character, however many bytes it takes.
  std::string name = plugin_tool_function_name("p", "ä€😀");
  EXPECT_EQ(name.substr(0, 13), "plugin_p_____");
  EXPECT_EQ(name.size(), 7u + 5u + 17u);
  // A 70-character sanitized key is cut to 40: the name is exactly 64 characters.
  EXPECT_EQ(plugin_tool_function_name(std::string(35, 'a'), std::string(34, 'b')).size(), 64u);
  // An empty key still names the tool; keys that sanitize alike differ by their hash.
  EXPECT_EQ(plugin_tool_function_name("acme", "").substr(0, 13), "plugin_acme__");
  EXPECT_NE(plugin_tool_function_name("acme", "a.b"), plugin_tool_function_name("acme", "a-b"));
}

TEST(PluginToolNames, ReportDefinitionsOfEnabledValidPlugins) {
  AgentReportContribution summary{"summary", "Summary", AgentReportRenderer::model_v2};
  AgentReportContribution facts{"facts", "Facts", AgentReportRenderer::static_v1};
  std::vector<InstalledPluginReports> inventory = {
      {"acme.reports", "Acme", "1.0.0", true, true, {summary, facts}},
      {"off.reports", "Off", "1.0.0", false, true, {summary}},
      {"bad.reports", "Bad", "1.0.0", true, false, {summary}},
  };
  auto definitions = list_agent_report_definitions(inventory);
  ASSERT_EQ(definitions.size(), 2u);
  EXPECT_EQ(definitions[0], (AgentReportDefinition{"acme.reports", "Acme", "1.0.0", "summary", "Summary",
                                                   AgentReportRenderer::model_v2}));
  EXPECT_EQ(definitions[1].contribution_id, "facts");
  EXPECT_EQ(agent_report_tool_name(definitions[0]),
            plugin_tool_function_name("acme.reports", "agent_report_summary"));
}

}  // namespace
}  // namespace mirel
