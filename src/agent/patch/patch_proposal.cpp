#include "agent/patch/patch_proposal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "agent/patch/diff_text.h"
#include "base/utf.h"
#include "core/agent_config/models_config.h"
#include "core/text_encoding/text_decoding.h"
#include "core/workspace_files/write_registry.h"
#include "platform/system_error.h"

namespace mirel::agent {
namespace {

constexpr std::size_t kMaxExpectedChars = 12000;

// Lines split at "\n"; a "\r" before it is not part of the line; a final "\n" starts no line.
void append_prefixed_lines(std::string& out, std::string_view text, std::string_view prefix) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out += prefix;
    out += line;
    out += '\n';
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string_view patch_placeholder_for_path(std::string_view path) {
  const std::string lower = unicode_lowercase(path);
  for (std::string_view suffix : {".md", ".markdown"})
    if (lower.ends_with(suffix)) return "<!-- Mirel AI patch placeholder -->";
  for (std::string_view suffix : {".rs", ".ts", ".tsx", ".js", ".jsx", ".css", ".c", ".cpp", ".h", ".hpp"})
    if (lower.ends_with(suffix)) return "/* Mirel AI patch placeholder */";
  return "# Mirel AI patch placeholder";
}

std::optional<AiPatchProposal> build_patch_proposal(std::string_view session_id, std::string_view message_id,
                                                    std::string_view message, const AiContextPayload& context,
                                                    const Clock& clock) {
  const std::string lower = unicode_lowercase(message);
  bool asked = false;
  for (std::string_view word : {"[patch]", "patch", "diff", "fix", "change"})
    asked = asked || lower.find(word) != std::string::npos;
  if (!asked) return std::nullopt;
  if (!context.current_file || context.current_file->dirty || context.current_file->readonly) return std::nullopt;

  AiPatchProposal proposal;
  if (context.selection && !context.selection->truncated) {
    const AiSelectionContext& selection = *context.selection;
    proposal.path = selection.path;
    proposal.range_start = selection.start_offset;
    proposal.range_end = selection.end_offset;
    proposal.expected_text = selection.text;
    const std::string_view placeholder = patch_placeholder_for_path(selection.path);
    proposal.replacement_text = selection.text.ends_with('\n')
                                    ? selection.text + std::string(placeholder) + "\n"
                                    : selection.text + "\n" + std::string(placeholder) + "\n";
  } else {
    proposal.path = context.current_file->path;
    proposal.range_start = proposal.range_end = context.current_file->content_length;
    proposal.replacement_text = "\n" + std::string(patch_placeholder_for_path(proposal.path)) + "\n";
  }
  if (count_scalars(proposal.expected_text) > kMaxExpectedChars) return std::nullopt;
  proposal.id = "patch-" + std::to_string(clock.wall_ms());
  proposal.session_id = session_id;
  proposal.message_id = message_id;
  std::string diff = "--- " + proposal.path + "\n+++ " + proposal.path + "\n@@\n";
  if (!proposal.expected_text.empty()) {
    append_prefixed_lines(diff, proposal.expected_text, "- ");
    append_prefixed_lines(diff, proposal.replacement_text, "+ ");
  } else {
    diff += '+';
    for (char c : proposal.replacement_text) {
      diff += c;
      if (c == '\n') diff += '+';
    }
    diff += '\n';
  }
  proposal.diff = std::move(diff);
  return proposal;
}

std::optional<std::size_t> utf16_offset_to_byte_offset(std::string_view text, std::uint64_t offset) {
  std::uint64_t units = 0;
  std::size_t byte = 0;
  while (units < offset) {
    if (byte >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[byte]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    units += length == 4 ? 2 : 1;
    byte += length;
  }
  if (units != offset || byte > text.size()) return std::nullopt;
  return byte;
}

unsigned __int128 file_modified_ms(const struct ::stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1000 +
         static_cast<unsigned __int128>(info.st_mtim.tv_nsec / 1000000);
}

Result<ApplyAiPatchResult> apply_ai_patch(const ApplyAiPatchRequest& request) {
  if (trim_unicode_whitespace(request.session_id).empty() || trim_unicode_whitespace(request.message_id).empty())
    return fail("Patch must be associated with a session message");
  const std::filesystem::path path(request.path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return fail("Unable to inspect patch target: " + platform::last_system_error_text());
  if (!S_ISREG(info.st_mode)) return fail("Patch target is not a file");
  if (::access(path.c_str(), W_OK) != 0) return fail("Patch target is read-only");
  MIREL_TRY_ASSIGN(DecodedText decoded, read_text_file_decoded(path));
  auto start = utf16_offset_to_byte_offset(decoded.text, request.range_start);
  if (!start) return fail("Patch range start is invalid");
  auto end = utf16_offset_to_byte_offset(decoded.text, request.range_end);
  if (!end) return fail("Patch range end is invalid");
  if (*end < *start) return fail("Patch range is invalid");
  if (std::string_view(decoded.text).substr(*start, *end - *start) != request.expected_text)
    return fail("Patch no longer matches the current file contents");
  std::string updated = decoded.text.substr(0, *start) + request.replacement_text + decoded.text.substr(*end);
  // The write is atomic: when it fails, the file still holds its old text.
  Status saved = encode_text_for_save(path, updated, decoded.encoding);
  if (!saved) return fail("Unable to apply patch; original contents were restored: " + saved.error().message);
  struct stat after {};
  if (::stat(path.c_str(), &after) != 0)
    return fail("Unable to inspect patched file: " + platform::last_system_error_text());

  const std::string display = agent_config::display_path_string_lossy(path);
  AiModifiedFile modified;
  modified.path = display;
  modified.name = path_file_name(display);
  modified.status = AiModifiedFileStatus::modified;
  modified.unified_diff = unified_file_diff(display, std::nullopt, decoded.text, updated);
  DiffLineCounts counts = count_diff_line_changes(modified.unified_diff);
  modified.additions = counts.additions;
  modified.deletions = counts.deletions;
  modified.restore_contents = decoded.text;
  modified.restore_encoding = decoded.encoding;
  modified.expected_after_exists = true;
  modified.expected_after_content_sha256 = content_sha256_hex(updated);
  modified.expected_after_encoding = decoded.encoding;
  return ApplyAiPatchResult{request.proposal_id,
                            display,
                            std::move(updated),
                            decoded.encoding,
                            static_cast<std::uint64_t>(after.st_size),
                            file_modified_ms(after),
                            std::move(modified)};
}

}  // namespace mirel::agent
