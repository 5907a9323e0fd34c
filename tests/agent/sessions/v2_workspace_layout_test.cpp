#include "agent/sessions/v2_workspace_layout.h"

#include <gtest/gtest.h>

#include "agent/sessions/v2_test_support.h"

namespace mirel::agent {
namespace {

using namespace agent::testing;

// Sessions "stored" in memory: the rebuild loads them through this.
V2SessionLoader loader_of(const V2WorkspaceSplit& split) {
  return [&split](const std::string& id) -> Result<LoadedV2Session> {
    for (const V2SessionShard& shard : split.shards)
      if (shard.session_id == id) return LoadedV2Session{shard.runs, shard.session};
    return fail("no session " + id);
  };
}

std::string round_trip(std::string_view document) {
  auto split = materialize_v2_workspace(J(document));
  if (!split.ok()) return split.error().message;
  auto state = workspace_compatibility_state_from_value(split->workspace_state);
  if (!state.ok()) return state.error().message;
  auto rebuilt = recompose_v2_workspace(*state, "/w", loader_of(*split));
  return rebuilt.ok() ? json::write_compact(*rebuilt) : rebuilt.error().message;
}

TEST(V2WorkspaceLayout, SplitKeepsEverythingAndRebuildsTheSameDocument) {
  struct Case {
    std::string_view document, state;
  };
  const Case cases[] = {
      {R"({"workspaceKey":"/w","sessions":[]})",
       R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":false,"sessionOrder":[],"workspaceFields":{"workspaceKey":"/w"}})"},
      {R"({"workspaceKey":"/w","sessions":[{"id":"a"},{"id":"a","x":1}],"runs":[{"sessionId":"a"},{"sessionId":" a "}]})",
       R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"ref","session_id":"a","session_run_index":0},{"kind":"ref","session_id":"a","session_run_index":1}],"runsAreArray":true,"sessionOrder":[{"kind":"ref","session_id":"a"},{"kind":"inline","session":{"id":"a","x":1}}],"workspaceFields":{"workspaceKey":"/w"}})"},
      {R"({"workspaceKey":"/w","sessions":[{"id":" a "}],"runs":[{"sessionId":"a "}]})",
       R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"ref","session_id":"a","session_run_index":0}],"runsAreArray":true,"sessionOrder":[{"kind":"ref","session_id":"a"}],"workspaceFields":{"workspaceKey":"/w"}})"},
      {R"({"workspaceKey":"/w","sessions":[{},{"id":5},{"id":" "}],"runs":[{"sessionId":" "},{}]})",
       R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"inline","run":{"sessionId":" "}},{"kind":"inline","run":{}}],"runsAreArray":true,"sessionOrder":[{"kind":"inline","session":{}},{"kind":"inline","session":{"id":5}},{"kind":"inline","session":{"id":" "}}],"workspaceFields":{"workspaceKey":"/w"}})"},
      {R"({"workspaceKey":"/w","sessions":[],"runs":{"k":1}})",
       R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":false,"sessionOrder":[],"workspaceFields":{"runs":{"k":1},"workspaceKey":"/w"}})"},
  };
  for (const Case& c : cases) {
    auto split = materialize_v2_workspace(J(c.document));
    ASSERT_TRUE(split.ok()) << c.document;
    EXPECT_EQ(json::write_compact(split->workspace_state), c.state) << c.document;
    EXPECT_EQ(round_trip(c.document), json::write_compact(J(c.document)));
  }
  auto split = materialize_v2_workspace(J(R"({"workspaceKey":"/w","sessions":[{"id":" a "}],"runs":[{"sessionId":"a"}]})"));
  ASSERT_EQ(split->shards.size(), 1u);
  EXPECT_EQ(split->shards[0].session_id, "a");
  EXPECT_EQ(json::write_compact(v2_session_state(split->shards[0])),
            R"({"runs":[{"sessionId":"a"}],"session":{"id":" a "}})");

  EXPECT_EQ(round_trip("[]"), "AI session v2 shadow source must be an object");
  EXPECT_EQ(round_trip(R"({"sessions":{}})"), "AI session v2 shadow source is missing sessions");
}

