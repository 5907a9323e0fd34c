#include "agent/provider_rejections/provider_rejections.h"

#include "base/ascii.h"

namespace mirel::agent {
namespace {

struct Explanation {
  std::string_view english;
  std::string_view chinese;
};

constexpr Explanation kImageFormat{
    "The current Provider endpoint does not accept the image format sent by Mirel AI, so the tool-generated "
    "screenshot cannot be analyzed. Switch to an image-capable model or Provider, or ask the Agent to continue "
    "with curve values, text, or other non-image data.",
    "当前 Provider 接口不支持 Mirel AI 发送的图片格式，因此无法分析工具生成的截图。请切换到支持图片输入的模型或 "
    "Provider 后重试，或让 Agent 改用曲线数值、文本等非图片数据继续分析。"};

constexpr Explanation kThinkingReplay{
    "The model continuation failed because the Provider required the thinking content to be replayed, but the "
    "tool-call history was incomplete. Retry the request; if it persists, temporarily disable thinking or switch "
    "to a compatible model. Treat the tool results already shown in the conversation as authoritative.",
    "模型续跑失败：Provider 要求回传 thinking 内容，但本轮工具调用历史不完整。请重试；如果仍失败，可暂时关闭 thinking "
    "或切换兼容模型。前面的工具结果仍以界面中已记录的结果为准。"};

constexpr Explanation kForcedToolCall{
    "The model continuation failed because the current thinking mode does not support forced tool calling. "
    "Retry, lower the reasoning mode, or switch to a model that supports this tool-calling mode.",
    "模型续跑失败：当前 thinking 模式不支持强制工具调用。请重试，或降低推理模式/切换支持该工具调用方式的模型。"};

std::string pick(const Explanation& explanation, bool english) {
  return std::string(english ? explanation.english : explanation.chinese);
}

}  // namespace

std::string provider_image_rejection_text(bool english) { return pick(kImageFormat, english); }

std::string explain_provider_rejection(std::string_view error_text, bool english,
                                       const ImageFormatRejectionTest& is_image_format_rejection) {
  if (is_image_format_rejection && is_image_format_rejection(error_text)) return pick(kImageFormat, english);
  std::string lower = ascii_lowercase(error_text);
  auto has = [&lower](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (has("reasoning_content") && (has("must be passed back") || has("must be provided") || has("thinking mode"))) {
    return pick(kThinkingReplay, english);
  }
  if (has("thinking mode") && has("tool_choice") && has("not support")) return pick(kForcedToolCall, english);
  return std::string(error_text);
}

}  // namespace mirel::agent
