#include "agent/completion/completion_services.h"

#include <gtest/gtest.h>

#include "agent/completion/context_summary.h"
#include "agent/completion/model_input.h"
#include "agent/completion/request_identity.h"
#include "core/json/record.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;

TEST(CompletionServices, ApprovalResolutionsPairCallsWithDecisions) {
  ManualClock clock(1'700'000'123'456);
  const std::vector<PendingApprovalCall> pending{{"m1", "c1", "d1"}, {"m1", "c2", "d2"}, {"m1", "c3", "d3"}};
  auto resolutions = build_approval_resolutions(pending, {ApprovalDecision::approve, ApprovalDecision::clarify},
                                                "reply-9", "user", clock);
  ASSERT_EQ(resolutions.size(), 2u);
  EXPECT_EQ(::mirel::json::encode_compact(resolutions[1]),
            R"({"sourceMessageId":"m1","toolCallId":"c2","actionDigest":"d2","replyMessageId":"reply-9",)"
            R"("decision":"clarify","source":"user","decidedAt":1700000123456})");
  EXPECT_EQ(resolutions[0].decided_at, resolutions[1].decided_at);
  for (auto [decision, text] : {std::pair{ApprovalDecision::approve, "approve"}, {ApprovalDecision::reject, "reject"},
                                {ApprovalDecision::skip, "skip"}, {ApprovalDecision::clarify, "clarify"}})
    EXPECT_EQ(::mirel::json::encode(decision), text);

  EXPECT_FALSE(host_ui_result_not_opened(json{{"ok", true}, {"status", "opened"}}));
  EXPECT_TRUE(host_ui_result_not_opened(json{{"ok", true}, {"status", "opening"}}));
  EXPECT_TRUE(host_ui_result_not_opened(json("opened")));
  auto stats = safety_review_token_stats({}, "msg");
  EXPECT_EQ(stats.request_round_id, "msg:safety-review");
  EXPECT_EQ(stats.request_kind, AiProviderRequestKind::safety_review);
}

TEST(CompletionServices, UsageAnchorCoversOnlyAMatchingPrefix) {
  provider::ResolvedProviderConfig provider;
  provider.base_url = "http://127.0.0.1:1/v1";
  provider.model = "m";
  const json body = {{"model", "m"}, {"messages", json::array()}};
  const json a = {{"role", "user"}, {"content", "a"}};
  const json b = {{"role", "assistant"}, {"content", "b"}};
  const json c = {{"role", "user"}, {"content", "c"}};
  const ProviderUsageAnchor anchor = build_provider_usage_anchor(provider, "s", body, {&a, &b, &c}, 500);
  EXPECT_FALSE(usage_anchor_misses_prefix(anchor, provider, "s", body, {&a, &b}, 2));
  EXPECT_FALSE(usage_anchor_misses_prefix(anchor, provider, "s", body, {&a}, 0));
  const json changed = {{"role", "user"}, {"content", "changed"}};
  EXPECT_TRUE(usage_anchor_misses_prefix(anchor, provider, "s", body, {&a, &changed}, 2));
  const ProviderUsageAnchor short_anchor = build_provider_usage_anchor(provider, "s", body, {&a}, 500);
  EXPECT_TRUE(usage_anchor_misses_prefix(short_anchor, provider, "s", body, {&a, &b}, 2));
  ProviderUsageAnchor empty = anchor;
  empty.input_tokens = 0;
  EXPECT_TRUE(usage_anchor_misses_prefix(empty, provider, "s", body, {&a}, 0));
  EXPECT_TRUE(usage_anchor_misses_prefix(anchor, provider, "another session", body, {&a}, 1));

  EXPECT_EQ(estimate_anchor_input_tokens(std::nullopt, 77, {&a}, 0), 77u);
  EXPECT_EQ(estimate_anchor_input_tokens(anchor, 77, {&a, &b, &c}, 3), 500u);
  EXPECT_GT(estimate_anchor_input_tokens(anchor, 77, {&a, &b, &c}, 2), 500u);

  auto unanchored = unanchored_input_estimate(10, 20, std::string("no_provider_usage_anchor"));
  EXPECT_EQ(unanchored.source, AiContextBudgetEstimateSource::model_input_projection_estimate);
  EXPECT_EQ(unanchored.prefix_reused, false);
  EXPECT_FALSE(unanchored.baseline_input_tokens.has_value());
}

TEST(CompletionServices, ToolCallDefaultsReservedNamesAndForwardedReceipt) {
  std::vector<provider::NativeToolCall> calls(2);
  calls[0].id = "call-1";
  calls[0].name = "read_file";
  calls[1].name = "";
  fill_tool_call_item_defaults(calls, std::nullopt, "unknown_tool");
  EXPECT_EQ(calls[0].id, "call-1");
  EXPECT_EQ(calls[0].name, "read_file");
  EXPECT_FALSE(calls[1].id.has_value());
  EXPECT_EQ(calls[1].name, "unknown_tool");
  fill_tool_call_item_defaults(calls, std::string("given"), "other");
  EXPECT_EQ(calls[0].id, "given");
  EXPECT_EQ(calls[1].id, "given");
  EXPECT_EQ(calls[1].name, "unknown_tool");

  const std::array<std::string, 7> reserved{"a", "b", "c", "d", "e", "f", "g"};
  EXPECT_FALSE(name_not_in_reserved_set("g", reserved));
  EXPECT_TRUE(name_not_in_reserved_set("G", reserved));
  EXPECT_TRUE(name_not_in_reserved_set("", reserved));

  ContextBlockMap blocks;
  blocks["editor.currentFile"] = ContextBlockSet{"main.c"};
  auto document = build_context_document(blocks, std::nullopt);
  ASSERT_TRUE(document.ok() && document->has_value());
  const std::string carrying = "before\n" + (*document)->text;
  auto builder = forward_context_injection_receipt("scope-1", "message:m:user", carrying);
  auto forwarded = builder(**document);
  auto direct = build_context_injection_receipt(**document, "scope-1", "message:m:user", carrying);
  ASSERT_TRUE(forwarded.ok() && direct.ok());
  EXPECT_EQ(*forwarded, *direct);
}

TEST(CompletionServices, PluginToolsInTheCapabilityProfile) {
  provider::PluginToolOffer read;
  read.function_name = "plugin_read";
  read.source_id = "p1";
  read.input_schema = {{"type", "object"}};
  provider::PluginToolOffer write = read;
  write.function_name = "plugin_write";
  write.writes = true;
  provider::PluginToolOffer gated = read;
  gated.function_name = "plugin_gated";
  gated.per_call_approval = true;
  const std::vector<provider::PluginToolOffer> tools{read, write, gated};
  const json read_only = plugin_tool_capability_entries(provider::ApiKind::OpenAiChat, false, tools);
  ASSERT_EQ(read_only.size(), 1u);
  EXPECT_EQ(read_only[0]["name"], "plugin_read");
  EXPECT_EQ(read_only[0]["access"], "read");
  EXPECT_EQ(read_only[0]["approval"], "none");
  EXPECT_TRUE(read_only[0]["providerContract"].is_array());
  const json all = plugin_tool_capability_entries(provider::ApiKind::OpenAiChat, true, tools);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["access"], "write");
  EXPECT_EQ(all[2]["approval"], "per-call");
}

}  // namespace
}  // namespace mirel::agent
