#include "agent/image_tasks/host_helpers.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "agent/image_tasks/image_task_files.h"
#include "base/utf.h"
#include "core/json/record.h"

namespace mirel::image_tasks {
namespace {

bool has_exited(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  // A pidfd turns readable once its process has exited.
  return ::poll(&entry, 1, 0) != 0;
}

}  // namespace

std::optional<platform::UniqueFd> is_same_program_process(std::uint32_t process_id) {
  if (process_id == 0 || process_id > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  platform::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0)));
  if (!pidfd) return std::nullopt;
  // An executable replaced or removed on disk no longer resolves, and no longer counts.
  auto theirs = canonical_path("/proc/" + std::to_string(process_id) + "/exe");
  if (!theirs) return std::nullopt;
  auto ours = canonical_path("/proc/self/exe");
  if (!ours || utf8_lossy(theirs->native()) != utf8_lossy(ours->native())) return std::nullopt;
  // The pidfd was taken before the look-up, so a process still running named the same program.
  if (has_exited(pidfd.get())) return std::nullopt;
  return pidfd;
}

bool slash_command_contributes_prompt(const agent_config::AiSlashCommandSelection& selection) {
  if (selection.domain != agent_config::AiSlashCommandDomain::internal) return true;
  for (std::string_view id : {"internal:web-search", "internal:mirel-knowledge", "internal:compact"}) {
    if (selection.id == id) return false;
  }
  for (std::string_view name : {"web-search", "mirel-knowledge", "compact"}) {
    if (selection.name == name) return false;
  }
  return true;
}

bool is_valid_content_asset(const agent::ContentAssetMetadata& asset) {
  const std::string_view id = asset.content_id;
  if (id.size() != 72 || !id.starts_with("content-")) return false;
  for (char c : id.substr(8)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return asset.format == "mirel-ai-report-content-native" && asset.version == 1 && asset.blocks.size() <= 24 &&
         count_scalars(asset.title) <= 160;
}

std::optional<agent::ContentAssetMetadata> read_announced_content_asset(const json::Value& value) {
  auto asset = json::decode<agent::ContentAssetMetadata>(value);
  if (!asset || !is_valid_content_asset(*asset)) return std::nullopt;
  return std::move(*asset);
}

}  // namespace mirel::image_tasks