TEST(V2WorkspaceLayout, RebuildRefusesStatesThatDoNotAccountForTheStore) {
  // One stored session "a" with two runs.
  V2WorkspaceSplit store;
  store.shards.push_back({"a", J(R"({"id":"a"})"), {J(R"({"r":0})"), J(R"({"r":1})")}});
  const std::string fields = R"("workspaceFields":{"workspaceKey":"/w"})";
  struct Case {
    std::string state, error;
  };
  const std::string ref_a = R"({"kind":"ref","session_id":"a"})";
  const Case cases[] = {
      {R"({"compatibilityLayoutVersion":1,"runOrder":[],"runsAreArray":true,"sessionOrder":[],)" + fields + "}",
       "Unsupported v2 workspace compatibility layout version: 1"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":true,"sessionOrder":[],"workspaceFields":{"workspaceKey":"/x"}})",
       "V2 workspace compatibility fields have a different workspaceKey"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":true,"sessionOrder":[],"workspaceFields":{"workspaceKey":"/w","runs":[]}})",
       "V2 workspace compatibility fields duplicate materialized collection fields"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":false,"sessionOrder":[],"workspaceFields":{"workspaceKey":"/w","sessions":[]}})",
       "V2 workspace compatibility fields duplicate materialized collection fields"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":true,"sessionOrder":[)" + ref_a + "," + ref_a + "],"+ fields + "}",
       "V2 workspace compatibility layout repeats session reference `a`"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"ref","session_id":"a","session_run_index":0},{"kind":"ref","session_id":"a","session_run_index":0}],"runsAreArray":true,"sessionOrder":[)" + ref_a + "]," + fields + "}",
       "V2 workspace run order repeats run index 0 for session `a`"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"ref","session_id":"a","session_run_index":0},{"kind":"ref","session_id":"a","session_run_index":2}],"runsAreArray":true,"sessionOrder":[)" + ref_a + "]," + fields + "}",
       "V2 workspace run order references missing run index 2 for session `a`"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"ref","session_id":"a","session_run_index":0}],"runsAreArray":true,"sessionOrder":[{"kind":"inline","session":{"id":"a"}}],)" + fields + "}",
       "V2 workspace run order references unknown session `a`"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"ref","session_id":"a","session_run_index":1}],"runsAreArray":true,"sessionOrder":[)" + ref_a + "]," + fields + "}",
       "V2 workspace run order omits stored runs for session `a`"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"inline","run":1}],"runsAreArray":false,"sessionOrder":[],)" + fields + "}",
       "V2 workspace run order exists for a non-array legacy runs field"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":true,"sessionOrder":[{"kind":"ref","session_id":"zz"}],)" + fields + "}",
       "no session zz"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"ref","session_id":"a","session_run_index":1},{"kind":"ref","session_id":"a","session_run_index":0}],"runsAreArray":true,"sessionOrder":[)" + ref_a + "]," + fields + "}",
       R"({"runs":[{"r":1},{"r":0}],"sessions":[{"id":"a"}],"workspaceKey":"/w"})"},
  };
  for (const Case& c : cases) {
    auto state = workspace_compatibility_state_from_value(J(c.state));
    ASSERT_TRUE(state.ok()) << state.error().message << "\n" << c.state;
    auto rebuilt = recompose_v2_workspace(*state, "/w", loader_of(store));
    EXPECT_EQ(rebuilt.ok() ? json::write_compact(*rebuilt) : rebuilt.error().message, c.error) << c.state;
  }
}

TEST(V2WorkspaceLayout, ReadingAState) {
  struct Case {
    std::string_view value, error;
  };
  const Case cases[] = {
      {R"([2,{"workspaceKey":"/w"},[{"kind":"ref","session_id":"a"}],true,[["inline",5]]])", ""},
      {R"({"compatibilityLayoutVersion":2,"runsAreArray":true,"sessionOrder":[],"workspaceFields":{}})",
       "missing field `runOrder`"},
      {R"([2,{},[],true])", "invalid length 4, expected struct WorkspaceCompatibilityState with 5 elements"},
      {R"({"compatibilityLayoutVersion":4294967296,"runOrder":[],"runsAreArray":true,"sessionOrder":[],"workspaceFields":{}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[],"runsAreArray":true,"sessionOrder":[{"kind":"ref"}],"workspaceFields":{}})",
       "missing field `session_id`"},
      {R"({"compatibilityLayoutVersion":2,"runOrder":[{"kind":"other"}],"runsAreArray":true,"sessionOrder":[],"workspaceFields":{}})",
       "unknown variant `other`, expected `ref` or `inline`"},
      {R"("x")", "invalid type: string \"x\", expected struct WorkspaceCompatibilityState"},
  };
  for (const Case& c : cases) {
    auto state = workspace_compatibility_state_from_value(J(c.value));
    EXPECT_EQ(state.ok() ? std::string() : state.error().message, c.error) << c.value;
  }
}

}  // namespace
}  // namespace mirel::agent
