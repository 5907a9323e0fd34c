#include "agent/provider/request_payloads/tools_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/provider/request_payloads/tool_catalog.h"
#include "agent/provider/request_payloads/tool_descriptions.h"
#include "agent/provider/request_payloads/tool_schema_compatibility.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

std::vector<std::string> tool_names(const json& body) {
  std::vector<std::string> names;
  for (const auto& tool : body["tools"]) {
    if (tool.contains("function")) names.push_back(tool["function"]["name"]);
    else names.push_back(tool.value("name", std::string()));
  }
  return names;
}

bool offers(const json& body, const std::string& name) {
  auto names = tool_names(body);
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ToolsPayload, OffersCatalogueToolsByCategoryAndFlags) {
  struct Case {
    const char* label;
    ToolOfferSettings settings;
    std::vector<const char*> offered;
    std::vector<const char*> withheld;
  };
  const std::vector<Case> cases = {
      {"plan mode without images", {},
       {"list_workspace", "read_file", "find_files", "git_log", "update_plan"},
       {"write_file", "run_command", "open_in_editor", "open_mirelscope_project", "list_windows", "present_image",
        "capture_html_preview", "web_search", "mirel_knowledge_search", "delegate_subagents"}},
      {"plan mode with images and web search", {.web_search_allowed = true, .supports_images = true},
       {"list_windows", "capture_window", "present_image", "web_search"},
       {"capture_html_preview", "write_file"}},
      {"agent mode with images",
       {.writes_allowed = true, .supports_images = true, .subagents_allowed = true, .knowledge_configured = true},
       {"write_file", "run_command", "show_notification", "capture_html_preview", "mirel_knowledge_search",
        "delegate_subagents"},
       {"web_search"}},
      {"agent mode without images", {.writes_allowed = true}, {"apply_patch"}, {"capture_html_preview", "list_windows"}},
      {"knowledge only",
       {.knowledge_only = true, .writes_allowed = true, .web_search_allowed = true, .subagents_allowed = true},
       {"mirel_knowledge_search"},
       {"read_file", "write_file", "web_search", "delegate_subagents"}},
  };
  for (const auto& c : cases) {
    json body = json::object();
    build_tools_payload(body, ApiKind::OpenAiResponses, ToolChoiceMode::Auto, c.settings);
    for (const char* name : c.offered) EXPECT_TRUE(offers(body, name)) << c.label << ": " << name;
    for (const char* name : c.withheld) EXPECT_FALSE(offers(body, name)) << c.label << ": " << name;
  }
  json everything = json::object();
  build_tools_payload(everything, ApiKind::OpenAiChat, ToolChoiceMode::Auto,
                      {.writes_allowed = true, .web_search_allowed = true, .supports_images = true,
                       .subagents_allowed = true, .knowledge_configured = true});
  auto names = tool_names(everything);
  ASSERT_EQ(names.size(), 43u);
  EXPECT_EQ(names.front(), "list_workspace");
  EXPECT_EQ(names[41], "show_notification");
  EXPECT_EQ(names.back(), "delegate_subagents");
}

TEST(ToolsPayload, EntryLayoutsAndToolChoice) {
  ToolOfferSettings plan;
  json chat = {{"reasoning_effort", "high"}};
  build_tools_payload(chat, ApiKind::OpenAiChat, ToolChoiceMode::Required, plan);
  EXPECT_EQ(chat["tools"][0]["type"], "function");
  EXPECT_EQ(chat["tools"][0]["function"]["name"], "list_workspace");
  EXPECT_TRUE(chat["tools"][0]["function"]["parameters"].is_object());
  EXPECT_EQ(chat["tool_choice"], "required");
  EXPECT_EQ(chat["parallel_tool_calls"], false);
  EXPECT_FALSE(chat.contains("reasoning_effort"));

  json chat_auto = {{"reasoning_effort", "high"}};
  build_tools_payload(chat_auto, ApiKind::OpenAiChat, ToolChoiceMode::Auto, plan);
  EXPECT_EQ(chat_auto["reasoning_effort"], "high");

  json responses = {{"reasoning", {{"effort", "high"}}}};
  build_tools_payload(responses, ApiKind::OpenAiResponses, ToolChoiceMode::WebSearch, plan);
  EXPECT_EQ(responses["tools"][0]["name"], "list_workspace");
  EXPECT_TRUE(responses["tools"][0].contains("parameters"));
  EXPECT_EQ(responses["tool_choice"], json::parse(R"({"name":"web_search","type":"function"})"));
  EXPECT_TRUE(responses.contains("reasoning"));

  json anthropic = {{"thinking", {{"type", "adaptive"}}}, {"output_config", {{"effort", "high"}}}};
  build_tools_payload(anthropic, ApiKind::AnthropicMessages, ToolChoiceMode::WebSearch, plan);
  EXPECT_FALSE(anthropic["tools"][0].contains("type"));
  EXPECT_TRUE(anthropic["tools"][0].contains("input_schema"));
  EXPECT_EQ(anthropic["tool_choice"], json::parse(R"({"type":"any"})"));
  EXPECT_FALSE(anthropic.contains("thinking"));
  EXPECT_FALSE(anthropic.contains("output_config"));
  EXPECT_FALSE(anthropic.contains("parallel_tool_calls"));

  EXPECT_EQ(tool_choice_value(ToolChoiceMode::WebSearch, ApiKind::OpenAiChat).dump(),
            R"({"function":{"name":"web_search"},"type":"function"})");
}

