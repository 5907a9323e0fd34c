#include "agent/sessions/v2_state_digest.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "core/json/json.h"

namespace mirel::agent {
namespace {

json::Value J(std::string_view text) { return *json::parse(text); }

// The digest text is the compact writer's text; these are the number forms it must produce.
TEST(V2StateDigest, DigestTextWritesNumbersInTheStoredForm) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {3.0, "3.0"},          {12.25, "12.25"},         {0.5, "0.5"},         {0.00001, "0.00001"},
      {0.000001, "1e-6"},    {1.5e-7, "1.5e-7"},       {1e21, "1e21"},       {1e16, "1e16"},
      {1e15, "1000000000000000.0"}, {123456789012345.6, "123456789012345.6"}, {-0.0, "-0.0"},
      {-2.5, "-2.5"},        {123456789012345680.0, "1.2345678901234568e17"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"}, {100.0, "100.0"}, {0.1, "0.1"},
  };
  for (const Case& c : cases) {
    auto text = v2_state_digest_text(json::Value(c.value));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.text);
  }
  EXPECT_EQ(*v2_state_digest_text(J(R"({"b":[1,-2,true,null],"a":"\"\\\b\f\n\r\t\u0001/é\u007f"})")),
            "{\"a\":\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001/é\x7f\",\"b\":[1,-2,true,null]}");
}

TEST(V2StateDigest, DigestIsTheSha256OfThatText) {
  EXPECT_EQ(*compute_v2_state_digest(json::Value::object()), sha256_hex("{}"));
  EXPECT_EQ(*compute_v2_state_digest(J(R"({"b":1,"a":2})")), *compute_v2_state_digest(J(R"({"a":2,"b":1})")));
  EXPECT_NE(*compute_v2_state_digest(J("0.0")), *compute_v2_state_digest(J("-0.0")));
  EXPECT_EQ(compute_v2_state_digest(json::Value(std::numeric_limits<double>::infinity())).error().message,
            "Unable to serialize v2 session digest input: number is not finite");
}

TEST(V2StateDigest, EventIdNamesScopeOwnerSeqAndResultingState) {
  const std::string digest(64, 'a');
  const auto session = V2LogIdentity::for_session("/w", "s1");
  const auto workspace = V2LogIdentity::for_workspace("/w");
  EXPECT_EQ(v2_event_id(session, 7, digest),
            "event-" + sha256_hex(std::string("session\0s1\0" "7\0", 13) + digest).substr(0, 24));
  EXPECT_EQ(v2_event_id(workspace, 7, digest),
            "event-" + sha256_hex(std::string("workspace\0/w\0" "7\0", 15) + digest).substr(0, 24));
  EXPECT_NE(v2_event_id(session, 7, digest), v2_event_id(session, 8, digest));
  EXPECT_NE(v2_event_id(session, 7, digest), v2_event_id(V2LogIdentity::for_session("/w", "s2"), 7, digest));
}

MaterializedSnapshot snapshot(const V2LogIdentity& identity, std::string_view state) {
  MaterializedSnapshot s;
  s.scope = identity.scope;
  s.workspace_key = identity.workspace_key;
  s.session_id = identity.session_id;
  s.state = J(state);
  s.digest = *compute_v2_state_digest(s.state);
  return s;
}

TEST(V2StateDigest, SnapshotAndHeaderChecks) {
  const auto session = V2LogIdentity::for_session("/w", "s1");
  const auto workspace = V2LogIdentity::for_workspace("/w");
  EXPECT_TRUE(verify_v2_snapshot(snapshot(session, R"({"a":1})"), session).ok());
  EXPECT_EQ(verify_v2_snapshot(snapshot(session, "{}"), workspace).error().message,
            "V2 session snapshot identity does not match its path");
  EXPECT_EQ(verify_v2_snapshot(snapshot(session, "{}"), V2LogIdentity::for_session("/w", "s2")).error().message,
            "V2 session snapshot identity does not match its path");
  auto upper = snapshot(session, "{}");
  for (char& c : upper.digest) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(verify_v2_snapshot(upper, session).error().message, "V2 session snapshot digest does not match its state");
  auto edited = snapshot(session, R"({"a":"x"})");
  edited.state["a"] = "y";
  EXPECT_EQ(verify_v2_snapshot(edited, session).error().message, "V2 session snapshot digest does not match its state");

  EventLogHeader header = make_event_log_header(workspace, 5);
  EXPECT_TRUE(check_v2_log_header_identity(header, workspace).ok());
  header.record_type = "event";
  EXPECT_EQ(check_v2_log_header_identity(header, workspace).error().message,
            "V2 session event log header identity does not match its path");
  EXPECT_FALSE(check_v2_log_header_identity(make_event_log_header(session, 5), workspace).ok());
}

TEST(V2StateDigest, ShadowSourceAndDeletedIds) {
  struct Case {
    std::string_view document, error;
  };
  const Case cases[] = {
      {R"({"workspaceKey":"/w "})", ""},
      {R"({"workspaceKey":"/w/x"})", "AI session v2 shadow source workspaceKey does not match"},
      {R"({})", "AI session v2 shadow source workspaceKey does not match"},
      {R"({"workspaceKey":5})", "AI session v2 shadow source workspaceKey does not match"},
      {R"([])", "AI session v2 shadow source must be an object"},
  };
  for (const Case& c : cases) {
    Status checked = check_v2_shadow_source(J(c.document), "/w");
    EXPECT_EQ(checked.ok() ? std::string() : checked.error().message, c.error) << c.document;
  }
  EXPECT_EQ(deleted_session_ids(J(R"({"deletedSessions":[{"id":" a "},{"id":"a"},{"id":""},{"id":3},7,{"x":1}]})")),
            std::set<std::string>{"a"});
  EXPECT_TRUE(deleted_session_ids(J(R"({"deletedSessions":{}})")).empty());
}

}  // namespace
}  // namespace mirel::agent
