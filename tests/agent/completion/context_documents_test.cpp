#include "agent/completion/context_documents.h"

#include <gtest/gtest.h>

#include "agent/completion/prepared_user_message.h"
#include "base/sha256.h"

namespace mirel::agent {
namespace {

using json = ::mirel::json::Value;
using History = std::vector<AiConversationHistoryMessage>;

ContextBlockMap eight_blocks(std::string_view file) {
  ContextBlockMap blocks;
  for (std::string_view name : {"editor.currentFile", "editor.selection", "editor.openTabs", "editor.searchResults",
                                "workspace.identity", "workspace.overview", "workspace.agents", "workspace.skills"})
    blocks[std::string(name)] = ContextBlockClear{};
  blocks["editor.currentFile"] = ContextBlockSet{std::string(file)};
  blocks["workspace.identity"] = ContextBlockSet{"工作区 alpha"};
  return blocks;
}

std::optional<AutomaticContext> context_with(ContextBlockMap blocks) {
  AutomaticContext context;
  context.scope_key = "scope-1";
  context.blocks = std::move(blocks);
  return context;
}

History plain_history() {
  AiConversationHistoryMessage user;
  user.role = "user";
  user.entry_id = "message:u1:user";
  user.content = "hello";
  return {user};
}

std::size_t snapshot_messages(const History& history) {
  std::size_t count = 0;
  for (const auto& message : history)
    count += message.entry_id && message.entry_id->starts_with("runtime:runtimeInstruction:context-snapshot-") ? 1 : 0;
  return count;
}

TEST(ContextDocuments, UnchangedBlocksAddNothingAndOneChangeAddsOneVerifiedSnapshot) {
  auto context = context_with(eight_blocks("src/main.c"));
  History history = plain_history();
  std::vector<AiRuntimeHistoryEntry> reported;
  ContextInjectionTurn turn;
  turn.report_runtime_entry = [&reported](const AiRuntimeHistoryEntry& entry) { reported.push_back(entry); };

  ASSERT_TRUE(inject_context_documents(context, history, turn).ok());
  ASSERT_EQ(snapshot_messages(history), 1u);
  EXPECT_EQ(reported.size(), 1u);
  auto state = reconstruct_applied_context_state(history, "scope-1");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->applied, applied_block_digests(context->blocks));
  EXPECT_FALSE(reconstruct_applied_context_state(history, "another-scope").has_value());

  ASSERT_TRUE(inject_context_documents(context, history, turn).ok());
  EXPECT_EQ(snapshot_messages(history), 1u);
  EXPECT_EQ(reported.size(), 1u);