TEST(ToolsPayload, AppendKeepsOrderAndStartsMissingArrays) {
  json body = {{"tools", "not an array"}};
  append_tool_entry(body, {{"type", "web_search"}});
  EXPECT_EQ(body["tools"], json::parse(R"([{"type":"web_search"}])"));
  image_generation_tool_entry(body);
  EXPECT_EQ(body["tools"][1].dump(), R"({"action":"auto","quality":"auto","size":"auto","type":"image_generation"})");
}

TEST(ToolDescriptions, CatalogueTexts) {
  EXPECT_EQ(workspace_tool_description({"apply_patch", ToolCategory::FileWrite}),
            "Execute the Mirel AI workspace tool `apply_patch` (write workspace). Use this provider-native tool "
            "directly instead of calling a wrapper or promising to act.");
  EXPECT_TRUE(workspace_tool_description({"open_in_editor", ToolCategory::HostAction})
                  .starts_with("Open a permitted file for the user in the host editor"));
  EXPECT_NE(workspace_tool_description({"open_in_editor", ToolCategory::HostAction})
                .find(R"(<meta name="mirel-ai-visualization" content="1"> in its head)"),
            std::string::npos);
  std::string run_command = workspace_tool_description({"run_command", ToolCategory::Command});
  EXPECT_NE(run_command.find(R"(command=bash and args=["-c","rm -f -- '<absolute path>'"])"), std::string::npos);
  EXPECT_EQ(run_command.find("PowerShell"), std::string::npos);
  EXPECT_EQ(run_command.find("Remove-Item"), std::string::npos);
  EXPECT_TRUE(run_command.ends_with("Ambiguous, compound, recursive-directory, protected-root, and catastrophic "
                                    "deletion remains blocked."));
  int own_texts = 0;
  for (const auto& entry : kToolCatalog) {
    if (!workspace_tool_description(entry).starts_with("Execute the Mirel AI workspace tool")) ++own_texts;
  }
  EXPECT_EQ(own_texts, 19 + 9);
}

PluginToolOffer plugin_tool(std::string source, std::string name, bool writes = false, bool approval = false,
                            PluginToolKind kind = PluginToolKind::PluginAgentTool) {
  PluginToolOffer tool;
  tool.function_name = std::move(name);
  tool.source_id = std::move(source);
  tool.source_name = "Scope";
  tool.title = "Read";
  tool.description = "Reads a variable.";
  tool.input_schema = {{"type", "object"}};
  tool.writes = writes;
  tool.per_call_approval = approval;
  tool.kind = kind;
  return tool;
}

TEST(ToolDescriptions, PluginToolsAreFilteredSortedAndLabelled) {
  std::vector<PluginToolOffer> tools = {
      plugin_tool("zeta", "plugin_b"),
      plugin_tool("mcp.configured.", "plugin_mcp", false, true, PluginToolKind::McpTool),
      plugin_tool("zeta", "plugin_a"),
      plugin_tool("alpha", "plugin_write", true),
      plugin_tool("alpha", "plugin_approve", false, true),
      plugin_tool("mcp.configure", "plugin_short"),
  };
  json ask = json::object();
  append_plugin_tools(ask, ApiKind::OpenAiResponses, false, tools);
  EXPECT_EQ(tool_names(ask), (std::vector<std::string>{"plugin_short", "plugin_mcp", "plugin_a", "plugin_b"}));
  EXPECT_EQ(ask["tools"][0]["description"], "Read Plugin: Scope (mcp.configure). Reads a variable.");
  EXPECT_EQ(ask["tools"][1]["description"], "Read MCP server: Scope (mcp.configured.). Reads a variable.");

  json agent = json::object();
  append_plugin_tools(agent, ApiKind::AnthropicMessages, true, tools);
  EXPECT_EQ(tool_names(agent).size(), 6u);
  EXPECT_EQ(agent["tools"][0]["name"], "plugin_approve");
  EXPECT_FALSE(agent["tools"][0].contains("type"));
  EXPECT_EQ(agent["tools"][0]["input_schema"], json::parse(R"({"type":"object"})"));

  EXPECT_EQ(compose_plugin_tool_description("Same", "Plugin", "p", "p", "Same"), "Plugin: p. Same");
  EXPECT_EQ(compose_plugin_tool_description("", "Plugin", "Name", "id", ""), "Plugin: Name (id).");
}

