#include "agent/provider/request_payloads/tool_parameter_schemas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "agent/provider/request_payloads/tool_catalog.h"
#include "support/temp_dir.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;

json schema_of(std::string_view name) {
  auto schema = tool_parameter_schema(name);
  EXPECT_TRUE(schema.ok()) << name;
  return schema.ok() ? *schema : json();
}

std::string keys_of(const json& object) {
  std::string keys;
  for (const auto& item : object.items()) keys += (keys.empty() ? "" : ",") + item.key();
  return keys;
}

TEST(ToolParameterSchema, EveryCatalogueToolHasAnObjectSchema) {
  for (const auto& entry : kToolCatalog) {
    json schema = schema_of(entry.name);
    EXPECT_EQ(schema["type"], "object") << entry.name;
    EXPECT_EQ(schema["additionalProperties"], false) << entry.name;
    EXPECT_TRUE(schema["properties"].is_object()) << entry.name;
  }
}

TEST(ToolParameterSchema, EnvelopeSerialisesInByteOrder) {
  EXPECT_TRUE(schema_of("read_xlsx").dump().starts_with(
            R"({"additionalProperties":false,"description":"Arguments for the Mirel AI `read_xlsx` workspace tool. )"
            R"(Do not wrap these arguments in a calls array.",)"));
  EXPECT_EQ(keys_of(schema_of("read_xlsx")), "additionalProperties,description,properties,required,type");
  EXPECT_EQ(keys_of(schema_of("read_xlsx")["properties"]),
            "includeFormulas,maxColumns,maxMatches,maxRows,path,query,range,sheetIndex,sheetName");
  EXPECT_EQ(keys_of(schema_of("search_text")["properties"]),
            "caseSensitive,contextLines,exclude,include,maxResults,path,query,regex");
  EXPECT_EQ(schema_of("read_line")["required"], json::array({"path", "startLine", "endLine"}));
  EXPECT_EQ(schema_of("write_file")["required"], json::array({"path", "contents"}));
  EXPECT_EQ(schema_of("edit_xlsx")["required"], json::array({"path", "sheets"}));
  EXPECT_EQ(schema_of("go_to_definition")["required"], json::array({"path", "line", "column"}));
  for (const char* name : {"git_log", "git_status", "git_diff", "find_files", "list_plugins", "list_mcp_servers",
                           "ui_snapshot", "list_windows", "list_workspace"}) {
    EXPECT_FALSE(schema_of(name).contains("required")) << name;
  }
  EXPECT_EQ(schema_of("list_plugins")["properties"], json::object());
}

TEST(ToolParameterSchema, SpecialShapes) {
  json capture = schema_of("capture_html_preview");
  EXPECT_EQ(keys_of(capture), "additionalProperties,properties,required,type");
  EXPECT_EQ(capture["properties"]["maxDimension"]["default"], 1600);
  EXPECT_EQ(capture["properties"]["captureDelayMs"].dump(), R"({"default":0,"maximum":2000,"minimum":0,"type":"integer"})");

  json show_diff = schema_of("show_diff");
  EXPECT_FALSE(show_diff.contains("description"));
  EXPECT_EQ(show_diff["required"], json::array({"source"}));
  EXPECT_EQ(schema_of("get_workbench_state")["required"], json::array());

  json definition = schema_of("go_to_definition");
  json references = schema_of("find_references");
  EXPECT_NE(definition, references);
  definition.erase("description");
  references.erase("description");
  EXPECT_EQ(definition, references);

  json style = schema_of("create_xlsx")["properties"]["sheets"]["items"]["properties"]["cells"]["items"]["properties"]["style"];
  EXPECT_EQ(style["properties"]["fontSize"].dump(), R"({"maximum":72,"minimum":6,"type":"number"})");

  json scope = schema_of("mirel_knowledge_search")["properties"]["scope"]["enum"];
  ASSERT_EQ(scope.size(), 11u);
  EXPECT_EQ(scope.front(), "项目应用");
  EXPECT_EQ(scope.back(), "工具使用帮助");

  // The only `default` of the second group of schemas.
  std::string all;
  for (const auto& entry : kToolCatalog) {
    if (entry.name != "capture_html_preview") all += schema_of(entry.name).dump();
  }
  EXPECT_EQ(all.find("\"default\""), all.rfind("\"default\""));
  EXPECT_EQ(all.find(".0"), std::string::npos) << "numbers serialise without a fraction";
}

TEST(ToolParameterSchema, UnknownNamesAreProgrammingErrors) {
  for (const char* name : {"Read_file", "read_file ", "readfile", "request_user_choice", "delegate_subagents", ""}) {
    auto schema = tool_parameter_schema(name);
    ASSERT_FALSE(schema.ok()) << name;
    EXPECT_EQ(schema.error().message, std::string("Missing native workspace tool schema for ") + name);
  }
}

TEST(ToolParameterSchema, DelegateSubagentsSchemaIsFixed) {
  EXPECT_EQ(delegate_subagents_schema().dump(),
            R"({"additionalProperties":false,"properties":{"tasks":{"items":{"additionalProperties":false,)"
            R"("properties":{"id":{"description":"Optional stable ASCII id for this task.","type":"string"},)"
            R"("name":{"description":"Short user-visible task title.","type":"string"},)"
            R"("prompt":{"description":"Self-contained delegated prompt. Include the exact files, questions, )"
            R"(constraints, and expected result.","type":"string"},)"
            R"("role":{"description":"Optional specialist role for the subagent.","type":"string"}},)"
            R"("required":["prompt"],"type":"object"},"maxItems":4,"minItems":1,"type":"array"}},)"
            R"("required":["tasks"],"type":"object"})");
}

// Every schema goes through a real JSON Schema validator together with the
// edge-case instances of tests/fixtures/tool_schemas/cases.json.
TEST(ToolParameterSchema, RealValidatorAcceptsAndRefusesTheEdgeCases) {
  json doc = {{"schemas", json::object()}};
  for (const auto& entry : kToolCatalog) doc["schemas"][std::string(entry.name)] = schema_of(entry.name);
  doc["schemas"]["delegate_subagents"] = delegate_subagents_schema();
  doc["schemas"]["request_user_choice"] = request_user_choice_schema();
  std::ifstream cases_file(std::string(MIREL_TEST_FIXTURES) + "/tool_schemas/cases.json");
  ASSERT_TRUE(cases_file);
  doc["cases"] = json::parse(cases_file);

  mirel::testing::TempDir temp;
  const std::string input = temp.write("input.json", doc.dump()).string();
  std::string command = "python3 " + std::string(MIREL_SOURCE_DIR) +
                        "/tests/agent/provider/request_payloads/check_tool_schemas.py " + input + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("44 schemas"), std::string::npos) << output;
}

}  // namespace
}  // namespace mirel::provider