  context->blocks = eight_blocks("src/uart.c");
  ASSERT_TRUE(inject_context_documents(context, history, turn).ok());
  ASSERT_EQ(snapshot_messages(history), 2u);
  const auto& snapshot = history.back();
  EXPECT_NE(snapshot.content.find("\"mode\":\"snapshot\""), std::string::npos);
  EXPECT_TRUE((*snapshot.context_injection)["previousReceiptId"].is_null());
  EXPECT_EQ(reconstruct_applied_context_state(history, "scope-1")->applied, applied_block_digests(context->blocks));
}

TEST(ContextDocuments, TamperedOrMisplacedReceiptsAreIgnoredAndAFreshSnapshotFollows) {
  const auto tamper_cases = std::vector<std::function<void(AiConversationHistoryMessage&)>>{
      [](AiConversationHistoryMessage& m) { m.content += " "; },
      [](AiConversationHistoryMessage& m) { (*m.context_injection)["contentSha256"] = std::string(64, '0'); },
      [](AiConversationHistoryMessage& m) { (*m.context_injection)["contextStartUtf8"] = 1u; },
      [](AiConversationHistoryMessage& m) { (*m.context_injection)["contextLengthUtf8"] = 1u << 30; },
      [](AiConversationHistoryMessage& m) { (*m.context_injection)["version"] = 2u; },
      [](AiConversationHistoryMessage& m) { (*m.context_injection)["anchorEntryId"] = "elsewhere"; },
      [](AiConversationHistoryMessage& m) { m.context_injection = json("not a receipt"); },
  };
  for (std::size_t i = 0; i < tamper_cases.size(); ++i) {
    auto context = context_with(eight_blocks("a.c"));
    History history = plain_history();
    ASSERT_TRUE(inject_context_documents(context, history, {}).ok());
    auto& message = history.back();
    message.runtime.reset();  // the message's own receipt is the carrier
    tamper_cases[i](message);
    EXPECT_FALSE(reconstruct_applied_context_state(history, "scope-1").has_value()) << "case " << i;
  }

  // Both ends of the slice must fall on character boundaries.
  auto context = context_with(eight_blocks("é"));
  auto document = build_context_document(context->blocks, std::nullopt);
  ASSERT_TRUE(document.ok() && document->has_value());
  AiConversationHistoryMessage carrier;
  carrier.role = "user";
  carrier.entry_id = "message:x:user";
  carrier.content = "é" + (*document)->text;
  auto receipt = build_context_injection_receipt(**document, "scope-1", "message:x:user", carrier.content);
  ASSERT_TRUE(receipt.ok());
  carrier.context_injection = *receipt;
  EXPECT_TRUE(reconstruct_applied_context_state({carrier}, "scope-1").has_value());
  carrier.content = "\xC3\xA9\xC3\xA9" + (*document)->text;
  json shifted = *build_context_injection_receipt(**document, "scope-1", "message:x:user", carrier.content);
  shifted["contextStartUtf8"] = shifted["contextStartUtf8"].get<std::uint64_t>() - 3;  // inside "é"
  shifted["contextLengthUtf8"] = shifted["contextLengthUtf8"].get<std::uint64_t>() + 3;
  carrier.context_injection = shifted;
  EXPECT_FALSE(reconstruct_applied_context_state({carrier}, "scope-1").has_value());
}

TEST(ContextDocuments, DocumentBudgetAndPendingBatch) {
  ContextBlockMap blocks = eight_blocks("x");
  // {"version":1,"mode":"snapshot","blocks":{...}} around one large text: size it to the limit.
  auto probe = build_context_document(blocks, std::nullopt);
  ASSERT_TRUE(probe.ok());
  const std::size_t base = (*probe)->json.size() - 1;
  blocks["editor.currentFile"] = ContextBlockSet{std::string(kContextDocumentLimit - base, 'x')};
  auto exact = build_context_document(blocks, std::nullopt);
  ASSERT_TRUE(exact.ok()) << exact.error().message;
  EXPECT_EQ((*exact)->json.size(), kContextDocumentLimit);
  blocks["editor.currentFile"] = ContextBlockSet{std::string(kContextDocumentLimit - base + 1, 'x')};
  auto over = build_context_document(blocks, std::nullopt);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Automatic context exceeds its bounded document budget");

  auto context = context_with(eight_blocks("a.c"));
  History history = plain_history();
  AiConversationHistoryMessage request;
  request.role = "assistant";
  request.entry_id = "runtime:workspaceToolRequest:c1";
  AiRuntimeHistoryEntry::WorkspaceToolRequest entry;
  entry.tool_call_id = "c1";
  entry.tool_name = "read_file";
  request.runtime = AiRuntimeHistoryEntry(entry);
  history.push_back(request);
  auto injected = inject_context_documents(context, history, {});
  ASSERT_FALSE(injected.ok());
  EXPECT_EQ(injected.error().message, "Automatic context cannot be appended inside a pending native action batch");
}

TEST(ContextDocuments, EqualityKeepsNumberKindsApart) {
  EXPECT_TRUE(context_values_equal(json(1u), json(1u)));
  EXPECT_FALSE(context_values_equal(json(1u), json(1.0)));
  EXPECT_FALSE(context_values_equal(json(std::uint64_t{1}), json(std::int64_t{-1})));
  EXPECT_TRUE(context_values_equal(json{{"a", {1u, "x", nullptr}}}, json{{"a", {1u, "x", nullptr}}}));
  AiConversationHistoryMessage a;
  a.content = "same";
  a.context_injection = json{{"k", 1u}};
  AiConversationHistoryMessage b = a;
  b.entry_id = "id";
  const auto always = [](const AiConversationHistoryMessage&) { return true; };
  EXPECT_FALSE(has_equal_context_message({{"", a}}, {b}, always));
  b.entry_id.reset();
  EXPECT_TRUE(has_equal_context_message({{"", a}}, {b}, always));
  b.context_injection = json{{"k", 1.0}};
  EXPECT_FALSE(has_equal_context_message({{"", a}}, {b}, always));
}

TEST(ContextDocuments, PreparedUserMessageIsBuiltOncePlacedOnceAndGuarded) {
  auto context = context_with(eight_blocks("a.c"));
  context->user_message = true;
  context->user_message_id = "u7";
  context->leading_text = "LEAD";
  History history;
  ASSERT_TRUE(add_prepared_user_message(context, history, "fix it", "LEAD  ", true, "turn").ok());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].entry_id, "message:u7:user");
  EXPECT_TRUE(history[0].content.starts_with(
      "Please answer in English unless the user explicitly asks for another language.\n\nEditor context:\n"
      "Automatic context state:"));
  EXPECT_TRUE(history[0].content.ends_with("\n\nUser request:\nfix it"));
  EXPECT_TRUE(reconstruct_applied_context_state(history, "scope-1").has_value());

  ASSERT_TRUE(add_prepared_user_message(context, history, "fix it", "LEAD", true, "turn").ok());
  EXPECT_EQ(history.size(), 1u);
  // Injection finds the blocks already carried by the prepared message.
  ASSERT_TRUE(inject_context_documents(context, history, {}).ok());
  EXPECT_EQ(history.size(), 1u);

  history[0].content += " edited";
  auto conflict = add_prepared_user_message(context, history, "fix it", "", true, "turn");
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error().message, "Prepared user input conflicts with retained history");

  std::optional<AutomaticContext> bare = AutomaticContext{};
  bare->user_message = true;
  bare->leading_text = "LEAD";
  History plain;
  ASSERT_TRUE(add_prepared_user_message(bare, plain, "hi", "LEAD", false, "turn9").ok());
  EXPECT_EQ(plain[0].entry_id, "message:turn9:prepared-user");
  EXPECT_EQ(plain[0].content.find("Editor context:"), std::string::npos);
  History empty;
  ASSERT_TRUE(add_prepared_user_message(bare, empty, "", "", false, "turn9").ok());
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace mirel::agent
