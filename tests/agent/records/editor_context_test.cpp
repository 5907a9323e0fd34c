#include "agent/records/editor_context.h"

#include <gtest/gtest.h>

#include "agent/records/code_location.h"
#include "agent/records/patch_requests.h"
#include "agent/records/slash_command.h"
#include "support/record_cases.h"

namespace mirel::agent {
namespace {

using testing::ReadCase;

TEST(EditorContextRecords, ReadByTheTable) {
  const ReadCase files[] = {
      {R"({"path":"a","name":"a","languageName":"C","contentLength":3,"dirty":false,"readonly":true})", "ok"},
      {R"({"path":"a","name":"a","languageName":"C","contentLength":3,"readonly":true})", "missing field `dirty`"},
      {R"({"path":"a","name":"a","languageName":"C","contentLength":-1,"dirty":false,"readonly":true})",
       "invalid value: integer `-1`, expected usize"},
      {R"(["a","a","C",3,false])", "invalid length 5, expected struct AiFileContext with 6 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct AiFileContext"},
  };
  testing::expect_outcomes<AiFileContext>(files);
  const ReadCase hits[] = {
      {R"({"path":"a","line":1,"column":2,"preview":"x"})", "ok"},
      {R"({"path":"a","line":1,"column":2,"preview":null})", "invalid type: null, expected a string"},
      {R"({"path":"a","line":1.5,"column":2,"preview":"x"})", "invalid type: floating point `1.5`, expected usize"},
  };
  testing::expect_outcomes<AiSearchResultContext>(hits);
  const ReadCase tabs[] = {
      {R"({"path":"a","name":"a","languageName":"C","dirty":true,"kind":"web"})", "ok"},
      {R"(["a","a","C",true])", "ok"},
  };
  testing::expect_outcomes<AiOpenTabContext>(tabs);
  const ReadCase references[] = {
      {R"({"id":"r1","kind":"whatever","label":"l","path":"p","text":null})", "ok"},
      {R"(["selection","l","p",null,null,null,null,null,null,null])",
       "invalid length 10, expected struct AiContextReference with 11 elements"},
      {R"(["selection","l","p","t",null,1,1,2,3,false,null])", "ok"},
      {R"({"kind":"file","label":"l"})", "missing field `path`"},
      {R"({"kind":"file","label":"l","path":"p","startLine":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"kind":"file","label":"l","path":"p","originalLength":2.0})",
       "invalid type: floating point `2.0`, expected usize"},
      {R"({"kind":"file","label":"l","path":"p","endColumn":null})", "ok"},
  };
  testing::expect_outcomes<AiContextReference>(references);
  auto reference = testing::read_ok<AiContextReference>(R"(["selection","l","p","t",null,1,1,2,3,false,null])");
  EXPECT_EQ(reference.end_column, 3u);
  EXPECT_EQ(reference.truncated, false);
  EXPECT_FALSE(reference.language_name.has_value());
}

TEST(EditorContextRecords, SlashCommandSelection) {
  const ReadCase cases[] = {
      {R"({"id":"","domain":"internal","name":"n","label":"l","description":"","prompt":""})", "ok"},
      {R"({"id":"i","domain":"internal","name":"n","label":"l","description":"","prompt":"","allowEmptyMessage":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":"i","domain":"Internal","name":"n","label":"l","description":"","prompt":""})",
       "unknown variant `Internal`, expected one of `internal`, `workspaceSkill`, `userSkill`"},
      {R"({"id":"i","domain":{"userSkill":null},"name":"n","label":"l","description":"","prompt":""})", "ok"},
      {R"({"id":"i","domain":{"userSkill":null,"internal":null},"name":"n","label":"l","description":"","prompt":""})",
       "invalid value: map, expected map with a single key"},
      {R"({"id":"i","domain":{"userSkill":true},"name":"n","label":"l","description":"","prompt":""})",
       "invalid type: boolean `true`, expected unit"},
      {R"({"id":"i","domain":5,"name":"n","label":"l","description":"","prompt":""})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"id":"i","domain":"internal","label":"l"})", "missing field `name`"},
      {R"(["i","userSkill","n","l","d","p"])", "ok"},
      {R"(["i","userSkill","n","l","d"])", "invalid length 5, expected struct AiSlashCommandSelection with 7 elements"},
      {R"(["i","userSkill","n","l","d","p",true,1])", "invalid length 8, expected fewer elements in array"},
  };
  testing::expect_outcomes<AiSlashCommandSelection>(cases);
  auto selection = testing::read_ok<AiSlashCommandSelection>(R"(["i","userSkill","n","l","d","p"])");
  EXPECT_FALSE(selection.allow_empty_message);
  EXPECT_EQ(json::encode_compact(selection),
            R"({"id":"i","domain":"userSkill","name":"n","label":"l","description":"d","prompt":"p","allowEmptyMessage":false})");
  testing::expect_round_trip(selection);
}

