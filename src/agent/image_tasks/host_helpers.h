#pragma once
// Three small checks other parts of the program call: whether a process runs
// this very program (the second launch's foreground hand-off), which selected
// slash commands add their prompt to a message, and the content asset that a
// tool result announces.

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "agent/records/content_asset_metadata.h"
#include "core/agent_config/slash_command_selection.h"
#include "core/json/value.h"
#include "platform/unique_fd.h"

namespace mirel::image_tasks {

// A pidfd of `process_id` when its executable resolves (realpath) to the same path as this
// process's, byte for byte, and it was still running after the check; none otherwise (no
// descriptor is left open). The caller closes the descriptor. Our own id gives one too.
std::optional<platform::UniqueFd> is_same_program_process(std::uint32_t process_id);

// Skills always do; of the built-in commands, web search, knowledge search and compact do not.
bool slash_command_contributes_prompt(const agent_config::AiSlashCommandSelection& selection);

// The record when `value` reads as one and is a valid content asset; none otherwise.
std::optional<agent::ContentAssetMetadata> read_announced_content_asset(const json::Value& value);
// "content-" and 64 lower-case hex digits, the native format, version 1, at most 24 blocks and a
// title of at most 160 characters.
bool is_valid_content_asset(const agent::ContentAssetMetadata& asset);

}  // namespace mirel::image_tasks
