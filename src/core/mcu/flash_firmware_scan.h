#pragma once
// The firmware image files (.bin, .hex) of a workspace that a board can be flashed with: a
// bounded walk that skips version-control folders and node_modules and keeps the 256 newest.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::mcu {

inline constexpr std::size_t kMaxFlashCandidates = 256;
inline constexpr std::size_t kMaxFlashScanEntries = 200'000;
inline constexpr std::uint64_t kMaxFlashFirmwareBytes = 536'870'912;

struct FlashFirmwareCandidate {
  std::string path;           // canonical
  std::string relative_path;  // below the canonical workspace, '/'-separated
  std::string kind;           // "bin" or "hex"
  std::uint64_t size = 0;
  std::uint64_t modified_at_ms = 0;  // 0 when unknown or before 1970
  friend bool operator==(const FlashFirmwareCandidate&, const FlashFirmwareCandidate&) = default;
};
MIREL_RECORD(FlashFirmwareCandidate, "FlashFirmwareCandidate",
             field(&FlashFirmwareCandidate::path, "path", required),
             field(&FlashFirmwareCandidate::relative_path, "relativePath", required),
             field(&FlashFirmwareCandidate::kind, "kind", required),
             field(&FlashFirmwareCandidate::size, "size", required),
             field(&FlashFirmwareCandidate::modified_at_ms, "modifiedAtMs", required));

struct FlashFirmwareScan {
  std::vector<FlashFirmwareCandidate> candidates;
  bool truncated = false;
};
MIREL_RECORD(FlashFirmwareScan, "FlashFirmwareScan",
             field(&FlashFirmwareScan::candidates, "candidates", required),
             field(&FlashFirmwareScan::truncated, "truncated", required));

// Newest first, then the relative path ignoring ASCII case, then byte order.
bool compare_flash_candidates(const FlashFirmwareCandidate& a, const FlashFirmwareCandidate& b);

// `entry_limit` is the walk's bound (tests lower it).
Result<FlashFirmwareScan> scan_flash_firmware_candidates(std::string_view workspace,
                                                         std::size_t entry_limit = kMaxFlashScanEntries);

}  // namespace mirel::mcu
