#include "core/mcu/reze_build_output.h"

#include "base/ascii.h"
#include "base/utf.h"

namespace mirel {
namespace {

bool is_output_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension = ascii_lowercase(extension.substr(1));
  return extension == "axf" || extension == "hex" || extension == "bin" || extension == "elf" || extension == "lib";
}

}  // namespace

bool is_reze_build_output(const std::filesystem::path& output_name, const std::filesystem::path& entry) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(entry, error) || !is_output_extension(entry)) return false;
  std::filesystem::path name = output_name.filename();
  if (name.empty() || !is_valid_utf8(name.native())) name = output_name;
  if (is_output_extension(name)) return entry.filename() == name;
  return entry.stem() == name;
}

}  // namespace mirel
