#include "core/plugins/manifest_enums.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(ManifestEnums, UseTheirJsonStrings) {
  EXPECT_EQ(json::encode(AgentReportTrigger::agent_turn_completed), "agent-turn-completed");
  EXPECT_EQ(json::encode(ExecutableArchitecture::x86), "x86");
  EXPECT_EQ(json::encode(ExecutableArchitecture::x86_64), "x86_64");
  EXPECT_EQ(*json::decode<ExecutableArchitecture>("x86"), ExecutableArchitecture::x86);
  EXPECT_FALSE(json::decode<ExecutableArchitecture>("X86").ok());
  EXPECT_FALSE(json::decode<AgentReportTrigger>("agent_turn_completed").ok());
}

}  // namespace
}  // namespace mirel
