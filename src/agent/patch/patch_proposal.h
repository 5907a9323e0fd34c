#pragma once
// Patch proposals: at the end of an agent turn whose message asks for a patch, fix, diff or
// change, a proposed edit of the user's selection (or an insertion at the end of the current
// file) that the web UI can apply; and applying such a proposal to the file on disk. Offsets
// count UTF-16 code units, as the editor measures its text.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/records/patch_requests.h"
#include "agent/records/task_context.h"
#include "base/clock.h"
#include "base/result.h"

namespace mirel::agent {

std::optional<AiPatchProposal> build_patch_proposal(std::string_view session_id, std::string_view message_id,
                                                    std::string_view message, const AiContextPayload& context,
                                                    const Clock& clock = system_clock());

// The placeholder comment line for the file's kind.
std::string_view patch_placeholder_for_path(std::string_view path);

// The byte offset of a UTF-16 offset; none inside a two-unit character or past the end.
std::optional<std::size_t> utf16_offset_to_byte_offset(std::string_view text, std::uint64_t offset);

// `ai_apply_patch`: re-reads the file, checks that the range still holds the expected text,
// splices the replacement in and writes the file back in its encoding (atomically).
Result<ApplyAiPatchResult> apply_ai_patch(const ApplyAiPatchRequest& request);

// Milliseconds since 1970 of a file's last write; 0 before 1970.
unsigned __int128 file_modified_ms(const struct ::stat& info);

}  // namespace mirel::agent