TEST(ToolDescriptions, RelaxesOnlyNestedLongStringLimits) {
  json schema = json::parse(R"({"type":"object","properties":{
      "top":{"type":"string","maxLength":8000},
      "nested":{"type":"object","properties":{"text":{"type":"string","maxLength":2000},
                                              "short":{"type":"string","maxLength":1999},
                                              "typed":{"type":["string","null"],"maxLength":5000}}},
      "list":{"type":"array","items":{"type":"string","maxLength":4096}}}})");
  EXPECT_EQ(relax_schema_max_length(schema, 0), 2u);
  EXPECT_EQ(schema["properties"]["top"]["maxLength"], 8000);
  EXPECT_FALSE(schema["properties"]["nested"]["properties"]["text"].contains("maxLength"));
  EXPECT_EQ(schema["properties"]["nested"]["properties"]["short"]["maxLength"], 1999);
  EXPECT_EQ(schema["properties"]["nested"]["properties"]["typed"]["maxLength"], 5000);
  EXPECT_FALSE(schema["properties"]["list"]["items"].contains("maxLength"));
  json scalar = 3;
  EXPECT_EQ(relax_schema_max_length(scalar, 5), 0u);
}

TEST(ToolSchemaCompatibility, GrammarFailureRelaxesAndRemembers) {
  reset_tool_schema_compatibility_memory();
  json body = json::object();
  build_tools_payload(body, ApiKind::OpenAiResponses, ToolChoiceMode::Auto, {.writes_allowed = true});
  json original = body;
  ToolSchemaRequest request{ApiKind::OpenAiResponses, "s1", "m1", "qwen", "http://127.0.0.1:9/v1/responses"};

  json untouched = original;
  EXPECT_FALSE(apply_remembered_tool_schema_compatibility(request, untouched));
  EXPECT_FALSE(retry_after_grammar_error(request, "context length exceeded", true, false, untouched));
  EXPECT_FALSE(retry_after_grammar_error(request, "Failed to initialize samplers: failed to parse grammar", false,
                                         false, untouched));
  EXPECT_EQ(untouched, original);

  ASSERT_TRUE(retry_after_grammar_error(request, "Failed to initialize samplers: FAILED TO PARSE GRAMMAR", true,
                                        false, body));
  // The replaced cells of edit_xlsx and the cells of create_xlsx carry formulas
  // limited to 2000 characters deep inside; the one-of branches are not searched.
  auto formula = [](const json& tools, const char* name) {
    for (const auto& tool : tools) {
      if (tool["name"] == name) {
        return tool["parameters"]["properties"]["sheets"]["items"]["properties"]["cells"]["items"]["properties"]
                   ["formula"];
      }
    }
    return json();
  };
  EXPECT_EQ(formula(original["tools"], "create_xlsx")["maxLength"], 2000);
  EXPECT_FALSE(formula(body["tools"], "create_xlsx").contains("maxLength"));
  EXPECT_FALSE(formula(body["tools"], "edit_xlsx").contains("maxLength"));

  json next = original;
  EXPECT_TRUE(apply_remembered_tool_schema_compatibility(request, next));
  EXPECT_EQ(next, body);
  ToolSchemaRequest chat = request;
  chat.api = ApiKind::OpenAiChat;
  json chat_body = original;
  EXPECT_FALSE(apply_remembered_tool_schema_compatibility(chat, chat_body));
  reset_tool_schema_compatibility_memory();
}

TEST(ToolSchemaCompatibility, LogLine) {
  EXPECT_EQ(tool_schema_compatibility_message("", "", ApiKind::OpenAiResponses, "m x", "u=1", "remembered", 0, 0, 12),
            "AI provider tool schema compatibility session= message= api=openaiResponses model=m x url=u=1 "
            "source=remembered mode=remove_nested_string_max_length_gte_2000 affectedTools=0 removedKeywords=0 "
            "bodyBytes=12");
}

}  // namespace
}  // namespace mirel::provider
