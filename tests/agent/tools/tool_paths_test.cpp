#include "agent/tools/tool_paths.h"

#include <gtest/gtest.h>

#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_workspace.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::ToolWorkspace;

std::string outcome(const Result<fs::path>& result) {
  return result.ok() ? result->string() : "error: " + result.error().message;
}

TEST(ToolPaths, RelativeResolutionRefusesEmptyNulAndStreamNames) {
  const fs::path root = "/w/ws";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"src/main.c", "/w/ws/src/main.c"},
      {"  src/main.c \t", "/w/ws/src/main.c"},
      {"src\\main.c", "/w/ws/src/main.c"},
      {"../outside.txt", "/w/ws/../outside.txt"},
      {"/etc/hosts", "/etc/hosts"},
      {"\\temp\\a", "/temp/a"},
      {"/w/ws/a.txt", "/w/ws/a.txt"},
      {"", "error: Workspace tool path cannot be empty"},
      {" \u3000 ", "error: Workspace tool path cannot be empty"},
      {std::string("a\0b", 3), "error: Workspace tool path cannot contain NUL characters"},
      {"file.txt:Zone.Identifier", "error: Workspace tools do not support NTFS alternate data streams"},
      {"src\\a:b\\c.txt", "error: Workspace tools do not support NTFS alternate data streams"},
      // Drive letters mean nothing here: "D:" is a name holding a colon.
      {"D:\\src\\main.c", "error: Workspace tools do not support NTFS alternate data streams"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(resolve_workspace_relative_path(root, c.text)), c.expected) << c.text;
}