TEST(EditorContextRecords, PatchAndRestoreRequests) {
  const ReadCase patches[] = {
      {R"({"proposalId":"p","sessionId":"s","messageId":"m","path":"f","rangeStart":0,"rangeEnd":0,)"
       R"("expectedText":"","replacementText":""})", "ok"},
      {R"({"proposalId":"p","sessionId":"s","messageId":"m","path":"f","rangeStart":9,"rangeEnd":2,)"
       R"("expectedText":"","replacementText":"x"})", "ok"},
      {R"({"proposalId":"p","sessionId":"s","messageId":"m","path":"f","rangeStart":0,"rangeEnd":0,"expectedText":""})",
       "missing field `replacementText`"},
      {R"({"proposalId":"p","sessionId":"s","messageId":"m","path":"f","rangeStart":-3,"rangeEnd":0,)"
       R"("expectedText":"","replacementText":""})", "invalid value: integer `-3`, expected usize"},
      {R"(["p","s","m","f",0,0,""])", "invalid length 7, expected struct ApplyAiPatchRequest with 8 elements"},
  };
  testing::expect_outcomes<ApplyAiPatchRequest>(patches);
  const ReadCase restores[] = {
      {R"({"files":[]})", "ok"},
      {R"({"files":null})", "invalid type: null, expected a sequence"},
      {R"({"files":[{"path":"a","expectedAfterExists":true,"restoreContents":null,"status":"M","additions":1}]})", "ok"},
      {R"({"files":[{"path":"a","expectedAfterExists":true,"restoreEncoding":"latin9","expectedAfterContentSha256":"0123456789"}]})",
       "ok"},
      {R"({"files":[{"path":"a"}]})", "missing field `expectedAfterExists`"},
      {R"({"files":[{"path":"a","expectedAfterExists":null}]})", "invalid type: null, expected a boolean"},
      {R"({"files":[["a",null,null,true,null]]})",
       "invalid length 5, expected struct AiRestoreModifiedFileChange with 6 elements"},
      {R"({"files":[7]})", "invalid type: integer `7`, expected struct AiRestoreModifiedFileChange"},
      {R"({})", "missing field `files`"},
  };
  testing::expect_outcomes<AiRestoreModifiedFilesRequest>(restores);
}

TEST(EditorContextRecords, CodeLocationIsWrittenWithEveryKey) {
  CodeLocation without_preview{"src/a.c", 3, 4, std::nullopt};
  EXPECT_EQ(json::encode_compact(without_preview), R"({"path":"src/a.c","line":3,"column":4,"preview":null})");
  EXPECT_EQ(json::encode(without_preview).dump(), R"({"column":4,"line":3,"path":"src/a.c","preview":null})");
  EXPECT_EQ(json::encode_compact(std::vector<CodeLocation>{}), "[]");
  EXPECT_EQ(json::encode_compact(std::optional<CodeLocation>{}), "null");
}

}  // namespace
}  // namespace mirel::agent
