#include "core/mcu/flash_error_texts.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(FirmwareExtensions, CompareWholeAndIgnoreAsciiCase) {
  for (const char* yes : {"axf", "ELF", "Hex", "bIN"}) EXPECT_TRUE(is_firmware_extension(yes)) << yes;
  for (const char* no : {"", "hexx", "he", "map", "bin.bak", "\xC3\xA4xf"}) EXPECT_FALSE(is_firmware_extension(no)) << no;
}

}  // namespace
}  // namespace mirel
