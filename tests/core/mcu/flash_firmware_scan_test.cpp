#include "core/mcu/flash_firmware_scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace mirel::mcu {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> relative_paths(const FlashFirmwareScan& scan) {
  std::vector<std::string> out;
  for (const auto& candidate : scan.candidates) out.push_back(candidate.relative_path);
  return out;
}

// Whole seconds from one fixed base, so equal arguments give equal times.
void set_time(const fs::path& file, int seconds) {
  static const auto base = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::hours(24);
  fs::last_write_time(file, base + std::chrono::seconds(seconds));
}

TEST(FlashFirmwareScan, FindsFirmwareFilesAndSkipsTheRest) {
  TempDir workspace;
  TempDir outside;
  set_time(workspace.write("build/app.HEX", "x"), 5);
  set_time(workspace.write("a/one.bin", "x"), 1);
  set_time(workspace.write("B/two.bin", "x"), 1);
  workspace.write("app.bin.bak", "x");
  workspace.write("bin", "x");
  workspace.write("empty.bin", "");
  workspace.write(".git/objects/x.bin", "x");
  workspace.write(".SVN/x.bin", "x");
  workspace.write("node_modules/pkg/x.hex", "x");
  fs::path external = outside.write("ext.bin", "x");
  fs::create_symlink(external, workspace.path() / "link.bin");
  fs::create_directory_symlink(outside.path(), workspace.path() / "linked-folder");

  auto scan = scan_flash_firmware_candidates("  " + workspace.path().string() + "  ");
  ASSERT_TRUE(scan.ok()) << scan.error().message;
  EXPECT_EQ(relative_paths(*scan), (std::vector<std::string>{"build/app.HEX", "a/one.bin", "B/two.bin"}));
  EXPECT_FALSE(scan->truncated);
  const auto& hex = scan->candidates[0];
  EXPECT_EQ(hex.kind, "hex");
  EXPECT_EQ(hex.size, 1u);
  EXPECT_EQ(hex.path, (fs::canonical(workspace.path()) / "build/app.HEX").string());
  EXPECT_GT(hex.modified_at_ms, scan->candidates[1].modified_at_ms);
  EXPECT_EQ(json::encode_compact(scan->candidates[1]).substr(0, 9), "{\"path\":\"");
}

TEST(FlashFirmwareScan, KeepsTheNewest256AndStopsAtTheEntryLimit) {
  TempDir workspace;
  for (int i = 0; i < 300; ++i) set_time(workspace.write("fw/" + std::to_string(1000 + i) + ".bin", "x"), i);
  auto scan = scan_flash_firmware_candidates(workspace.path().string());
  ASSERT_TRUE(scan.ok());
  ASSERT_EQ(scan->candidates.size(), 256u);
  EXPECT_TRUE(scan->truncated);
  EXPECT_EQ(scan->candidates.front().relative_path, "fw/1299.bin");
  EXPECT_EQ(scan->candidates.back().relative_path, "fw/1044.bin");

  TempDir small;
  for (int i = 0; i < 5; ++i) small.write(std::to_string(i) + ".bin", "x");
  auto exact = scan_flash_firmware_candidates(small.path().string(), 5);
  EXPECT_EQ(exact->candidates.size(), 5u);
  EXPECT_FALSE(exact->truncated);
  auto stopped = scan_flash_firmware_candidates(small.path().string(), 4);
  EXPECT_EQ(stopped->candidates.size(), 4u);
  EXPECT_TRUE(stopped->truncated);
}

TEST(FlashFirmwareScan, WorkspaceErrors) {
  TempDir workspace;
  auto empty = scan_flash_firmware_candidates(workspace.path().string());
  EXPECT_TRUE(empty->candidates.empty());
  EXPECT_FALSE(empty->truncated);
  EXPECT_EQ(scan_flash_firmware_candidates(workspace.write("f.txt", "x").string()).error().message,
            "Mirel flash workspace path must reference a directory");
  EXPECT_EQ(scan_flash_firmware_candidates((workspace.path() / "missing").string()).error().message,
            "Unable to resolve Mirel flash workspace: No such file or directory");
}

}  // namespace
}  // namespace mirel::mcu

namespace mirel::mcu {
namespace {

TEST(FlashFirmwareScan, SizeLimitIsInclusive) {
  testing::TempDir workspace;
  std::filesystem::resize_file(workspace.write("limit.bin", ""), kMaxFlashFirmwareBytes);
  std::filesystem::resize_file(workspace.write("over.bin", ""), kMaxFlashFirmwareBytes + 1);
  auto scan = scan_flash_firmware_candidates(workspace.path().string());
  ASSERT_EQ(relative_paths(*scan), std::vector<std::string>{"limit.bin"});
}

}  // namespace
}  // namespace mirel::mcu