TEST(ToolPaths, DisplayPathsAndContainment) {
  const fs::path root = "/w/ws";
  EXPECT_EQ(workspace_relative_display_path(root, "/w/ws/src/main.c"), "src/main.c");
  EXPECT_EQ(workspace_relative_display_path(root, "/w/ws"), ".");
  EXPECT_EQ(workspace_relative_display_path(root, "/w/ws/"), ".");
  EXPECT_EQ(workspace_relative_display_path(root, "/w/wsx/a"), ".");
  EXPECT_EQ(workspace_relative_display_path(root, "/other/x.c"), ".");

  struct Case {
    fs::path path;
    bool within;
  };
  const Case cases[] = {
      {"/w/ws", true}, {"/w/ws/", true}, {"/w/ws/a", true}, {"/w/wsx/a", false}, {"/w/WS/a", false}, {"/w", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_is_within(root, c.path), c.within) << c.path;
  EXPECT_TRUE(path_is_within("/w/ws/", "/w/ws/a"));
}

TEST(ToolPaths, SafeRelativeArguments) {
  struct Case {
    std::string text;
    bool safe;
  };
  const Case cases[] = {{"src/a.c", true}, {"\\temp", true},  {" x ", true},    {"..\\a", false}, {"a/../b", false},
                        {"-rf", false},    {":x", false},     {"/etc", false},  {"   ", false}};
  for (const auto& c : cases) EXPECT_EQ(is_safe_relative_path_argument(c.text), c.safe) << c.text;
}

TEST(ToolPaths, SensitiveAndIgnoredRules) {
  const std::string dirs = "Workspace tool access to sensitive external directories is not allowed";
  const std::string providers = "Workspace tool access to Mirel AI providers.json is not allowed";
  const std::string secrets = "Workspace tool access to Mirel AI mcp_server_secrets.json is not allowed";
  const std::string files = "Workspace tool access to sensitive external files is not allowed";
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case external[] = {
      {"/r/Repo/.GIT/config", dirs},
      {"/home/me/.ssh/id_rsa", dirs},
      {"/home/me/.gnupg/x", dirs},
      {"/home/me/.mirel_ai/config/providers.json", providers},
      {"/home/me/.MIREL_AI/Config/Providers.json", providers},
      {"/home/me/.mirel_ai/providers.json", ""},
      {"/any/MCP_SERVER_SECRETS.JSON", secrets},
      {"/a/.env", files},
      {"/a/.env.local", files},
      {"/a/key.PEM", files},
      {"/a/.environment", ""},
      {"/a/x.env", ""},
      // The profile folder named by MIREL_AI_HOME keeps its providers.json secret too.
      {"/p/home/config/providers.json", providers},
      {"/p/home/config/other.json", ""},
  };
  std::optional<fs::path> profile = fs::path("/p/home");
  for (const auto& c : external) {
    auto status = check_sensitive_tool_path(c.path, profile);
    EXPECT_EQ(status.ok() ? "" : status.error().message, c.error) << c.path;
  }

  WorkspaceToolContext context;
  context.workspace_root = "/dist/ws";  // a root inside "dist" is usable
  const std::string ignored = "Workspace tool access to ignored directories is not allowed";
  const std::string local = "Workspace tool access to sensitive local files is not allowed";
  const Case inside[] = {
      {"/dist/ws/src/a.c", ""},         {"/dist/ws/.git/config", ignored}, {"/dist/ws/.GIT/config", ""},
      {"/dist/ws/node_modules/x", ignored}, {"/dist/ws/a/target/b", ignored}, {"/dist/ws/.ssh/k", ""},
      {"/dist/ws/.env", local},         {"/dist/ws/cert.pem", local},
  };
  for (const auto& c : inside) {
    auto status = check_ignored_directory_path(context, c.path);
    EXPECT_EQ(status.ok() ? "" : status.error().message, c.error) << c.path;
  }
  EXPECT_TRUE(is_ignored_walk_name("/a/dist"));
  EXPECT_FALSE(is_ignored_walk_name("/a/Dist"));
}

TEST(ToolPaths, ProfileFolderIsPreapprovedOnlyForReadingBelowIt) {
  WorkspaceToolContext context;
  context.workspace_root = "/w/ws";
  context.profile_folder = fs::path("/home/me/.mirel_ai");
  EXPECT_TRUE(is_external_path_preapproved(context, "/home/me/.mirel_ai/logs/app.log", "read"));
  EXPECT_FALSE(is_external_path_preapproved(context, "/home/me/.mirel_ai/logs/app.log", "write"));
  EXPECT_FALSE(is_external_path_preapproved(context, "/tmp/evil/.mirel_ai/x", "read"));
  EXPECT_FALSE(is_external_path_preapproved(context, "/home/me/.Mirel_AI/x", "read"));
  context.approved_entries = {"/data/Log.txt/"};
  EXPECT_TRUE(is_external_path_preapproved(context, "/data/Log.txt", "read"));
  EXPECT_FALSE(is_external_path_preapproved(context, "/data/log.txt", "read"));
  context.file_access_mode = FileAccessMode::external_full_access;
  EXPECT_TRUE(is_external_path_preapproved(context, "/anything", "write"));
}

struct ReadOutcome {
  std::string text;  // canonical path, or the error
  bool external = false;
};

ReadOutcome read_target(const WorkspaceToolContext& context, const std::string& text, const char* operation = "read") {
  auto resolved = resolve_tool_read_path(context, text, operation);
  if (!resolved.ok()) return {resolved.error().message, false};
  return {resolved->path.string(), resolved->external};
}

TEST(ToolPaths, ReadResolutionByModeLinkAndApproval) {
  ToolWorkspace ws;
  ws.write("a.txt", "a");
  fs::path secret = ws.write(ws.outside() / "secret.txt", "s");
  ws.write(ws.outside() / ".env", "k=v");
  fs::create_symlink(secret, ws.root() / "link.txt");
  fs::create_symlink(ws.root() / "loop1", ws.root() / "loop2");
  fs::create_symlink(ws.root() / "loop2", ws.root() / "loop1");
  const std::string marker = request_external_file_access("read", secret);
  auto& context = ws.context;

  EXPECT_EQ(read_target(context, "a.txt").text, (ws.root() / "a.txt").string());
  EXPECT_EQ(read_target(context, (ws.root() / "a.txt").string()).external, false);
  EXPECT_EQ(read_target(context, "missing/x.c").text, "Workspace path does not exist: missing/x.c");
  EXPECT_EQ(read_target(context, "loop1").text.rfind("Unable to inspect path: Too many levels of symbolic links", 0), 0u);
  // Out by ".." and by a link alike: the marker in workspaceLimited mode.
  EXPECT_EQ(read_target(context, "../outside/secret.txt").text, marker);
  EXPECT_EQ(read_target(context, "link.txt").text, marker);
  EXPECT_TRUE(read_target(context, "link.txt").text.starts_with(kExternalFileAccessMarker));
  // A sensitive external file is refused, never offered for approval, in every mode.
  for (auto mode : {FileAccessMode::workspace_limited, FileAccessMode::strict_approval,
                    FileAccessMode::external_full_access}) {
    context.file_access_mode = mode;
    EXPECT_EQ(read_target(context, "../outside/.env").text,
              "Workspace tool access to sensitive external files is not allowed");
  }
  // strictApproval: reading asks, replacing goes on as external.
  context.file_access_mode = FileAccessMode::strict_approval;
  EXPECT_EQ(read_target(context, "link.txt").text, marker);
  EXPECT_EQ(read_target(context, "link.txt", "replace").external, true);
  context.file_access_mode = FileAccessMode::workspace_limited;
  EXPECT_TRUE(read_target(context, "link.txt", "replace").text.starts_with(kExternalFileAccessMarker));
  context.approved_entries = {secret.string()};
  auto approved = read_target(context, "link.txt");
  EXPECT_EQ(approved.text, secret.string());
  EXPECT_TRUE(approved.external);
  context.approved_entries.clear();
  context.file_access_mode = FileAccessMode::external_full_access;
  EXPECT_TRUE(read_target(context, "../outside/secret.txt").external);
}

TEST(ToolPaths, ProfileFilesAreReadableButItsProvidersJsonNever) {
  ToolWorkspace ws;
  fs::path profile = ws.outside() / "profile";
  ws.write(profile / "logs" / "app.log", "log");
  ws.write(profile / "config" / "providers.json", "{}");
  ws.write(ws.outside() / "fake" / ".mirel_ai" / "notes.txt", "n");
  ws.context.profile_folder = profile;
  EXPECT_TRUE(read_target(ws.context, (profile / "logs" / "app.log").string()).external);
  EXPECT_EQ(read_target(ws.context, (profile / "config" / "providers.json").string()).text,
            "Workspace tool access to Mirel AI providers.json is not allowed");
  EXPECT_TRUE(read_target(ws.context, (ws.outside() / "fake" / ".mirel_ai" / "notes.txt").string())
                  .text.starts_with(kExternalFileAccessMarker));
  // Writing into the profile is not pre-approved.
  auto write = resolve_tool_write_path(ws.context, (profile / "logs" / "new.txt").string(), "write");
  ASSERT_FALSE(write.ok());
  EXPECT_TRUE(write.error().message.starts_with(kExternalFileAccessMarker));
}

TEST(ToolPaths, WriteResolutionThroughTheNearestExistingAncestor) {
  ToolWorkspace ws;
  ws.write("existing.txt", "x");
  auto fresh = resolve_tool_write_path(ws.context, "new/dir/file.txt", "write");
  ASSERT_TRUE(fresh.ok()) << fresh.error().message;
  EXPECT_EQ(fresh->path, ws.root() / "new" / "dir" / "file.txt");
  EXPECT_FALSE(fresh->external);
  auto crossing = resolve_tool_write_path(ws.context, "existing.txt/child.txt", "write");
  ASSERT_FALSE(crossing.ok());
  EXPECT_EQ(crossing.error().message, "write_file parent path crosses a non-directory");
  auto out = resolve_tool_write_path(ws.context, "../outside/new.txt", "write");
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.error().message.starts_with(kExternalFileAccessMarker));
  ws.context.file_access_mode = FileAccessMode::strict_approval;
  auto strict = resolve_tool_write_path(ws.context, "../outside/new.txt", "write");
  ASSERT_TRUE(strict.ok());
  EXPECT_EQ(strict->path, ws.outside() / "new.txt");
  EXPECT_TRUE(strict->external);
}

