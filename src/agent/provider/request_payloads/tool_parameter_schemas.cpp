#include "agent/provider/request_payloads/tool_parameter_schemas.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host_ui_types/host_ui_action_schema.h"

namespace mirel::provider {
namespace {

using json = mirel::json::Value;
using Keywords = std::initializer_list<std::pair<const char*, json>>;

// One schema: a `type` (omitted when null), further keywords, and an optional
// description. Objects keep their keys in byte order whatever the order here.
json schema(const char* type, Keywords keywords = {}, const char* description = nullptr) {
  json value = json::object();
  if (type != nullptr) value["type"] = type;
  for (const auto& [key, keyword] : keywords) value[key] = keyword;
  if (description != nullptr) value["description"] = description;
  return value;
}

json string_prop(const char* description = nullptr, Keywords keywords = {}) {
  return schema("string", keywords, description);
}
json integer_prop(Keywords keywords, const char* description = nullptr) {
  return schema("integer", keywords, description);
}
json boolean_prop(const char* description = nullptr, Keywords keywords = {}) {
  return schema("boolean", keywords, description);
}
json string_array() { return schema("array", {{"items", schema("string")}}); }
json string_enum(std::initializer_list<const char*> values, const char* description = nullptr) {
  json list = json::array();
  for (const char* value : values) list.push_back(value);
  return string_prop(description, {{"enum", std::move(list)}});
}
json required_names(std::initializer_list<const char*> names) {
  json list = json::array();
  for (const char* name : names) list.push_back(name);
  return {{"required", std::move(list)}};
}

struct Prop {
  const char* name;
  json schema;
  bool required = false;
};

// Fills `properties` and, when some member is required, `required` (in the
// order given) of an object schema.
void set_members(json& object, const std::vector<Prop>& props) {
  json properties = json::object();
  json required = json::array();
  for (const auto& prop : props) {
    properties[prop.name] = prop.schema;
    if (prop.required) required.push_back(prop.name);
  }
  object["properties"] = std::move(properties);
  if (!required.empty()) object["required"] = std::move(required);
}

json nested_object(const std::vector<Prop>& props) {
  json object = {{"type", "object"}, {"additionalProperties", false}};
  set_members(object, props);
  return object;
}

json array_of(json items, Keywords keywords = {}, const char* description = nullptr) {
  json value = schema("array", keywords, description);
  value["items"] = std::move(items);
  return value;
}

// "Exactly one of value and formula", shared by every spreadsheet cell form.
json value_or_formula() {
  json only_value = required_names({"value"});
  only_value["not"] = required_names({"formula"});
  json only_formula = required_names({"formula"});
  only_formula["not"] = required_names({"value"});
  return json::array({std::move(only_value), std::move(only_formula)});
}

json scalar_cell_value(const char* description) {
  json value = {{"oneOf", json::array({schema("null"), schema("string"), schema("number"), schema("boolean")})}};
  value["description"] = description;
  return value;
}

json with_one_of(json object, json branches) {
  object["oneOf"] = std::move(branches);
  return object;
}

// The cell of an appended row or column: a bare scalar, or an object that
// gives exactly one of value and formula.
json appended_cell() {
  json object = nested_object({
      {"value", scalar_cell_value("Typed appended cell value. Use null for an empty cell.")},
      {"formula", string_prop("Excel formula without a required leading equals sign. Do not combine with value.",
                              {{"maxLength", 2000}})},
      {"valueType", string_enum({"auto", "string", "number", "boolean"})},
  });
  object = with_one_of(std::move(object), value_or_formula());
  return {{"oneOf", json::array({schema("null"), schema("string"), schema("number"), schema("boolean"),
                                 std::move(object)})}};
}

json edit_xlsx_properties_sheet() {
  json cell = nested_object({
      {"address", string_prop("A1 cell address such as A1 or C27."), true},
      {"value", scalar_cell_value("Replacement cell value. Use null to clear the cell.")},
      {"formula", string_prop("Replacement Excel formula without a required leading equals sign. Do not combine with value.",
                              {{"maxLength", 2000}})},
      {"valueType", string_enum({"auto", "string", "number", "boolean"},
                                "Optional explicit replacement value type. Defaults to auto.")},
  });
  cell = with_one_of(std::move(cell), value_or_formula());

  json row = array_of(appended_cell(), {{"minItems", 1}, {"maxItems", 16384}});
  json column = array_of(appended_cell(), {{"minItems", 1}, {"maxItems", 1048576}});

  json sheet = nested_object({
      {"sheetName", string_prop("Exact worksheet name. Do not combine with sheetIndex. May be omitted only for a "
                                "single-sheet workbook.")},
      {"sheetIndex", integer_prop({{"minimum", 1}}, "1-based worksheet index. Do not combine with sheetName. May be "
                                                    "omitted only for a single-sheet workbook.")},
      {"cells", array_of(std::move(cell), {{"minItems", 1}, {"maxItems", 20000}})},
      {"appendRows", array_of(std::move(row), {{"minItems", 1}, {"maxItems", 20000}},
                              "Rows to append after the current used range. Each entry is a compact row array. "
                              "Scalars become typed cell values; use {value|formula,valueType} objects when needed.")},
      {"appendRowsStartColumn", string_prop("Optional starting column letters for appended rows. Defaults to the "
                                            "first used column, or A for an empty worksheet.")},
      {"appendColumns", array_of(std::move(column), {{"minItems", 1}, {"maxItems", 16384}},
                                 "Columns to append after the current used range. Each entry is a compact column "
                                 "array starting at appendColumnsStartRow.")},
      {"appendColumnsStartRow", integer_prop({{"minimum", 1}, {"maximum", 1048576}},
                                             "Optional 1-based starting row for appended columns. Defaults to 1 so a "
                                             "supplied first value can be the header.")},
      {"mergeCells", array_of(schema("string"), {{"minItems", 1}, {"maxItems", 200}},
                              "Non-overlapping A1 ranges to add as merged cells, for example A1:D1.")},
      {"unmergeCells", array_of(schema("string"), {{"minItems", 1}, {"maxItems", 200}},
                                "Existing exact A1 merged ranges to remove.")},
  });
  sheet["anyOf"] = json::array({required_names({"cells"}), required_names({"appendRows"}),
                                required_names({"appendColumns"}), required_names({"mergeCells"}),
                                required_names({"unmergeCells"})});
  return sheet;
}

json create_xlsx_sheet() {
  json style = nested_object({
      {"preset", string_enum({"plain", "header", "title", "total", "note"})},
      {"numberFormat", string_enum({"general", "integer", "decimal2", "currency", "percent", "percent2", "date",
                                    "datetime"})},
      {"horizontalAlign", string_enum({"left", "center", "right"})},
      {"wrapText", boolean_prop()},
      {"bold", boolean_prop()},
      {"italic", boolean_prop()},
      {"fontColor", string_prop("Six hexadecimal RGB digits, with or without a leading #.")},
      {"backgroundColor", string_prop("Six hexadecimal RGB digits, with or without a leading #.")},
      {"fontSize", schema("number", {{"minimum", 6}, {"maximum", 72}})},
      {"fontName", string_prop(nullptr, {{"maxLength", 100}})},
  });
  json cell = nested_object({
      {"address", string_prop("A1 cell address such as A1 or C27."), true},
      {"value", scalar_cell_value("Typed cell value. Use null for an empty cell.")},
      {"formula", string_prop("Excel formula without a required leading equals sign. Do not combine with value.",
                              {{"maxLength", 2000}})},
      {"valueType", string_enum({"auto", "string", "number", "boolean", "date", "datetime"},
                                "For date/datetime, value must be an ISO string and is stored as a typed Excel serial "
                                "value.")},
      {"style", std::move(style)},
  });
  cell = with_one_of(std::move(cell), value_or_formula());
  json column_width = nested_object({
      {"column", string_prop("Excel column letters such as A or AA."), true},
      {"width", schema("number", {{"minimum", 1}, {"maximum", 255}}), true},
  });
  return nested_object({
      {"name", string_prop(nullptr, {{"minLength", 1}, {"maxLength", 31}}), true},
      {"headerRow", integer_prop({{"minimum", 1}, {"maximum", 1048576}},
                                 "Optional 1-based row to receive the standard header style.")},
      {"autoFitColumns", boolean_prop("Automatically choose bounded widths from cell contents. Defaults to true.")},
      {"cells", array_of(std::move(cell), {{"minItems", 1}, {"maxItems", 20000}}), true},
      {"columnWidths", array_of(std::move(column_width))},
      {"merges", array_of(schema("string"), {{"maxItems", 200}},
                          "Non-overlapping A1 ranges to merge, for example A1:D1.")},
  });
}

json read_many_item() {
  json item = nested_object({
      {"path", string_prop(), true},
      {"maxChars", integer_prop({{"minimum", 1}, {"maximum", 50000}})},
      {"startLine", integer_prop({{"minimum", 1}})},
      {"endLine", integer_prop({{"minimum", 1}})},
  });
  json whole_file = required_names({"path"});
  whole_file["not"] = {{"anyOf", json::array({required_names({"startLine"}), required_names({"endLine"})})}};
  json line_range = required_names({"path", "startLine", "endLine"});
  line_range["not"] = required_names({"maxChars"});
  return with_one_of(std::move(item), json::array({std::move(whole_file), std::move(line_range)}));
}

std::vector<Prop> replace_text_members() {
  return {
      {"path", string_prop(), true},
      {"oldText", string_prop(), true},
      {"newText", string_prop(), true},
      {"replaceAll", boolean_prop()},
  };
}

std::vector<Prop> navigation_members() {
  return {
      {"path", string_prop(), true},
      {"line", integer_prop({{"minimum", 1}}), true},
      {"column", integer_prop({{"minimum", 1}}), true},
      {"languageId", string_prop()},
      {"maxResults", integer_prop({{"minimum", 1}, {"maximum", 1000}})},
  };
}

// The members of a catalogue tool built on the shared envelope; nothing for a
// name this table does not know.
std::optional<std::vector<Prop>> envelope_members(std::string_view name) {
  if (name == "read_file") {
    return std::vector<Prop>{
        {"path", string_prop("Existing workspace-relative regular file path. Never pass a directory or a path not "
                             "confirmed by Workspace root entries, list_workspace, or find_files."), true},
        {"maxChars", integer_prop({{"minimum", 1}, {"maximum", 50000}})},
    };
  }
  if (name == "read_line") {
    return std::vector<Prop>{
        {"path", string_prop("Workspace-relative file path to inspect."), true},
        {"startLine", integer_prop({{"minimum", 1}}), true},
        {"endLine", integer_prop({{"minimum", 1}}), true},
    };
  }
  if (name == "read_many") {
    return std::vector<Prop>{
        {"files", array_of(read_many_item(), {{"minItems", 1}, {"maxItems", 20}}, "Files or line ranges to read."),
         true},
    };
  }
  if (name == "read_pdf") {
    return std::vector<Prop>{
        {"path", string_prop("Workspace-relative PDF path to inspect."), true},
        {"pageStart", integer_prop({{"minimum", 1}}, "First 1-based PDF page to read. Defaults to page 1 when no "
                                                     "query is provided.")},
        {"pageEnd", integer_prop({{"minimum", 1}}, "Last 1-based PDF page to read. Defaults to pageStart. At most 20 "
                                                   "pages may be read per request.")},
        {"query", string_prop("Optional text to find. Without pageStart/pageEnd, searches the whole document up to 500 "
                              "pages and returns matching pages.", {{"maxLength", 1000}})},
        {"maxChars", integer_prop({{"minimum", 1}, {"maximum", 50000}})},
    };
  }
  if (name == "read_xlsx") {
    return std::vector<Prop>{
        {"path", string_prop("Existing workspace-relative .xlsx workbook path."), true},
        {"sheetName", string_prop("Optional exact worksheet name. Do not combine with sheetIndex.")},
        {"sheetIndex", integer_prop({{"minimum", 1}}, "Optional 1-based worksheet index. Do not combine with sheetName.")},
        {"range", string_prop("Optional A1 cell or rectangular range without a worksheet prefix, for example A1:F40.")},
        {"query", string_prop("Optional case-insensitive text to search in cell values and formulas. Without a selected "
                              "worksheet, searches all worksheets.", {{"maxLength", 1000}})},
        {"includeFormulas", boolean_prop("Include formulas in range results and query matching. Defaults to true.")},
        {"maxRows", integer_prop({{"minimum", 1}, {"maximum", 200}})},
        {"maxColumns", integer_prop({{"minimum", 1}, {"maximum", 50}})},
        {"maxMatches", integer_prop({{"minimum", 1}, {"maximum", 200}})},
    };
  }
  if (name == "write_file") {
    return std::vector<Prop>{
        {"path", string_prop("Workspace-relative text file path."), true},
        {"contents", string_prop(), true},
        {"encoding", string_enum({"utf-8", "utf-8-bom", "gbk"})},
        {"createParents", boolean_prop("Set true only when the target path is intentional and missing parent "
                                       "directories should be created within the approved write scope.")},
    };
  }
  if (name == "edit_xlsx") {
    return std::vector<Prop>{
        {"path", string_prop("Existing workspace-relative .xlsx workbook to modify. The source is never overwritten."),
         true},
        {"outputPath", string_prop("Optional new workspace-relative .xlsx output path. When omitted, the tool adds "
                                   "_modified before .xlsx and increments _2, _3, and so on when needed.")},
        {"createParents", boolean_prop("Set true only when an explicit outputPath is intentional and its parent "
                                       "directories should be created within the approved write scope.")},
        {"sheets", array_of(edit_xlsx_properties_sheet(), {{"minItems", 1}, {"maxItems", 20}}), true},
    };
  }
  if (name == "find_files") {
    return std::vector<Prop>{
        {"path", string_prop("Workspace-relative file or directory to search. Defaults to the workspace root.")},
        {"pattern", string_prop()},
        {"patterns", string_array()},
        {"exclude", string_array()},
        {"kind", string_enum({"file", "directory", "any"})},
        {"maxResults", integer_prop({{"minimum", 1}, {"maximum", 1000}})},
    };
  }
  if (name == "git_status") return std::vector<Prop>{{"short", boolean_prop()}};
  if (name == "git_diff") {
    return std::vector<Prop>{
        {"mode", string_enum({"full", "stat", "name-status", "check"})},
        {"cached", boolean_prop()},
        {"path", string_prop()},
        {"paths", string_array()},
    };
  }
  if (name == "git_log") return std::vector<Prop>{{"maxCount", integer_prop({{"minimum", 1}, {"maximum", 200}})}};
  if (name == "web_search") {
    return std::vector<Prop>{
        {"query", string_prop("One concise standalone public web search query of at most 128 Unicode characters. "
                              "Preserve the key entity, product, model, version, date, site restriction, and necessary "
                              "constraints; remove conversational framing without omitting the search subject.",
                              {{"minLength", 1}, {"maxLength", 128}}),
         true},
    };
  }
  if (name == "list_workspace") {
    return std::vector<Prop>{
        {"path", string_prop("Existing workspace-relative directory path. Defaults to the workspace root when omitted. "
                             "Use this to discover entries before dependent file reads.")},
        {"recursive", boolean_prop()},
        {"maxEntries", integer_prop({{"minimum", 1}, {"maximum", 500}})},
    };
  }
  if (name == "search_text") {
    return std::vector<Prop>{
        {"query", string_prop("Literal text or regex pattern to search for."), true},
        {"path", string_prop("Workspace-relative file or directory to search. Defaults to the workspace root.")},
        {"caseSensitive", boolean_prop()},
        {"regex", boolean_prop()},
        {"include", string_array()},
        {"exclude", string_array()},
        {"contextLines", integer_prop({{"minimum", 0}, {"maximum", 10}})},
        {"maxResults", integer_prop({{"minimum", 1}, {"maximum", 200}})},
    };
  }
  if (name == "list_symbols") {
    return std::vector<Prop>{
        {"path", string_prop(), true},
        {"maxResults", integer_prop({{"minimum", 1}, {"maximum", 1000}})},
    };
  }
  if (name == "go_to_definition" || name == "find_references") return navigation_members();
  if (name == "get_diagnostics") {
    return std::vector<Prop>{{"path", string_prop(), true}, {"languageId", string_prop()}};
  }
  if (name == "replace_text") return replace_text_members();
  if (name == "apply_patch") {
    return std::vector<Prop>{
        {"edits", array_of(nested_object(replace_text_members()), {{"minItems", 1}, {"maxItems", 50}}), true},
    };
  }
  if (name == "create_xlsx") {
    return std::vector<Prop>{
        {"path", string_prop("New workspace-relative .xlsx output path. Existing files are never overwritten."), true},
        {"createParents", boolean_prop("Set true only when the output path is intentional and missing parent "
                                       "directories should be created within the approved write scope.")},
        {"sheets", array_of(create_xlsx_sheet(), {{"minItems", 1}, {"maxItems", 20}}), true},
    };
  }
  if (name == "run_command") {
    return std::vector<Prop>{
        {"command", string_prop("Approved executable name."), true},
        {"args", string_array()},
        {"cwd", string_prop()},
        {"env", schema("object", {{"additionalProperties", schema("string")}})},
        {"expectedModifiedPaths",
         array_of(schema("string"), {{"maxItems", 64}},
                  "Every exact text file path intentionally expected to be created, modified, or deleted by this "
                  "command. Use workspace-relative paths normally; in external full access, also use exact absolute "
                  "external file paths. Omit for builds, tests, and packaging that only create disposable artifacts.")},
        {"timeoutSeconds", integer_prop({{"minimum", 1}, {"maximum", 600}})},
    };
  }
  if (name == "update_plan") {
    json item = nested_object({
        {"step", string_prop(), true},
        {"status", string_enum({"pending", "in_progress", "completed"}), true},
    });
    return std::vector<Prop>{
        {"summary", string_prop()},
        {"items", array_of(std::move(item), {{"minItems", 1}}), true},
    };
  }
  if (name == "ui_snapshot") {
    return std::vector<Prop>{
        {"url", string_prop("Localhost http(s) URL to read as HTML source. Provide url or path; when both are present, "
                            "url is used.")},
        {"path", string_prop("Workspace-relative HTML or image file path. Required when url is omitted.")},
        {"maxChars", integer_prop({{"minimum", 1}, {"maximum", 50000}})},
    };
  }
  if (name == "list_windows") {
    return std::vector<Prop>{
        {"query", string_prop("Optional case-insensitive application-name or window-title filter.")},
        {"maxResults", integer_prop({{"minimum", 1}, {"maximum", 100}})},
    };
  }
  if (name == "capture_window") {
    return std::vector<Prop>{
        {"windowId", string_prop("Exact opaque hexadecimal windowId returned by list_windows."), true},
        {"maxDimension", integer_prop({{"minimum", 512}, {"maximum", 4096}},
                                      "Maximum output width or height in pixels. Defaults to 1600.")},
        {"restoreIfMinimized",
         boolean_prop("Request a non-activating temporary restore of a minimized window, capture it, then minimize it "
                      "again. The target application may still briefly flicker or take focus; Mirel AI tries to return "
                      "focus afterward. Best-effort for GPU-rendered windows. Defaults to false.",
                      {{"default", false}})},
    };
  }
  if (name == "present_image") {
    return std::vector<Prop>{
        {"imageId", string_prop("Exact imageId returned by imageAssets in an earlier tool result from this session.",
                                {{"pattern", "^image-[0-9a-fA-F]{64}$"}}),
         true},
        {"caption", string_prop("Optional concise label displayed below the image thumbnail.", {{"maxLength", 160}})},
    };
  }
  if (name == "list_plugins" || name == "list_mcp_servers") return std::vector<Prop>{};
  if (name == "open_plugin_editor_view") {
    return std::vector<Prop>{
        {"pluginId", string_prop("Exact installed plugin id returned by list_plugins, for example mirel_ai.mirelscope."),
         true},
        {"viewId", string_prop("Optional exact MCP-backed native-window editor view id. Required when the plugin "
                               "exposes more than one eligible view.")},
    };
  }
  if (name == "open_mirelscope_project") {
    return std::vector<Prop>{
        {"projectPath", string_prop("Existing workspace-relative .mirelscope project path. Absolute paths, parent "
                                    "traversal, non-.mirelscope files, missing files, and symlink escapes are rejected.",
                                    {{"minLength", 1}}),
         true},
    };
  }
  if (name == "mirel_knowledge_search") {
    json scopes = json::array();
    for (const auto& scope : knowledge_search_scopes()) scopes.push_back(scope);
    return std::vector<Prop>{
        {"question", string_prop("A concise standalone Mirel technical question within the online knowledge base's "
                                 "configured coverage. Omit platform-only questions that are outside that coverage. Do "
                                 "not include source code, secrets, file contents, conversation history, private "
                                 "project details, or excerpts from proprietary platform documents.",
                                 {{"minLength", 1}, {"maxLength", 500}}),
         true},
        {"scope", string_prop("Optional Mirel knowledge category. Omit it when the best category is uncertain.",
                              {{"enum", std::move(scopes)}})},
    };
  }
  return std::nullopt;
}

json capture_html_preview_schema() {
  json object = {{"type", "object"}, {"additionalProperties", false}};
  set_members(object, {
                          {"path", string_prop(nullptr, {{"minLength", 1}, {"maxLength", 4096}}), true},
                          {"maxDimension", integer_prop({{"minimum", 512}, {"maximum", 4096}, {"default", 1600}})},
                          {"captureDelayMs", integer_prop({{"minimum", 0}, {"maximum", 2000}, {"default", 0}})},
                      });
  return object;
}

}  // namespace

const std::vector<std::string>& knowledge_search_scopes() {
  // The six chip-series codes between the first and the last four categories
  // are the knowledge service's own category names for the MCU families.
  static const std::vector<std::string> scopes = {
      "项目应用", "MRL32F0", "MRL32F1", "MRL32F3", "MRL32F4", "MRL32G0", "MRL8",
      "IPM功率模块", "GateDriver", "Varnel学园", "工具使用帮助",
  };
  return scopes;
}

Result<json> tool_parameter_schema(std::string_view name) {
  if (auto host_ui = host_ui_action_schema(name, false)) return std::move(*host_ui);
  if (name == "capture_html_preview") return capture_html_preview_schema();
  auto members = envelope_members(name);
  if (!members) return fail("Missing native workspace tool schema for " + std::string(name));
  json object = {
      {"type", "object"},
      {"description", "Arguments for the Mirel AI `" + std::string(name) +
                          "` workspace tool. Do not wrap these arguments in a calls array."},
      {"additionalProperties", false},
  };
  set_members(object, *members);
  return object;
}

json delegate_subagents_schema() {
  auto described_string = [](const char* description) {
    return json{{"type", "string"}, {"description", description}};
  };
  json task = {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", json::array({"prompt"})},
      {"properties",
       {
           {"id", described_string("Optional stable ASCII id for this task.")},
           {"name", described_string("Short user-visible task title.")},
           {"role", described_string("Optional specialist role for the subagent.")},
           {"prompt", described_string("Self-contained delegated prompt. Include the exact files, questions, "
                                       "constraints, and expected result.")},
       }},
  };
  return {
      {"type", "object"},
      {"additionalProperties", false},
      {"required", json::array({"tasks"})},
      {"properties", {{"tasks", {{"type", "array"}, {"minItems", 1}, {"maxItems", 4}, {"items", std::move(task)}}}}},
  };
}

json request_user_choice_schema() {
  json option = nested_object({
      {"id", string_prop("Stable ASCII id of this option: letters, digits, hyphens or underscores.",
                         {{"minLength", 1}, {"maxLength", 64}, {"pattern", "^[A-Za-z0-9_-]+$"}}),
       true},
      {"label", string_prop("Short user-visible option label.", {{"minLength", 1}, {"maxLength", 200}}), true},
      {"description", string_prop("Optional one-sentence explanation of the option's consequence.",
                                  {{"maxLength", 1000}})},
  });
  return nested_object({
      {"question", string_prop("The one decision the user must make to continue.", {{"minLength", 1}, {"maxLength", 1000}}),
       true},
      {"options", array_of(std::move(option), {{"minItems", 2}, {"maxItems", 4}}), true},
      {"recommendedOptionId", string_prop("The id of the one recommended option."), true},
  });
}

}  // namespace mirel::provider
