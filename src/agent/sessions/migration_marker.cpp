#include "agent/sessions/migration_marker.h"

#include "agent/sessions/session_storage_layout.h"
#include "base/utf.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

// A marker is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxMarkerBytes = 1 << 20;

bool equal_except_completion_time(MigrationMarker a, const MigrationMarker& b) {
  a.completed_at = b.completed_at;
  return a == b;
}

}  // namespace

Result<std::optional<MigrationMarker>> read_migration_marker(const fs::path& workspace_directory) {
  auto bytes = read_store_file(workspace_directory / kV2MigrationMarkerName, kMaxMarkerBytes);
  if (!bytes.ok()) return fail("Unable to read v2 session migration marker: " + bytes.error().message);
  if (!bytes->has_value()) return std::optional<MigrationMarker>();
  auto marker = json::decode_text<MigrationMarker>(**bytes);
  if (!marker.ok()) return fail("Unable to parse v2 session migration marker: " + marker.error().message);
  const std::string name = workspace_directory.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return fail("V2 session migration marker workspace path is invalid");
  if (marker->marker_version != 1 || marker->event_log_format_version != 2 ||
      marker->compatibility_layout_version != 2 || marker->workspace_hash != name ||
      marker->workspace_hash != workspace_hash(marker->workspace_key) ||
      trim_unicode_whitespace(marker->workspace_key).empty() || trim_unicode_whitespace(marker->state).empty() ||
      !marker->complete)
    return fail("V2 session migration marker identity or completion state is invalid");
  return std::optional<MigrationMarker>(std::move(*marker));
}

Result<MigrationMarker> write_migration_marker(const fs::path& workspace_directory, const MigrationMarkerFacts& facts) {
  MigrationMarker marker;
  marker.workspace_key = facts.workspace_key;
  marker.workspace_hash = facts.workspace_hash;
  marker.state = facts.state;
  marker.complete = true;
  marker.source_revision = facts.source_revision;
  marker.source_digest = facts.source_digest;
  marker.materialized_digest = facts.materialized_digest;
  marker.workspace_state_digest = facts.workspace_state_digest;
  marker.workspace_last_seq = facts.workspace_last_seq;
  marker.session_count = facts.session_count;
  marker.run_count = facts.run_count;
  marker.completed_at = facts.completed_at;

  auto stored = read_migration_marker(workspace_directory);
  if (stored.ok() && stored->has_value() && equal_except_completion_time(**stored, marker)) return **stored;

  std::string text = json::encode_pretty(marker);
  text.push_back('\n');
  MIREL_TRY(write_v2_file_atomically(workspace_directory / kV2MigrationMarkerName, text, "v2 session migration marker"));
  return marker;
}

}  // namespace mirel::agent
