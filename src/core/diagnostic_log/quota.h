#pragma once
// Keeps the diagnostic store within its quota: before a chunk is appended,
// the oldest segment files of the writer's class that are past the retention
// age or stand in the way of the byte quota or the file-count limit go.
// Runs under the class's store lock.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"

namespace mirel {

struct DiagnosticInventoryEntry {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since the Unix epoch
};

// File-count limits per class.
inline constexpr std::size_t kDiagnosticMainFileLimit = 4096;
inline constexpr std::size_t kDiagnosticTrayFileLimit = 128;

// Appends the segment files of `bucket` (absent: nothing). Folders, links and
// entries that vanish while listed are stepped over.
Status inventory_diagnostic_bucket(const std::filesystem::path& bucket,
                                   std::vector<DiagnosticInventoryEntry>& inventory);

struct DiagnosticQuotaRequest {
  std::filesystem::path root;
  std::filesystem::path target;  // the segment about to grow (may not exist yet)
  std::uint64_t incoming_bytes = 0;
  std::uint64_t byte_quota = 0;
  std::uint64_t retention_seconds = 0;
  std::uint64_t now_seconds = 0;
  bool tray_class = false;
};

// Deletes what is due and fails when there is still no room for the chunk.
Status check_diagnostic_quota(const DiagnosticQuotaRequest& request);

}  // namespace mirel
