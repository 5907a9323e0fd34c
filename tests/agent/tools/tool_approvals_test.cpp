#include "agent/tools/tool_approvals.h"

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace mirel::agent::tools {
namespace {

TEST(ToolApprovals, RequestTextKeepsItsOrderAndLeavesAbsentMembersOut) {
  AiExternalFileAccessRequest request{"C:\\a", "read", "why", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(serialize_external_file_access_request(request), R"({"path":"C:\\a","operation":"read","reason":"why"})");
  request.paths = std::vector<std::string>{"x", "y"};
  EXPECT_EQ(serialize_external_file_access_request(request),
            R"({"path":"C:\\a","operation":"read","reason":"why","paths":["x","y"]})");
  request.scope = "workspace";
  request.approval_key = "k";
  std::string marker = external_file_access_marker_text(request);
  EXPECT_EQ(marker, std::string(kExternalFileAccessMarker) +
                        R"({"path":"C:\\a","operation":"read","reason":"why","scope":"workspace","approvalKey":"k","paths":["x","y"]})");
  EXPECT_EQ(parse_external_file_access_marker(marker), request);
  EXPECT_EQ(json::write_compact(external_file_request_to_json(request)),
            R"({"approvalKey":"k","operation":"read","path":"C:\\a","paths":["x","y"],"reason":"why","scope":"workspace"})");
  EXPECT_EQ(parse_external_file_access_marker("Workspace tool failed"), std::nullopt);
  EXPECT_EQ(parse_external_file_access_marker(std::string(kExternalFileAccessMarker) + "{"), std::nullopt);
}

TEST(ToolApprovals, RequestReadingRules) {
  struct Case {
    std::string_view text;
    std::string expected;  // the compact record, or "error: " and the reader's text
  };
  const std::string base = R"({"path":"p","operation":"read","reason":"r"})";
  std::vector<Case> cases = {
      {R"({"path":"p","operation":"read","reason":"r","scope":null,"extra":1})", base},
      {R"(  {"reason":"r","path":"p","operation":"read","paths":["a","b"]})" "\n\n",
       R"({"path":"p","operation":"read","reason":"r","paths":["a","b"]})"},
      {R"(["p","read","r",null,"k",null])", R"({"path":"p","operation":"read","reason":"r","approvalKey":"k"})"},
      {R"({"path":"p","operation":"read"})", "error: missing field `reason` at line 1 column 31"},
      {R"({"path":"p","path":"q","operation":"read","reason":"r"})", "error: duplicate field `path` at line 1 column 18"},
      {R"(["p","read","r",null,null])",
       "error: invalid length 5, expected struct AiExternalFileAccessRequest with 6 elements at line 1 column 26"},
      {R"("p")", "error: invalid type: string \"p\", expected struct AiExternalFileAccessRequest at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto request = parse_external_file_access_request(c.text);
    EXPECT_EQ(request.ok() ? serialize_external_file_access_request(*request) : "error: " + request.error().message,
              c.expected)
        << c.text;
  }
  std::string marker(kExternalFileAccessMarker);
  EXPECT_TRUE(parse_external_file_access_marker(marker + base + " \n"));
  EXPECT_FALSE(parse_external_file_access_marker(marker + base + "x"));
  EXPECT_FALSE(parse_external_file_access_marker("Error: " + marker + base));
}

TEST(ToolApprovals, PendingApprovalTextByScopeAndOperation) {
  struct Case {
    std::optional<std::string> scope;
    std::string operation;
    std::string text;
  };
  const std::string p = "Mirel AI needs user approval in the chat approval card before ";
  const Case cases[] = {
      {"mcp", "hostAction", p + "MCP call: T"},
      {"workspace", "hostAction", p + "changing host application state: T"},
      {std::nullopt, "captureWindow", p + "capturing window pixels: T"},
      {std::nullopt, "mcpCall", p + "MCP call: T"},
      {"workspace", "runCommand", p + "workspace runCommand: T"},
      {std::nullopt, "runCommand", p + "terminal command: T"},
      {std::nullopt, "read", p + "external file read: T"},
      {"external", "write", p + "external file write: T"},
  };
  for (const auto& c : cases) {
    AiExternalFileAccessRequest request{"T", c.operation, "r", c.scope, std::nullopt, std::nullopt};
    EXPECT_EQ(pending_approval_message(request), c.text) << c.operation;
  }
}

TEST(ToolApprovals, LengthPrefixedFieldsKeepBoundaries) {
  auto digest = [](std::initializer_list<std::string_view> fields) {
    Sha256 state;
    for (auto field : fields) digest_update_length_prefixed(state, field);
    return digest_hex(state.finish());
  };
  EXPECT_EQ(digest({""}), sha256_hex(std::string(8, '\0')));
  EXPECT_NE(digest({"ab", "c"}), digest({"a", "bc"}));
  std::string long_field(100, 'x');
  std::string plain = std::string("\0\0\0\0\0\0\0\x64", 8) + long_field;
  EXPECT_EQ(digest({long_field}), sha256_hex(plain));
}

TEST(ToolApprovals, FileChangeApprovalBindsToolAndArguments) {
  WorkspaceToolContext context;
  json::Value first = json::parse(R"({"path":"a.txt","content":"one"})").value();
  json::Value reordered = json::parse(R"({"content":"one","path":"a.txt"})").value();
  json::Value second = json::parse(R"({"path":"a.txt","content":"two"})").value();
  EXPECT_EQ(file_change_approval_target(context, "write_file", first, "write", {"a.txt"}, false), std::nullopt);
  context.file_access_mode = FileAccessMode::external_full_access;
  EXPECT_EQ(file_change_approval_target(context, "write_file", first, "write", {"a.txt"}, false), std::nullopt);

  context.file_access_mode = FileAccessMode::strict_approval;
  std::string key = file_change_approval_key("write_file", first);
  EXPECT_EQ(key, "workspace-change:" + sha256_hex(std::string("write_file\0", 11) + R"({"content":"one","path":"a.txt"})"));
  EXPECT_EQ(file_change_approval_key("write_file", reordered), key);
  EXPECT_NE(file_change_approval_key("write_file", second), key);

  auto asked = file_change_approval_target(context, "write_file", first, "write", {"a", "b", "c"}, true);
  ASSERT_TRUE(asked);
  auto request = parse_external_file_access_marker(*asked);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path, "a");
  EXPECT_EQ(request->scope, "external");
  EXPECT_EQ(request->approval_key, key);
  EXPECT_EQ(request->paths, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(request->reason, "Strict approval mode requires confirmation before this operation");
  auto single = parse_external_file_access_marker(
      *file_change_approval_target(context, "write_file", first, "write", {"a"}, false));
  EXPECT_EQ(single->paths, std::nullopt);
  EXPECT_EQ(single->scope, "workspace");
  auto none = parse_external_file_access_marker(
      *file_change_approval_target(context, "write_file", first, "write", {}, false));
  EXPECT_EQ(none->path, "");

  context.approved_entries = {key};
  EXPECT_EQ(file_change_approval_target(context, "write_file", first, "write", {"a.txt"}, false), std::nullopt);
  EXPECT_TRUE(file_change_approval_target(context, "write_file", second, "write", {"a.txt"}, false));
}

TEST(ToolApprovals, SerialActionAndRezeDebugTools) {
  WorkspaceToolContext context;
  json::Value arguments = json::parse(R"({"data":"AT"})").value();
  EXPECT_EQ(serial_action_approval_target(context, "mirel_ai.serial_debug", "send", arguments, "{}", "send AT"),
            std::nullopt);
  context.file_access_mode = FileAccessMode::strict_approval;
  auto asked = serial_action_approval_target(context, "mirel_ai.serial_debug", "send", arguments, R"({"port":"x"})",
                                             "send AT");
  auto request = parse_external_file_access_marker(*asked);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->operation, "hostAction");
  EXPECT_EQ(request->scope, "plugin");
  EXPECT_TRUE(request->approval_key->starts_with("command:serial-debug:"));
  context.approved_entries = {*request->approval_key};
  EXPECT_EQ(serial_action_approval_target(context, "mirel_ai.serial_debug", "send", arguments, R"({"port":"x"})",
                                          "send AT"),
            std::nullopt);
  EXPECT_TRUE(serial_action_approval_target(context, "mirel_ai.serial_debug", "send", arguments, R"({"port":"y"})",
                                            "send AT"));

  EXPECT_EQ(reze_debug_tool_action("mirel_ai.reze_build", "start-debug"), 0);
  EXPECT_EQ(reze_debug_tool_action("mirel_ai.reze_build", "write-debug-memory"), 15);
  EXPECT_EQ(reze_debug_tool_action("other.plugin", "start-debug"), std::nullopt);
  EXPECT_EQ(reze_debug_tool_action("mirel_ai.reze_build", "Start-Debug"), std::nullopt);
}

}  // namespace
}  // namespace mirel::agent::tools
