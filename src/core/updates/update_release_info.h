#pragma once
// A downloaded and staged program update, as the web UI is told about it.

#include <string>

#include "core/json/record.h"

namespace mirel {

struct UpdateReleaseInfo {
  std::string version;          // of the staged update
  std::string current_version;  // of the running program
  std::string notes;            // release notes; may be empty, the key is still written
  friend bool operator==(const UpdateReleaseInfo&, const UpdateReleaseInfo&) = default;
};
MIREL_RECORD(UpdateReleaseInfo, "UpdateReleaseInfo",
             field(&UpdateReleaseInfo::version, "version", required),
             field(&UpdateReleaseInfo::current_version, "currentVersion", required),
             field(&UpdateReleaseInfo::notes, "notes", required));

}  // namespace mirel
