#include "agent/sessions/approval_resolutions.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

using testing::J;

json::Value resolution(const char* decision, std::uint64_t at, const char* source = "m") {
  json::Value entry = {{"toolCallId", "c"}, {"decision", decision}, {"decidedAt", at}};
  if (source != nullptr) entry["sourceMessageId"] = source;
  return entry;
}

TEST(ApprovalResolutions, ListReadsAllOrNothing) {
  auto read = read_approval_resolution_list(J(R"([{"sourceMessageId":"m","toolCallId":"c","actionDigest":"d",
      "replyMessageId":"r","decision":"clarify","source":"s","decidedAt":5},["m","c","d","r","approve","s",6]])"));
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].decision, ApprovalDecision::approve);
  EXPECT_FALSE(read_approval_resolution_list(J(R"([["m","c","d","r","approve","s",-1]])")).ok());
  auto missing = read_approval_resolution_list(J(R"([{"toolCallId":"c","actionDigest":"d","replyMessageId":"r",
      "decision":"approve","source":"s","decidedAt":1}])"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("sourceMessageId"), std::string::npos);
}

TEST(ApprovalResolutions, FinalDecisionsAreNeverDisplaced) {
  struct Case {
    json::Value kept;
    json::Value incoming;
    json::Value result;
  };
  const std::vector<Case> cases = {
      {resolution("clarify", 100), resolution("approve", 50), resolution("approve", 50)},
      {resolution("approve", 100), resolution("reject", 200), resolution("approve", 100)},
      {resolution("approve", 100), resolution("reject", 50), resolution("reject", 50)},
      {resolution("clarify", 100), resolution("clarify", 150), resolution("clarify", 150)},
      {resolution("approve", 100), resolution("clarify", 10), resolution("approve", 100)},
      {resolution("approve", 100, nullptr), resolution("reject", 5, nullptr), resolution("reject", 5, nullptr)},
  };
  for (const Case& c : cases) {
    json::Value target = {{"approvalResolutions", json::Value::array({c.kept})}};
    merge_approval_resolutions(target, {{"approvalResolutions", json::Value::array({c.incoming})}});
    EXPECT_EQ(target["approvalResolutions"], json::Value::array({c.result})) << c.kept << c.incoming;
  }
  json::Value target = json::Value::object();
  merge_approval_resolutions(target, {{"approvalResolutions", J(R"([{"toolCallId":7},{"toolCallId":"x","sourceMessageId":"a"},
                                                                     {"toolCallId":"x","sourceMessageId":"b"}])")}});
  EXPECT_EQ(target["approvalResolutions"].size(), 2u) << "a numeric call id is skipped; other sources are apart";
  json::Value untouched = json::Value::object();
  merge_approval_resolutions(untouched, json::Value::object());
  EXPECT_FALSE(untouched.contains("approvalResolutions"));
}

}  // namespace
}  // namespace mirel::agent
