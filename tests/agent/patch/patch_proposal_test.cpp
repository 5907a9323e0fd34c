#include "agent/patch/patch_proposal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/patch/diff_text.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace mirel::agent {
namespace {

namespace fs = std::filesystem;

AiContextPayload current_file(std::string path, std::size_t length, bool dirty = false, bool readonly = false) {
  AiContextPayload context;
  AiFileContext file;
  file.path = std::move(path);
  file.content_length = length;
  file.dirty = dirty;
  file.readonly = readonly;
  context.current_file = file;
  return context;
}

TEST(PatchProposal, WordsAndEditorContextDecide) {
  ManualClock clock(1234);
  AiContextPayload plain = current_file("notes.MD", 10);
  struct Case {
    const char* message;
    bool proposed;
  } words[] = {{"Please FIX the loop", true}, {"hello", false}, {"prefix", true}, {"show the DIFF", true},
               {"[patch] it", true}};
  for (const Case& c : words)
    EXPECT_EQ(build_patch_proposal("s", "m", c.message, plain, clock).has_value(), c.proposed) << c.message;
  EXPECT_FALSE(build_patch_proposal("s", "m", "fix", AiContextPayload{}, clock));
  EXPECT_FALSE(build_patch_proposal("s", "m", "fix", current_file("a.c", 1, true), clock));
  EXPECT_FALSE(build_patch_proposal("s", "m", "fix", current_file("a.c", 1, false, true), clock));

  auto append = build_patch_proposal("s", "m", "fix", plain, clock);
  ASSERT_TRUE(append);
  EXPECT_EQ(append->id, "patch-1234");
  EXPECT_EQ(append->range_start, 10u);
  EXPECT_EQ(append->range_end, 10u);
  EXPECT_EQ(append->replacement_text, "\n<!-- Mirel AI patch placeholder -->\n");
  EXPECT_EQ(append->diff, "--- notes.MD\n+++ notes.MD\n@@\n+\n+<!-- Mirel AI patch placeholder -->\n+\n");

  AiContextPayload selected = current_file("main.c", 40);
  AiSelectionContext selection;
  selection.path = "main.c";
  selection.text = "int a;\n";
  selection.start_offset = 4;
  selection.end_offset = 11;
  selected.selection = selection;
  auto edit = build_patch_proposal("s", "m", "change", selected, clock);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->replacement_text, "int a;\n/* Mirel AI patch placeholder */\n");
  EXPECT_EQ(edit->diff, "--- main.c\n+++ main.c\n@@\n- int a;\n+ int a;\n+ /* Mirel AI patch placeholder */\n");
  EXPECT_EQ(edit->expected_text, "int a;\n");

  selection.text = std::string(12000, 'x');
  selected.selection = selection;
  EXPECT_TRUE(build_patch_proposal("s", "m", "fix", selected, clock));
  selection.text += "x";
  selected.selection = selection;
  EXPECT_FALSE(build_patch_proposal("s", "m", "fix", selected, clock));

  EXPECT_EQ(patch_placeholder_for_path("build.py"), "# Mirel AI patch placeholder");
  EXPECT_EQ(patch_placeholder_for_path("x"), "# Mirel AI patch placeholder");
  EXPECT_EQ(patch_placeholder_for_path(".c"), "/* Mirel AI patch placeholder */");
  EXPECT_EQ(patch_placeholder_for_path("/w/MAIN.CPP"), "/* Mirel AI patch placeholder */");
}

TEST(PatchProposal, Utf16OffsetsMapToBytes) {
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // a😀b
  struct Case {
    std::uint64_t offset;
    std::optional<std::size_t> byte;
  } cases[] = {{0, 0}, {1, 1}, {2, std::nullopt}, {3, 5}, {4, 6}, {5, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(utf16_offset_to_byte_offset(text, c.offset), c.byte) << c.offset;
}

ApplyAiPatchRequest request_for(const fs::path& path, std::uint64_t start, std::uint64_t end, std::string expected,
                                std::string replacement) {
  return ApplyAiPatchRequest{"p1", "s", "m", path.string(), start, end, std::move(expected), std::move(replacement)};
}

TEST(ApplyAiPatch, SplicesByUtf16OffsetsInTheFilesEncoding) {
  testing::TempDir temp;
  const fs::path bom = temp.path() / "bom.txt";
  std::ofstream(bom, std::ios::binary) << "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80" "b\r\n";
  auto applied = apply_ai_patch(request_for(bom, 3, 4, "b", "c"));
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  EXPECT_EQ(testing::read_whole_file(bom), "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80" "c\r\n");
  EXPECT_EQ(applied->contents, "a\xF0\x9F\x98\x80" "c\r\n");
  EXPECT_EQ(applied->encoding, "utf-8-bom");
  EXPECT_EQ(applied->size, 11u);
  const AiModifiedFile& record = applied->modified_file;
  EXPECT_EQ(record.name, "bom.txt");
  EXPECT_EQ(record.restore_contents, "a\xF0\x9F\x98\x80" "b\r\n");
  EXPECT_EQ(record.expected_after_content_sha256, content_sha256_hex(applied->contents));
  EXPECT_EQ(record.additions, 1u);
  EXPECT_EQ(record.deletions, 1u);

  const fs::path gbk = temp.path() / "gbk.txt";
  std::ofstream(gbk, std::ios::binary) << "\xD6\xD0\n";
  auto appended = apply_ai_patch(request_for(gbk, 2, 2, "", "\xE6\x96\x87\n"));
  ASSERT_TRUE(appended.ok());
  EXPECT_EQ(testing::read_whole_file(gbk), "\xD6\xD0\n\xCE\xC4\n");

  struct Case {
    ApplyAiPatchRequest request;
    std::string error;
  } cases[] = {
      {{"p", " ", "m", gbk.string(), 0, 0, "", ""}, "Patch must be associated with a session message"},
      {request_for(temp.path() / "none", 0, 0, "", ""), "Unable to inspect patch target: No such file or directory (os error 2)"},
      {request_for(temp.path(), 0, 0, "", ""), "Patch target is not a file"},
      {request_for(bom, 2, 9, "", ""), "Patch range start is invalid"},
      {request_for(bom, 0, 9, "", ""), "Patch range end is invalid"},
      {request_for(bom, 4, 1, "", ""), "Patch range is invalid"},
      {request_for(bom, 3, 4, "b", "x"), "Patch no longer matches the current file contents"},
      {request_for(gbk, 0, 0, "", "\xF0\x9F\x98\x80"),
       "Unable to apply patch; original contents were restored: Contents cannot be encoded as GBK without replacement characters"},
  };
  for (const Case& c : cases) {
    auto outcome = apply_ai_patch(c.request);
    ASSERT_FALSE(outcome.ok()) << c.error;
    EXPECT_EQ(outcome.error().message, c.error);
  }
  EXPECT_EQ(testing::read_whole_file(gbk), "\xD6\xD0\n\xCE\xC4\n");
}

}  // namespace
}  // namespace mirel::agent
