#include "agent/history/history_recovery_support.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "core/json/reader.h"

namespace mirel::agent {
namespace {

TEST(HistoryRecoverySupport, InstructionsAndCacheKey) {
  auto messages = historical_image_unavailable_text("k", 2);
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_EQ(messages[1].entry_id, "runtime:historyUnavailable:k:1");
  EXPECT_EQ(messages[1].role, "user");
  EXPECT_TRUE(messages[1].content.starts_with(
      "[mirel_ai historical evidence unavailable]\nThe recorded image evidence cannot be verified or loaded; "
      "no visual inspection has been performed. The recorded operation may already have executed."));
  EXPECT_EQ(recovery_cache_key("s", true, "id", "d"), sha256_hex(std::string("s\0true\0id\0d", 11)));
}

TEST(HistoryRecoverySupport, FindsRuntimeEntryInDocument) {
  auto document = *json::parse(R"({"messages":[{"runtimeHistory":[{"kind":"nonsense"},
      {"kind":"userGuidance","guidanceId":"g1","content":"hello"}]}]})");
  AiRuntimeHistoryEntry::UserGuidance guidance{"g1", "hello"};
  EXPECT_TRUE(find_runtime_entry_in_session_document(document, guidance));
  guidance.content = "other";
  EXPECT_FALSE(find_runtime_entry_in_session_document(document, guidance));
  EXPECT_FALSE(find_runtime_entry_in_session_document(json::Value::array(), guidance));
}

}  // namespace
}  // namespace mirel::agent
