#include "core/toolchain_paths.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel {

void add_unique_path(std::vector<std::filesystem::path>& candidates, std::filesystem::path path) {
  const std::string text = utf8_lossy(path.native());
  bool present = std::any_of(candidates.begin(), candidates.end(), [&text](const std::filesystem::path& entry) {
    return equals_ignore_ascii_case(utf8_lossy(entry.native()), text);
  });
  if (!present) candidates.push_back(std::move(path));
}

std::optional<SemanticVersion> parent_dir_version(const std::filesystem::path& path) {
  // Trailing separators do not make a component of their own.
  std::filesystem::path own = path;
  while (own.has_relative_path() && own.native().size() > 1 && own.native().back() == '/') {
    own = own.native().substr(0, own.native().size() - 1);
  }
  if (!own.has_relative_path()) return std::nullopt;  // empty or the root alone
  std::filesystem::path parent = own.parent_path();
  std::filesystem::path name = parent.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return parse_semantic_version(utf8_lossy(name.native()));
}

}  // namespace mirel
