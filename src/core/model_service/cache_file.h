#pragma once
// The cache files of the model catalog and the pricing catalog: bounded reads
// that refuse links, folders and oversized files, and saves through the
// platform's atomic replacement (private mode, links refused).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mirel::model_service {

struct CacheFileRead {
  enum class Kind {
    missing,          // no such file
    ok,               // `bytes` holds the content
    metadata_failed,  // inspecting the entry failed: `system_text`
    invalid_file,     // a link, a folder, or larger than the limit by its size
    read_failed,      // opening or reading failed: `system_text`
    too_large,        // more bytes than the limit were read
  };
  Kind kind = Kind::missing;
  std::string bytes;
  std::string system_text;
};

enum class CacheLinkCheck {
  // Follow links first: an entry that does not resolve is missing.
  resolve_first,
  // Inspect the entry itself only.
  entry_only,
};

CacheFileRead read_cache_file(const std::filesystem::path& path, std::uint64_t max_bytes, CacheLinkCheck check);

// The messages of one cache's save.
struct CacheSaveTexts {
  std::string no_parent;        // the path has no parent folder
  std::string create_prefix;    // creating the folder failed: prefix + system text
  std::string symbolic_link;    // the folder or the file is a link
  std::string rename_prefix;    // renaming failed: prefix + system text
  bool write_names_temp = false;  // a failed write adds " at path " and the quoted temporary path
};

Status save_cache_file(const std::filesystem::path& path, std::string_view bytes, const CacheSaveTexts& texts);

}  // namespace mirel::model_service
