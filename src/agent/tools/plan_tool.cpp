#include "agent/tools/plan_tool.h"

#include "agent/tools/html_text.h"
#include "agent/tools/tool_arguments.h"
#include "base/ascii.h"
#include "base/utf.h"

namespace mirel::agent::tools {

ToolResult run_update_plan_tool(const WorkspaceToolContext&, const json::Value& arguments) {
  MIREL_TRY(require_argument_object(arguments));
  const json::Value* items = argument_value(arguments, "items");
  if (!items || !items->is_array()) return fail("update_plan requires an items array");
  if (items->empty()) return fail("update_plan items cannot be empty");

  json::Value plan = json::Value::array();
  for (const auto& item : *items) {
    if (!item.is_object()) return fail(plan_item_object_error());
    const json::Value* step = argument_value(item, "step");
    if (step && !step->is_string()) return fail(argument_must_be("step", "a string"));
    std::string step_text = step ? std::string(trim_unicode_whitespace(step->get_ref<const std::string&>())) : "";
    if (step_text.empty()) return fail("update_plan item requires step");
    const json::Value* status = argument_value(item, "status");
    if (!status) return fail(plan_item_status_error());
    if (!status->is_string()) return fail(argument_must_be("status", "a string"));
    std::string status_text = ascii_lowercase(status->get_ref<const std::string&>());
    if (status_text != "pending" && status_text != "in_progress" && status_text != "completed") {
      return fail("update_plan status must be pending, in_progress, or completed");
    }
    plan.push_back(json::Value{{"step", std::move(step_text)}, {"status", std::move(status_text)}});
  }
  auto summary = optional_string_argument(arguments, "summary");
  MIREL_TRY(summary);
  std::size_t count = plan.size();
  json::Value result{{"summary", *summary ? json::Value(**summary) : json::Value(nullptr)}, {"items", std::move(plan)}};
  return WorkspaceToolOutput{std::move(result), std::string(kToolResultPrefix) + "update_plan recorded " +
                                                    std::to_string(count) + " items"};
}

}  // namespace mirel::agent::tools
