#pragma once
// Small answers that no larger family owns: the slash command list, one clipboard image and the
// web search broker test.

#include <cstdint>
#include <string>
#include <vector>

#include "core/agent_config/slash_command_selection.h"
#include "core/json/record.h"

namespace mirel::commands {

// The answer of `ai_list_slash_commands`.
struct AiSlashCommandList {
  std::vector<agent_config::AiSlashCommandSelection> commands;  // in the listing's order
};
MIREL_RECORD(AiSlashCommandList, "AiSlashCommandList",
             field(&AiSlashCommandList::commands, "commands", required));

inline constexpr std::string_view kClipboardImageName = "clipboard-image-1.png";
inline constexpr std::string_view kClipboardImageMimeType = "image/png";

// Raw pixels, not a PNG file: width × height × 4 bytes (RGBA, rows from the top) in standard
// Base64. The web UI makes the PNG that `name` and `mimeType` describe.
struct ClipboardImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string name{kClipboardImageName};
  std::string mime_type{kClipboardImageMimeType};
  std::string rgba_base64;
};
MIREL_RECORD(ClipboardImage, "ClipboardImage",
             field(&ClipboardImage::width, "width", required),
             field(&ClipboardImage::height, "height", required),
             field(&ClipboardImage::name, "name", required),
             field(&ClipboardImage::mime_type, "mimeType", required),
             field(&ClipboardImage::rgba_base64, "rgbaBase64", required));

// Every failure of the test itself is reported here with `ok` false, never as a command error.
struct WebSearchBrokerTestResult {
  bool ok = false;  // only a health check answered with 2xx
  std::string message;
};
MIREL_RECORD(WebSearchBrokerTestResult, "WebSearchBrokerTestResult",
             field(&WebSearchBrokerTestResult::ok, "ok", required),
             field(&WebSearchBrokerTestResult::message, "message", required));

}  // namespace mirel::commands
