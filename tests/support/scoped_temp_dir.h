#pragma once
// A TempDir with helpers to write and read files under it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace mirel::testing {

class ScopedTempDir : public TempDir {
 public:
  // Writes `bytes` to `relative` under the folder, creating its parents.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const {
    std::filesystem::path target = path() / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
  }

  // The whole file under the folder, or "<missing>".
  std::string read(const std::filesystem::path& relative) const {
    std::ifstream in(path() / relative, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

}  // namespace mirel::testing