TEST(ToolPaths, WorkspaceImageDirectoryStaysInside) {
  ToolWorkspace ws;
  auto created = resolve_workspace_image_directory(ws.root(), ws.root() / ".ai");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*created, ws.root() / ".ai");
  ws.write("file", "x");
  auto file = resolve_workspace_image_directory(ws.root(), ws.root() / "file");
  EXPECT_EQ(file.error().message, "Workspace image directory resolves outside the current workspace");
  fs::create_symlink(ws.outside(), ws.root() / "out");
  auto linked = resolve_workspace_image_directory(ws.root(), ws.root() / "out");
  EXPECT_EQ(linked.error().message, "Workspace image directory resolves outside the current workspace");
}

TEST(ToolPaths, DefaultExcludedArchives) {
  const fs::path root = "/w";
  EXPECT_EQ(default_excluded_archive("/w/.AI/Docs/notes.md", root), ".ai/docs");
  EXPECT_EQ(default_excluded_archive("/w/.ai/docsextra/x", root), std::nullopt);
  EXPECT_EQ(default_excluded_archive("/w/.ai/tmp", root), ".ai/tmp");
  EXPECT_EQ(default_excluded_archive("/x/.ai/tmp", root), std::nullopt);
}

}  // namespace
}  // namespace mirel::agent::tools
