#include "core/shell_services.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

using json = mirel::json::Value;

TEST(ShellServices, ListTestsMatchOnlyTheExactConstant) {
  EXPECT_FALSE(has_precise_delete_target(std::vector<std::string>{}));
  EXPECT_TRUE(has_precise_delete_target(std::vector<std::string>{"a", "precise_delete_target"}));
  EXPECT_FALSE(has_precise_delete_target(std::vector<std::string>{"Precise_delete_target", "precise_delete_target "}));

  EXPECT_TRUE(any_entry_ok(std::vector<json>{json::object(), json{{"ok", true}}}));
  EXPECT_FALSE(any_entry_ok(std::vector<json>{json{{"ok", "true"}}, json{{"ok", 1}}, json{{"ok", false}}}));
  EXPECT_FALSE(any_entry_ok(std::vector<json>{json(true), json::array({json{{"ok", true}}})}));

  const std::string_view names[] = {"blocker", "runtimeBlocker"};
  EXPECT_FALSE(has_any_non_null_member(json{{"blocker", nullptr}}, names));
  EXPECT_TRUE(has_any_non_null_member(json{{"runtimeBlocker", false}}, names));
  EXPECT_FALSE(has_any_non_null_member(json::array({"blocker"}), names));
}

TEST(ShellServices, FindsTheFirstFailedResultWithAnExecutionStatus) {
  struct ToolResult {
    bool success;
    json value;
  };
  const std::vector<ToolResult> results = {
      {true, json{{"executionStatus", "done"}}},   // successful: skipped
      {false, json{{"error", "x"}}},                 // no executionStatus
      {false, json{{"executionStatus", nullptr}}},   // null still counts
      {false, json{{"executionStatus", "late"}}},
  };
  auto found = find_failed_result_with_execution_status(
      results, [](const ToolResult& r) { return r.success; }, [](const ToolResult& r) -> const json& { return r.value; });
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &results[2]);
  EXPECT_EQ(find_failed_result_with_execution_status(
                std::vector<ToolResult>{results[0], results[1]}, [](const ToolResult& r) { return r.success; },
                [](const ToolResult& r) -> const json& { return r.value; }),
            nullptr);
}

}  // namespace
}  // namespace mirel
