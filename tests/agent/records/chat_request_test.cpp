#include "agent/records/chat_request.h"

#include <gtest/gtest.h>

#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

constexpr const char* kConfig = R"({"mode":"user_key"})";

std::string request_with(std::string_view members) {
  return std::string(R"({"sessionId":"s","message":"m","config":)") + kConfig + R"(,"context":{})" +
         (members.empty() ? "" : ",") + std::string(members) + "}";
}

TEST(ChatRequestRecord, ReadsByTheTable) {
  const struct {
    std::string input;
    const char* outcome;
  } cases[] = {
      {request_with(""), "ok"},
      {R"({"message":"m","config":{"mode":"x"},"context":{}})", "missing field `sessionId`"},
      {R"({"SessionId":"s","message":"m","config":{"mode":"x"},"context":{}})", "missing field `sessionId`"},
      {R"({"sessionId":"s","context":{}})", "missing field `message`"},
      {request_with(R"("images":null)"), "invalid type: null, expected a sequence"},
      {request_with(R"("persistedInputTokenStats":null,"generateAgentReports":null)"), "ok"},
      {request_with(R"("generateAgentReports":"yes")"), "invalid type: string \"yes\", expected a boolean"},
      {R"({"sessionId":"s","message":"m","config":null,"context":{}})", "invalid type: null, expected struct AiProviderConfig"},
      // Several wrong values: the one whose key sorts first is reported.
      {R"({"sessionId":1,"message":"m","config":null,"context":{}})", "invalid type: null, expected struct AiProviderConfig"},
      {request_with(R"("mode":"PLAN","locale":"en-GB","extra":[1,{"a":null}])"), "ok"},
      {R"(["s",null,null,"m"])", "invalid length 7, expected struct AiChatRequest with 12 elements"},
      {R"(["s",null,null,"m",[],[],null,null,null])", "invalid length 9, expected struct AiChatRequest with 12 elements"},
      {R"(["s",null,null])", "invalid length 3, expected struct AiChatRequest with 12 elements"},
      {std::string(R"(["s",null,null,"m",[],[],null,null,null,)") + kConfig + R"(,{},null,1])",
       "invalid length 13, expected fewer elements in array"},
      {R"("request")", "invalid type: string \"request\", expected struct AiChatRequest"},
      {R"(12)", "invalid type: integer `12`, expected struct AiChatRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::read_outcome<AiChatRequest>(c.input), c.outcome) << c.input;

  auto minimal = testing::read_ok<AiChatRequest>(request_with(""));
  EXPECT_TRUE(minimal.images.empty());
  EXPECT_TRUE(minimal.history.empty());
  EXPECT_FALSE(minimal.message_id.has_value());
  EXPECT_FALSE(minimal.generate_agent_reports.has_value());
  EXPECT_EQ(minimal.config.mode, "user_key");

  auto positional = testing::read_ok<AiChatRequest>(std::string(R"(["s",null,null,"m",[],[],null,null,null,)") +
                                                    kConfig + R"(,{},null])");
  EXPECT_EQ(positional.session_id, "s");
  EXPECT_EQ(positional.message, "m");
  EXPECT_EQ(positional.config.mode, "user_key");
}

TEST(ChatRequestRecord, ContextReadsByTheTable) {
  const ReadCase cases[] = {
      {R"({})", "ok"},
      {R"({"currentFile":null,"selection":null,"openTabs":[],"searchResults":[]})", "ok"},
      {R"({"openTabs":null})", "invalid type: null, expected a sequence"},
      {R"({"taskKind":"code_review"})", "ok"},
      {R"({"taskKind":"Code_review"})", "unknown variant `Code_review`, expected `general` or `code_review`"},
      {R"({"editorContextStatus":"maybe","unknown":{"x":1}})", "ok"},
      {R"({"currentFile":5})", "invalid type: integer `5`, expected struct AiFileContext"},
      {R"({"approvalReply":"x"})", "invalid type: string \"x\", expected struct ApprovalReply"},
      {R"({"openTabs":[null]})", "invalid type: null, expected struct AiOpenTabContext"},
      {R"({"externalFileApprovals":["/etc/hosts",3]})", "invalid type: integer `3`, expected a string"},
      {R"({"reviewScope":{"scopeId":"r","source":"git","workspacePath":"w"}})",
       "unknown variant `git`, expected `git_changes` or `files`"},
      {R"([null,null,null,null,null,null,null,null,[],[],[],[],[],[],null,null,null,null,null])", "ok"},
      {R"([null,null,null,null,null,null,null,null])", "invalid length 14, expected struct AiContextPayload with 19 elements"},
      {R"([null])", "invalid length 2, expected struct AiContextPayload with 19 elements"},
      {R"([null,null,null,null,null])", "invalid length 5, expected struct AiContextPayload with 19 elements"},
      {R"([null,null,null,null,null,null,null,null,[],[],[],[],[],[],null,null])",
       "invalid length 16, expected struct AiContextPayload with 19 elements"},
      {R"([null,null,null,null,null,null,null,null,[],[],[],[],[],[],null,null,null,null,null,null])",
       "invalid length 20, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiContextPayload>(cases);
  EXPECT_EQ(testing::read_ok<AiContextPayload>("{}"),
            testing::read_ok<AiContextPayload>(
                R"([null,null,null,null,null,null,null,null,[],[],[],[],[],[],null,null,null,null,null])"));

  auto scope = testing::read_ok<AiContextPayload>(
      R"({"taskKind":"code_review","reviewScope":{"scopeId":"r","source":"files","workspacePath":"w","snapshot":"s",)"
      R"("batchIndex":0,"batchCount":1,"totalFiles":2,"selectedFiles":["b","a"],"batchFiles":["b"],"reviewedFiles":[],)"
      R"("partialFiles":[],"omittedFiles":[],"omittedCount":0,"nextBatchAvailable":false,"limited":false}})");
  ASSERT_TRUE(scope.review_scope.has_value());
  EXPECT_EQ(json::encode_compact(*scope.review_scope),
            R"({"scopeId":"r","source":"files","workspacePath":"w","repositoryPath":null,"baseHead":null,"snapshot":"s",)"
            R"("batchIndex":0,"batchCount":1,"totalFiles":2,"selectedFiles":["b","a"],"batchFiles":["b"],"reviewedFiles":[],)"
            R"("partialFiles":[],"omittedFiles":[],"omittedCount":0,"nextBatchAvailable":false,"limited":false})");
}

TEST(ChatRequestRecord, Continuations) {
  const ReadCase user_choice[] = {
      {R"({"request":null,"result":null})", "invalid type: null, expected struct UserChoiceRequest"},
      {R"({"request":["c","q",[],"a","manual_decision",1]})", "missing field `result`"},
      {R"({})", "missing field `request`"},
      {R"([])", "invalid length 0, expected struct AiPendingUserChoiceContinuation with 2 elements"},
      {R"([["c","q",[],"a","manual_decision",1]])",
       "invalid length 1, expected struct AiPendingUserChoiceContinuation with 2 elements"},
      {R"([["c","q",[],"a","manual_decision",1],["c","a",null,"user",2]])", "ok"},
      {R"([["c","q",[],"a","manual_decision",1],["c","a",null,"user",2],3])",
       "invalid length 3, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiPendingUserChoiceContinuation>(user_choice);
  const ReadCase approved[] = {
      {R"({"calls":[]})", "ok"},
      {R"({"calls":[{"id":"c","name":"write","arguments":{"path":"a"}}]})", "ok"},
      {R"({"calls":null})", "invalid type: null, expected a sequence"},
      {R"({"calls":[],"sourceMessageIds":null})", "invalid type: null, expected a sequence"},
      {R"({"sourceMessageIds":[]})", "missing field `calls`"},
      {R"([])", "invalid length 0, expected struct AiPendingApprovedWorkspaceToolContinuation with 6 elements"},
      {R"([[]])", "invalid length 2, expected struct AiPendingApprovedWorkspaceToolContinuation with 6 elements"},
      {R"([[],[],null,null])", "invalid length 4, expected struct AiPendingApprovedWorkspaceToolContinuation with 6 elements"},
      {R"([[],[],null,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiPendingApprovedWorkspaceToolContinuation>(approved);
  EXPECT_EQ(testing::read_ok<AiPendingApprovedWorkspaceToolContinuation>(R"([[],["m"],null,null,null,null])"),
            testing::read_ok<AiPendingApprovedWorkspaceToolContinuation>(R"({"calls":[],"sourceMessageIds":["m"]})"));
}

TEST(ChatRequestRecord, ProviderConfiguration) {
  const ReadCase cases[] = {
      {R"({"mode":""})", "ok"},
      {R"({})", "missing field `mode`"},
      {R"({"mode":"local","subagentConfig":{}})", "missing field `mode`"},
      {R"({"mode":"local","subagentConfig":null,"webSearchBroker":null,"reasoningEffort":"galactic","fileAccessMode":"x"})", "ok"},
      {R"({"mode":"local","providers":null})", "invalid type: null, expected a sequence"},
      {R"({"mode":"local","providers":[{"id":"p","managed":true,"models":[{"id":"m","maxOutputTokens":8}]}]})", "ok"},
      {R"({"mode":"local","providers":[{"id":1}]})", "invalid type: integer `1`, expected a string"},
      {R"({"mode":"local","providers":[{"models":[{"maxOutputTokens":-1}]}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"mode":"local","providers":[7]})", "invalid type: integer `7`, expected struct AiConfiguredProviderConfig"},
      {R"({"mode":"local","webSearchBroker":7})", "invalid type: integer `7`, expected struct AiWebSearchBrokerConfig"},
      {R"({"mode":"local","webSearchBroker":{"enabled":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"mode":"local","webSearchBroker":{}})", "ok"},
      {R"({"mode":"local","webSearchBroker":[true,"http://x",null,null,null,null,null]})",
       "invalid length 7, expected struct AiWebSearchBrokerConfig with 8 elements"},
      {R"(["local",null,null,null,null,null,null,null,null,null])", "ok"},
      {R"(["local",null,null,null,null,null,null,null,null])",
       "invalid length 9, expected struct AiProviderConfig with 11 elements"},
      {R"(["local",null,null,null,null,null,null,null,null,null,[],1])", "invalid length 12, expected fewer elements in array"},
      {R"(null)", "invalid type: null, expected struct AiProviderConfig"},
  };
  testing::expect_outcomes<AiProviderConfig>(cases);

  auto nested = testing::read_ok<AiProviderConfig>(
      R"({"mode":"account","subagentConfig":{"mode":"local","model":"m","subagentConfig":{"mode":"user_key","apiKey":" k "}}})");
  ASSERT_TRUE(nested.subagent_config && nested.subagent_config->config);
  const AiProviderConfig& inner = *nested.subagent_config->config->subagent_config->config;
  EXPECT_EQ(inner.mode, "user_key");
  EXPECT_EQ(inner.api_key, " k ");  // taken exactly as received

  // Nesting is bounded: a configuration nested beyond the limit is refused, not recursed into.
  mirel::json::Value deep = {{"mode", "local"}};
  for (int i = 0; i < 200; ++i) deep = {{"mode", "local"}, {"subagentConfig", std::move(deep)}};
  EXPECT_EQ(testing::read_outcome<AiProviderConfig>(deep.dump()), "recursion limit exceeded");
  mirel::json::Value shallow = {{"mode", "local"}};
  for (int i = 0; i < 20; ++i) shallow = {{"mode", "local"}, {"subagentConfig", std::move(shallow)}};
  EXPECT_EQ(testing::read_outcome<AiProviderConfig>(shallow.dump()), "ok");
}

}  // namespace
}  // namespace mirel::agent
