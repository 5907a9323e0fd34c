#pragma once
// Recognising the Reze build tool's output file among the entries of a build folder.

#include <filesystem>
#include <string_view>

namespace mirel {

// True when `entry` is a file with an output extension (axf, hex, bin, elf, lib;
// any ASCII case) that is the target's output: its whole name equals the output
// name's last component when that carries an output extension, else its stem does.
bool is_reze_build_output(const std::filesystem::path& output_name, const std::filesystem::path& entry);

}  // namespace mirel
