#include "core/mcu/flash_error_texts.h"

#include "base/ascii.h"

namespace mirel {

std::string firmware_target_missing_error() { return "unifiedFlash.error.target"; }
std::string firmware_output_error() { return "unifiedFlash.error.output"; }
std::string file_inspection_error(std::string_view io_error) {
  return "Unable to inspect file: " + std::string(io_error);
}
std::string read_back_write_error() { return "unifiedFlash.error.readOutputWrite"; }
std::string read_back_read_error() { return "unifiedFlash.error.readOutput"; }

bool is_firmware_extension(std::string_view extension) {
  std::string lower = ascii_lowercase(extension);
  return lower == "axf" || lower == "elf" || lower == "hex" || lower == "bin";
}

}  // namespace mirel
