#pragma once
// The user turn of a request: the answer-language line, the editor context and
// the user's text, with the turn's images in each API kind's content form.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "agent/records/images.h"

namespace mirel::provider {

// English, or Simplified Chinese when `english` is clear.
std::string_view answer_language_line(bool english);

// The line, then "Editor context:" with the trimmed context when it is not
// blank, then "User request:" and the untrimmed user text.
std::string user_turn_text(bool english, std::string_view editor_context, std::string_view user_text);

// Without images the text as a string; with images a text part (only when
// the text is not blank) followed by one part per image.
mirel::json::Value chat_user_content(std::string_view text, std::span<const agent::AiImageAttachment> images);
mirel::json::Value responses_user_content(std::string_view text, std::span<const agent::AiImageAttachment> images);
mirel::json::Value anthropic_user_content_blocks(std::string_view text, std::span<const agent::AiImageAttachment> images);

// A base64 image block, or nothing unless the data URL is "data:…;base64,"
// with a non-blank payload.
std::optional<mirel::json::Value> anthropic_image_block(const agent::AiImageAttachment& image);

}  // namespace mirel::provider
