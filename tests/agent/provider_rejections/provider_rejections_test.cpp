#include "agent/provider_rejections/provider_rejections.h"

#include <gtest/gtest.h>

#include "base/ascii.h"

namespace mirel::agent {
namespace {

// The image-format test as the completion code classifies it.
bool image_format_rejection(std::string_view text) {
  std::string lower = ascii_lowercase(text);
  auto any = [&lower](std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  };
  return any({"image_url", "image input", "image content", "image message"}) &&
         any({"unknown variant", "expected `text`", "expected text", "unsupported", "not supported",
              "does not support", "only supports text", "text only", "text-only"});
}

TEST(ProviderRejections, ExplainsTheThreePatternsInOrderAndKeepsOtherTexts) {
  const std::string image = provider_image_rejection_text(true);
  const std::string replay_en =
      "The model continuation failed because the Provider required the thinking content to be replayed, but the "
      "tool-call history was incomplete. Retry the request; if it persists, temporarily disable thinking or switch "
      "to a compatible model. Treat the tool results already shown in the conversation as authoritative.";
  const std::string replay_zh =
      "模型续跑失败：Provider 要求回传 thinking 内容，但本轮工具调用历史不完整。请重试；如果仍失败，可暂时关闭 thinking "
      "或切换兼容模型。前面的工具结果仍以界面中已记录的结果为准。";
  const std::string forced =
      "The model continuation failed because the current thinking mode does not support forced tool calling. "
      "Retry, lower the reasoning mode, or switch to a model that supports this tool-calling mode.";
  struct Case {
    std::string text;
    bool english;
    std::string expected;
  };
  const Case cases[] = {
      {"400: IMAGE_URL: UNKNOWN VARIANT", true, image},
      {"image_url is present", true, "image_url is present"},
      {"reasoning_content must be passed back", true, replay_en},
      {"reasoning_content must be passed back", false, replay_zh},
      {"reasoning_content in thinking mode", true, replay_en},
      {"reasoning_content is odd", true, "reasoning_content is odd"},
      {"Thinking mode: tool_choice does not support required", true, forced},
      {"thinking mode does not support this", true, "thinking mode does not support this"},
      // Full-width capitals are not lower-cased.
      {"ＩＭＡＧＥ_URL unsupported", true, "ＩＭＡＧＥ_URL unsupported"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(explain_provider_rejection(c.text, c.english, image_format_rejection), c.expected) << c.text;
  }
  EXPECT_EQ(provider_image_rejection_text(false),
            "当前 Provider 接口不支持 Mirel AI 发送的图片格式，因此无法分析工具生成的截图。请切换到支持图片输入的模型或 "
            "Provider 后重试，或让 Agent 改用曲线数值、文本等非图片数据继续分析。");
}

}  // namespace
}  // namespace mirel::agent
