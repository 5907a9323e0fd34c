#include "core/host_ui_types/host_ui_action_schema.h"

namespace mirel {
namespace {

using Json = mirel::json::Value;

Json path_text() { return {{"type", "string"}, {"minLength", 1}, {"maxLength", 4096}}; }
Json short_text() { return {{"type", "string"}, {"maxLength", 256}}; }
Json positive_integer() { return {{"type", "integer"}, {"minimum", 1}, {"maximum", 2147483647}}; }
Json string_enum(std::initializer_list<const char*> values) {
  Json list = Json::array();
  for (const char* value : values) list.push_back(value);
  return {{"type", "string"}, {"enum", std::move(list)}};
}
Json bounded_string(int min_length, int max_length) {
  return {{"type", "string"}, {"minLength", min_length}, {"maxLength", max_length}};
}

Json object_schema(Json properties, std::initializer_list<const char*> required) {
  Json names = Json::array();
  for (const char* name : required) names.push_back(name);
  return {{"type", "object"},
          {"additionalProperties", false},
          {"properties", std::move(properties)},
          {"required", std::move(names)}};
}

}  // namespace

std::optional<Json> host_ui_action_schema(std::string_view action, bool plugin_variant) {
  if (action == "open_in_editor") {
    return object_schema({{"path", path_text()},
                          {"mode", string_enum({"auto", "source", "preview"})},
                          {"line", positive_integer()},
                          {"column", positive_integer()}},
                         {"path"});
  }
  if (action == "get_workbench_state") return object_schema(Json::object(), {});
  if (action == "reveal_in_workspace") return object_schema({{"path", path_text()}}, {"path"});
  if (action == "show_diff") {
    Json source = plugin_variant ? string_enum({"files"}) : string_enum({"files", "current_turn"});
    return object_schema({{"source", std::move(source)},
                          {"path", path_text()},
                          {"leftPath", path_text()},
                          {"rightPath", path_text()},
                          {"title", short_text()}},
                         {"source"});
  }
  if (action == "open_web_url") return object_schema({{"url", bounded_string(1, 8192)}}, {"url"});
  if (action == "show_diagnostics") {
    return object_schema({{"path", path_text()},
                          {"outputRef", short_text()},
                          {"severity", string_enum({"all", "error", "warning", "info"})}},
                         {});
  }
  if (action == "reveal_task_output") {
    if (plugin_variant) return object_schema({{"channel", bounded_string(1, 256)}}, {"channel"});
    return object_schema({{"callId", bounded_string(1, 256)}}, {"callId"});
  }
  if (action == "present_artifacts") {
    Json item = object_schema({{"path", path_text()}, {"label", short_text()}}, {"path"});
    Json items = {{"type", "array"}, {"minItems", 1}, {"maxItems", 32}, {"items", std::move(item)}};
    return object_schema({{"title", short_text()}, {"items", std::move(items)}}, {"items"});
  }
  if (action == "show_notification") {
    return object_schema({{"title", short_text()},
                          {"message", bounded_string(1, 2048)},
                          {"level", string_enum({"info", "success", "warning", "error"})},
                          {"target", object_schema({{"path", path_text()}}, {"path"})}},
                         {"title", "message"});
  }
  return std::nullopt;
}

}  // namespace mirel
