// The ignore-file matcher and the walk, checked against real `git check-ignore` on the same trees.

#include "agent/tools/gitignore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "agent/tools/git_check_ignore.h"
#include "agent/tools/ignore_walk.h"
#include "agent/tools/tool_workspace.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::ToolWorkspace;

struct Tree {
  std::vector<std::pair<std::string, std::string>> files;  // path, content
};

// Every path below the root except .git, "/"-separated and relative.
std::vector<std::string> all_paths(const fs::path& root) {
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    paths.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::set<std::string> walked(const fs::path& root) {
  std::set<std::string> paths;
  IgnoreWalk walk(root, [](const fs::path& path, bool) { return path.filename() == ".git"; });
  while (auto entry = walk.next()) {
    if (entry->path != root) paths.insert(fs::relative(entry->path, root).generic_string());
  }
  return paths;
}

void expect_walk_agrees_with_git(const Tree& tree, const std::string& exclude = "") {
  ToolWorkspace ws;
  fs::path root = ws.root();
  ASSERT_TRUE(testing::git_init(root));
  for (const auto& [path, content] : tree.files) ws.write(path, content);
  if (!exclude.empty()) ws.write(".git/info/exclude", exclude);
  std::vector<std::string> paths = all_paths(root);
  std::set<std::string> ignored = testing::git_ignored_paths(root, paths);
  std::set<std::string> expected;
  for (const auto& path : paths) {
    if (!ignored.contains(path)) expected.insert(path);
  }
  EXPECT_EQ(walked(root), expected);
}

TEST(GitignoreMatcher, AgreesWithGitOnNestedRules) {
  expect_walk_agrees_with_git(
      {{{".gitignore",
         "# comment\n"
         "*.log\n"
         "!keep.log\n"
         "/build/\n"
         "docs/**/draft.md\n"
         "tmp\n"
         "**/cache/\n"
         "a/**\n"
         "!a/visible.txt\n"
         "name[0-9].txt\n"
         "\\#hash\n"
         "trail \n"
         "\\!bang\n"
         "only_dir/\n"
         "*.bak\r\n"},
        {"main.c", "x"},
        {"app.log", "x"},
        {"keep.log", "x"},
        {"sub/deep/app.log", "x"},
        {"sub/deep/keep.log", "x"},
        {"build/out.o", "x"},
        {"src/build/out.o", "x"},
        {"docs/draft.md", "x"},
        {"docs/x/y/draft.md", "x"},
        {"docs/readme.md", "x"},
        {"tmp", "file named tmp"},
        {"src/tmp/a.c", "x"},
        {"src/cache/c.bin", "x"},
        {"cache", "a file named cache"},
        {"a/hidden.txt", "x"},
        {"a/visible.txt", "x"},
        {"name1.txt", "x"},
        {"nameX.txt", "x"},
        {"#hash", "x"},
        {"trail", "x"},
        {"!bang", "x"},
        {"only_dir", "a file"},
        {"x/only_dir/f", "x"},
        {"old.bak", "x"},
        {"nested/.gitignore", "!*.log\n/local.txt\nsub/*.c\n"},
        {"nested/b.log", "x"},
        {"nested/local.txt", "x"},
        {"nested/deeper/local.txt", "x"},
        {"nested/sub/x.c", "x"},
        {"nested/sub/y/x.c", "x"},
        {"ex/ignored_by_exclude.txt", "x"}}},
      "ignored_by_exclude.txt\n");
}

TEST(GitignoreMatcher, ExcludedFolderCannotBeReincludedFrom) {
  expect_walk_agrees_with_git({{{".gitignore", "out/\n!out/keep.txt\nlib/*\n!lib/pub/\n"},
                                {"out/keep.txt", "x"},
                                {"out/drop.txt", "x"},
                                {"lib/priv/a.c", "x"},
                                {"lib/pub/b.c", "x"},
                                {"lib/top.c", "x"}}});
}

TEST(GitignoreMatcher, AppliesParentRulesOutsideARepository) {
  ToolWorkspace ws;  // no repository anywhere above a fresh temporary folder
  ws.write(".gitignore", "*.tmp\n");
  ws.write(".ignore", "!keep.tmp\n");
  ws.write("inner/a.tmp", "x");
  ws.write("inner/keep.tmp", "x");
  ws.write("inner/b.c", "x");
  std::set<std::string> paths = walked(ws.root() / "inner");
  EXPECT_EQ(paths, (std::set<std::string>{"b.c", "keep.tmp"}));

  IgnoreWalk file_walk(ws.root() / "inner" / "a.tmp");
  auto root_entry = file_walk.next();
  ASSERT_TRUE(root_entry);  // the root is produced whatever the rules say
  EXPECT_EQ(root_entry->type, WalkEntryType::file);
  EXPECT_FALSE(file_walk.next());
}

}  // namespace
}  // namespace mirel::agent::tools
