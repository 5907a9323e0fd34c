#include "agent/runtime/pruned_history_marker.h"

#include <gtest/gtest.h>

namespace mirel::agent {
namespace {

const std::string kOffload =
    "[mirel_ai pruned v1: write_file.contents removed from older history (4000 chars, 80 lines, sha256 "
    "0123456789abcDEF). This is not file content and the workspace may have changed since; read the file again "
    "if exact content is needed.]";
const std::string kMiddle =
    "[mirel_ai pruned v1: 3073 middle chars of this older tool result were removed to save context; run the tool "
    "again if the omitted part is needed.]";

TEST(PrunedHistoryMarker, RecognisesBothFormsOnly) {
  EXPECT_TRUE(is_pruned_history_marker(kOffload));
  EXPECT_TRUE(is_pruned_history_marker("  " + kMiddle + " \t"));
  std::string fifteen = kOffload;
  fifteen.erase(fifteen.find("0123"), 1);
  EXPECT_FALSE(is_pruned_history_marker(fifteen));
  std::string seventeen = kOffload;
  seventeen.insert(seventeen.find("0123"), "0");
  EXPECT_FALSE(is_pruned_history_marker(seventeen));
  std::string letters = kMiddle;
  letters.replace(letters.find("3073"), 4, "30x3");
  EXPECT_FALSE(is_pruned_history_marker(letters));
  EXPECT_FALSE(is_pruned_history_marker("int main() {}"));
}

TEST(PrunedHistoryMarker, WriteGuardSkipsFencedBlocks) {
  const std::string message =
      "write_file contents must be a real file body, not a pruned history placeholder; read the current file and "
      "write its actual content";
  auto refused = contains_pruned_history_marker("write_file contents", "# Notes\n" + kOffload + "\nend\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, message);
  EXPECT_TRUE(contains_pruned_history_marker("write_file contents", "```\n" + kOffload + "\n```\n").ok());
  EXPECT_TRUE(contains_pruned_history_marker("x", "  ```text\nunclosed\n" + kMiddle + "\n").ok());
  EXPECT_FALSE(contains_pruned_history_marker("x", "```\n```\n" + kMiddle).ok());
}

}  // namespace
}  // namespace mirel::agent
