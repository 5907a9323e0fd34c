#pragma once
// Fixed texts of firmware discovery and flash read-back, and the firmware file
// test. The "unifiedFlash.error.*" texts are message keys the web UI localises:
// the system error behind them is never passed on.

#include <string>
#include <string_view>

namespace mirel {

std::string firmware_target_missing_error();  // "unifiedFlash.error.target"
std::string firmware_output_error();          // "unifiedFlash.error.output"
// "Unable to inspect file: {io_error}"
std::string file_inspection_error(std::string_view io_error);
std::string read_back_write_error();  // "unifiedFlash.error.readOutputWrite"
std::string read_back_read_error();   // "unifiedFlash.error.readOutput"

// True for "axf", "elf", "hex" and "bin" in any ASCII case; the empty extension never matches.
bool is_firmware_extension(std::string_view extension);

}  // namespace mirel
