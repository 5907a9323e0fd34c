// Outcome records: the replacements, the unknown-outcome results, batch ids, the model-facing
// result and the tool_result payload.

#include <gtest/gtest.h>

#include "agent/tools/tool_outcome.h"
#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

using namespace std::chrono_literals;

WorkspaceToolOutcome outcome_with(json::Value result, bool ok) {
  return WorkspaceToolOutcome{"c1", "write_file", "text", ToolCreatedFile{"out/a.txt", "a.txt"}, std::nullopt,
                              std::move(result), ok};
}

TEST(ToolOutcome, TimeOutReplacesEverythingButTheIdentity) {
  WorkspaceToolOutcome replaced = tool_timeout_result(outcome_with(json::Value{{"x", 1}}, true), 1999999999ns);
  EXPECT_EQ(replaced, (WorkspaceToolOutcome{"c1", "write_file", "Workspace tool timed out after 1999ms", std::nullopt,
                                            std::nullopt,
                                            json::Value{{"errorCode", "TOOL_TIMEOUT"},
                                                        {"executionStatus", "timed_out"},
                                                        {"timedOutAfterMs", 1999}},
                                            false}));
  EXPECT_EQ(tool_timeout_result({}, 150s).content, "Workspace tool timed out after 150000ms");
}

TEST(ToolOutcome, PanickedWorkersKeepTheirPlace) {
  std::vector<std::optional<WorkspaceToolOutcome>> workers(4);
  for (int i : {0, 1, 3}) workers[i] = outcome_with(json::Value::object(), true);
  auto results = collect_parallel_tool_results(std::move(workers), {{"a", "read_file"}, {"b", "read_file"},
                                                                    {"c", "git_log"}, {"d", "read_file"}});
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[3].ok);
  EXPECT_EQ(results[2], panicked_tool_outcome("c", "git_log"));
  EXPECT_EQ(results[2].content, "Workspace tool execution panicked");
}

TEST(ToolOutcome, CallsWithoutResultsAreUnknownOrNotStarted) {
  std::vector<WorkspaceToolCall> calls = {{"id-1", "run_command", {}}, {std::nullopt, "read_file", {}},
                                          {" ", "git_log", {}}};
  auto unknown = recover_unrecorded_tool_results(calls);
  ASSERT_EQ(unknown.size(), 3u);
  EXPECT_EQ(unknown[0].tool_call_id, "id-1");
  EXPECT_EQ(unknown[1].tool_call_id, "recovered-tool-1");
  EXPECT_EQ(unknown[2].tool_call_id, "recovered-tool-2");
  EXPECT_EQ(unknown[1].content, kToolOutcomeUnknownText);
  EXPECT_EQ(unknown[1].result, (json::Value{{"errorCode", "TOOL_OUTCOME_UNKNOWN"},
                                            {"executionStatus", "tool_outcome_unknown"},
                                            {"recovered", true},
                                            {"summary", kToolOutcomeUnknownText}}));
  EXPECT_FALSE(unknown[0].ok);
  auto not_started = pending_call_outcome_unknown_results(calls, false);
  EXPECT_EQ(not_started[0].content, kToolNotStartedText);
  EXPECT_EQ(not_started[0].result["errorCode"], "TOOL_NOT_STARTED");
}

TEST(ToolOutcome, BatchIdsAreUniqueWhenGeneratedInOneMillisecond) {
  ManualClock clock(1'700'000'000'123);
  auto calls = assign_tool_call_ids({{std::nullopt, "a", {}}, {"own", "b", {}}, {"", "c", {}}, {std::nullopt, "d", {}}},
                                    clock);
  std::vector<std::string> ids;
  for (const auto& call : calls) ids.push_back(*call.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"tool-1700000000123", "own", "tool-1700000000123-2",
                                           "tool-1700000000123-3"}));
}

TEST(ToolOutcome, ModelFacingResultOfSuccessAndFailure) {
  struct Case {
    WorkspaceToolOutcome outcome;
    json::Value expected;
  };
  AiExternalFileAccessRequest request{"/x", "read", "why", std::nullopt, std::nullopt, std::nullopt};
  WorkspaceToolOutcome pending = outcome_with(json::Value{{"error", "approve"}}, false);
  pending.external_file_request = request;
  std::vector<Case> cases = {
      {outcome_with(json::Value{{"a", 1}}, true),
       json::Value{{"id", "c1"}, {"name", "write_file"}, {"ok", true}, {"result", {{"a", 1}}}}},
      {outcome_with("refused", false),
       json::Value{{"id", "c1"}, {"name", "write_file"}, {"ok", false}, {"result", "refused"},
                   {"error", "Workspace tool failed"}, {"externalFileRequest", nullptr}}},
      {outcome_with(json::Value{{"error", 5}}, false),
       json::Value{{"id", "c1"}, {"name", "write_file"}, {"ok", false}, {"result", {{"error", 5}}},
                   {"error", "Workspace tool failed"}, {"externalFileRequest", nullptr}}},
      {pending,
       json::Value{{"id", "c1"}, {"name", "write_file"}, {"ok", false}, {"result", {{"error", "approve"}}},
                   {"error", "approve"},
                   {"externalFileRequest", {{"path", "/x"}, {"operation", "read"}, {"reason", "why"}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(completed_tool_call_result(c.outcome), c.expected);
}

TEST(ToolOutcome, EventPayloadCarriesTheCreatedFileAndPresentedImage) {
  json::Value image{{"id", "i"}, {"assetId", "image-1"}, {"name", "n"}, {"mimeType", "image/png"},
                    {"dataUrl", "data:image/png;base64,AA=="}};
  json::Value payload = tool_result_event_payload(outcome_with(json::Value{{"__mirel_aiPresentedImage", image}}, true));
  EXPECT_EQ(payload["name"], "write_file");
  EXPECT_EQ(payload["ok"], true);
  EXPECT_EQ(payload["createdFile"], (json::Value{{"path", "out/a.txt"}, {"name", "a.txt"}}));
  EXPECT_EQ(payload["externalFileRequest"], nullptr);
  EXPECT_EQ(payload["presentedImage"], image);
  EXPECT_EQ(payload["modelResult"]["id"], "c1");
  json::Value plain = tool_result_event_payload(outcome_with(json::Value{{"__mirel_aiPresentedImage", 1}}, true));
  EXPECT_FALSE(plain.contains("presentedImage"));
}

TEST(ToolOutcome, UndiffableFilesBecomeExternalDiffEntries) {
  EXPECT_EQ(json::write_compact(external_diff_entries({{"out/a.png", false}, {"/tmp/b.bin", true}})),
            R"([{"external":false,"path":"out/a.png","reason":"non_text_file_requires_external_diff_tracking"},)"
            R"({"external":true,"path":"/tmp/b.bin","reason":"non_text_file_requires_external_diff_tracking"}])");
}

}  // namespace
}  // namespace mirel::agent::tools
