// The command records' reading and writing, table by table, from the edge cases of each family.

#include <gtest/gtest.h>

#include "commands/records/file_records.h"
#include "commands/records/file_result_records.h"
#include "commands/records/flash_image_records.h"
#include "commands/records/lsp_records.h"
#include "commands/records/native_window_records.h"
#include "agent/records/patch_requests.h"
#include "commands/records/project_records.h"
#include "commands/records/session_store_records.h"
#include "commands/records/small_result_records.h"
#include "commands/records/stream_delivery_records.h"
#include "core/plugins/plugin_runtime_records.h"
#include "core/updates/update_release_info.h"
#include "support/record_cases.h"

namespace mirel::commands {
namespace {

using testing::expect_ipc_reads;
using testing::read_ipc;

TEST(FileRecords, SaveFileRequestAndItsExpectedState) {
  expect_ipc_reads<SaveFileRequest>({
      {R"({"path":"a","contents":"x"})", "ok"},
      {R"({"path":"a","contents":"x","expected_file":null})", "ok"},
      {R"({"path":"a","contents":"x","expected_file":{"state":"present"}})", "missing field `version`"},
      {R"({"path":"a","contents":"x","expected_file":{"state":"present","version":5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"path":"a","contents":"x","expected_file":{"state":"Present","version":"v"}})",
       "unknown variant `Present`, expected `missing` or `present`"},
      {R"({"path":"a","contents":"x","expected_file":{"version":"v"}})", "missing field `state`"},
      {R"({"path":"a","contents":"x","expected_file":{"state":7}})",
       "invalid type: integer `7`, expected variant identifier"},
      {R"({"path":"a","contents":"x","expected_file":"missing"})",
       "invalid type: string \"missing\", expected internally tagged enum ExpectedFileState"},
      {R"({"path":"a","contents":"x","expected_file":[]})", "missing field `state`"},
      {R"({"path":"a","contents":"x","expected_file":["missing","ignored","too"]})", "ok"},
      {R"({"path":"a","contents":"x","expected_file":["present"]})",
       "invalid length 0, expected struct variant ExpectedFileState::Present with 1 element"},
      {R"({"path":"a","contents":"x","expected_file":["present","v","w"]})",
       "invalid length 2, expected 1 element in sequence"},
      {R"(["a","x",null,null])", "ok"},
      {R"(["a","x",null])", "invalid length 3, expected struct SaveFileRequest with 4 elements"},
      {R"(["a","x",null,null,1])", "invalid length 5, expected fewer elements in array"},
      {R"({"Path":"a","contents":"x"})", "missing field `path`"},
      {R"({})", "missing field `path`"},
      {R"({"path":null,"contents":"x"})", "invalid type: null, expected a string"},
      {R"("a")", "invalid type: string \"a\", expected struct SaveFileRequest"},
  });

  auto missing = read_ipc<SaveFileRequest>(R"({"path":"a","contents":"x","expected_file":{"state":"missing","version":"v"}})");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(std::holds_alternative<ExpectedFileMissing>(*missing->expected_file));
  auto present = read_ipc<SaveFileRequest>(R"(["a","x","gbk",["present","v1"]])");
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(present->encoding, "gbk");
  EXPECT_EQ(std::get<ExpectedFilePresent>(*present->expected_file).version, "v1");
  // Written back, the state leads its object; read again, it is the same request.
  EXPECT_EQ(json::encode_compact(*present),
            R"({"path":"a","contents":"x","encoding":"gbk","expected_file":{"state":"present","version":"v1"}})");
  auto again = read_ipc<SaveFileRequest>(json::encode_compact(*present));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->expected_file, present->expected_file);
}

TEST(FileRecords, ChunkPathAndImageRequests) {
  expect_ipc_reads<LargeFileChunkRequest>({
      {R"({"path":"a","offset":0})", "ok"},
      {R"({"path":"a","offset":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"path":"a","offset":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"path":"a","offset":0,"length":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"path":"a","offset":0,"length":-2})", "invalid value: integer `-2`, expected usize"},
      {R"({"path":"a","offset":0,"length":"9"})", "invalid type: string \"9\", expected usize"},
      {R"(["a",0,null,null])", "ok"},
      {R"(["a",0])", "invalid length 2, expected struct LargeFileChunkRequest with 4 elements"},
  });
  struct LengthCase {
    std::string_view text;
    std::uint64_t length;
  };
  for (const auto& c : std::initializer_list<LengthCase>{{R"({"path":"a","offset":0,"length":null})", 1'048'576},
                                                         {R"({"path":"a","offset":0})", 1'048'576},
                                                         {R"({"path":"a","offset":0,"length":0})", 1},
                                                         {R"({"path":"a","offset":0,"length":99999999})", 4'194'304},
                                                         {R"(["a",7,300,"gbk"])", 300}}) {
    auto request = read_ipc<LargeFileChunkRequest>(c.text);
    ASSERT_TRUE(request.ok()) << c.text;
    EXPECT_EQ(request->effective_length(), c.length) << c.text;
  }

  expect_ipc_reads<PathNameRequest>({
      {R"({"path":"a","parent":"b","extra":[1]})", "missing field `name`"},
      {R"({"other":1})", "missing field `path`"},
      {R"(["a","b"])", "ok"},
      {R"(["a"])", "invalid length 1, expected struct PathNameRequest with 2 elements"},
  });
  expect_ipc_reads<PathMoveRequest>({
      {R"({"path":"a","parent":"b"})", "ok"},
      {R"({"path":"a","name":"b"})", "missing field `parent`"},
  });
  expect_ipc_reads<SaveMarkdownImageRequest>({
      {R"({"documentPath":"a.md","mimeType":"image/png","dataBase64":""})", "missing field `document_path`"},
      {R"({"document_path":"a.md","mime_type":"image/png","data_base64":""})", "ok"},
      {R"(["a.md","image/png"])", "invalid length 2, expected struct SaveMarkdownImageRequest with 3 elements"},
  });
  expect_ipc_reads<ExportWebviewPdfRequest>({
      {R"(["out.pdf"])", "ok"},
      {R"([])", "invalid length 0, expected struct ExportWebviewPdfRequest with 1 element"},
      {R"(true)", "invalid type: boolean `true`, expected struct ExportWebviewPdfRequest"},
  });

  EXPECT_EQ(json::encode_compact(SaveFileResult{"/w/a.txt", 5'000'000'000, 1500}),
            R"({"path":"/w/a.txt","size":5000000000,"modified_ms":1500})");
}

TEST(LspRecords, DocumentRequestsRangesAndFormatting) {
  expect_ipc_reads<LspRequest>({
      {R"(["/a.c","c"])", "ok"},
      {R"(["/a.c","c","x","/w","main",3,4])", "ok"},
      {R"(["/a.c"])", "invalid length 1, expected struct LspRequest with 7 elements"},
      {R"([])", "invalid length 0, expected struct LspRequest with 7 elements"},
      {R"(["/a.c","c","x","/w","main",3,4,5])", "invalid length 8, expected fewer elements in array"},
      {R"({"path":"/a.c","languageId":"c","line":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"path":"/a.c","languageId":"c","line":null,"column":null,"symbol":null})", "ok"},
      {R"({"path":"/a.c","languageId":"c","content":null})", "invalid type: null, expected a string"},
      {R"({"languageId":"c"})", "missing field `path`"},
      {R"({"path":"/a.c"})", "missing field `languageId`"},
  });
  auto shortest = read_ipc<LspRequest>(R"(["/a.c","c"])");
  ASSERT_TRUE(shortest.ok());
  EXPECT_EQ(shortest->content, "");
  EXPECT_FALSE(shortest->workspace_path || shortest->symbol || shortest->line || shortest->column);
  auto full = read_ipc<LspRequest>(R"({"path":"/a.c","languageId":"c","line":12,"column":3})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->line, MachineWord{12});

  expect_ipc_reads<FormatRange>({
      {R"({"startLine":0,"startColumn":0,"endLine":1})", "missing field `endColumn`"},
      {R"([0,0,1])", "invalid length 3, expected struct FormatRange with 4 elements"},
      {R"([0,0,1,2])", "ok"},
      {R"([0,0,1,-2])", "invalid value: integer `-2`, expected usize"},
  });
  expect_ipc_reads<FormatRequest>({
      {R"(["/a.c","c"])", "invalid type: sequence, expected struct FormatRequest"},
      {R"({"path":"/a.c","languageId":"c"})", "ok"},
      {R"({"path":"/a.c","languageId":"c","range":null})", "ok"},
      {R"({"range":"x"})", "invalid type: string \"x\", expected struct FormatRange"},
      {R"({"range":[0,0,1,2]})", "missing field `path`"},
      {R"({"path":"/a.c","languageId":"c","content":null,"range":{"startLine":1}})", "missing field `startColumn`"},
  });
  auto format = read_ipc<FormatRequest>(R"({"path":"/a.c","languageId":"cpp","content":"int x;","range":[1,2,3,4]})");
  ASSERT_TRUE(format.ok());
  EXPECT_EQ(format->document.content, "int x;");
  EXPECT_EQ(format->range, (FormatRange{1, 2, 3, 4}));
  expect_ipc_reads<FormatConfigRequest>({
      {R"(["/w"])", "ok"},
      {R"([])", "invalid length 0, expected struct FormatConfigRequest with 1 element"},
  });

  LspTargetLocations targets{LspTargetKind::declaration, {{"/a.h", 1, 1, std::nullopt}}};
  EXPECT_EQ(json::encode_compact(targets),
            R"({"targetKind":"declaration","locations":[{"path":"/a.h","line":1,"column":1,"preview":null}]})");
  EXPECT_EQ(json::encode_compact(LspServerStatus{"python", std::nullopt, false, "No language server"}),
            R"({"languageId":"python","server":null,"available":false,"message":"No language server"})");
  EXPECT_EQ(json::encode_compact(std::optional<LspLocation>{}), "null");
  EXPECT_EQ(json::encode_compact(std::vector<LspDiagnostic>{{"/a.c", 2, 5, "warning", "unused"}}),
            R"([{"path":"/a.c","line":2,"column":5,"severity":"warning","message":"unused"}])");
}

TEST(ResultRecords, WrittenWithEveryKeyInTableOrder) {
  struct WriteCase {
    std::string written;
    std::string expected;
  };
  ClipboardImage image;
  image.width = 2;
  image.height = 1;
  image.rgba_base64 = "AAAAAP////8=";
  plugins::PluginRuntimeIncident incident;
  incident.incident_id = "i1";
  incident.reason = "unclean-exit";
  incident.occurred_at = 18'446'744'073'709'551'615ull;
  plugins::PluginConfigurationSnapshot stored{true, {{"b", 1}, {"a", json::Value::array({true, nullptr})}, {"B", "x"}}};
  V2StorageDiagnostics v2;
  v2.workspace_hash = "h";
  SessionSourceReport report;
  report.catalog_schema_version = -3;
  agent::AiRestoreModifiedFileResult removed{"/w/gone.c", std::nullopt, std::nullopt, 0, 0, true};
  agent::AiModifiedFile modified;
  modified.path = "/w/a.c";
  modified.name = "a.c";
  modified.additions = 1;
  modified.restore_contents = "";
  modified.expected_after_exists = true;
  agent::ApplyAiPatchResult patched{"p1", "/w/a.c", "int x;\n", "utf-8", 7, 0, modified};

  const WriteCase cases[] = {
      {json::encode_compact(FileTreeEntry{"/w/link", "link", FileTreeEntryKind::directory, false, true}),
       R"({"path":"/w/link","name":"link","kind":"directory","readonly":false,"has_children":true})"},
      {json::encode_compact(LargeFileChunk{"/w/big.log", "tail", "utf-8", 10, 6, 10, true}),
       R"({"path":"/w/big.log","contents":"tail","encoding":"utf-8","size":10,"offset":6,"chunkEnd":10,"eof":true})"},
      {json::encode_compact(ImageFileContent{"/w/a.png", "a.png", "iVBO", "image/png", 4, 0, true}),
       R"({"path":"/w/a.png","name":"a.png","data_base64":"iVBO","mime_type":"image/png","size":4,"modified_ms":0,"readonly":true})"},
      {json::encode_compact(PdfFileContent{"/w/a.pdf", "a.pdf", "JVBE", 4, 1500, false}),
       R"({"path":"/w/a.pdf","name":"a.pdf","data_base64":"JVBE","size":4,"modified_ms":1500,"readonly":false})"},
      {json::encode_compact(ClipboardContent{"", {image}}),
       R"({"text":"","images":[{"width":2,"height":1,"name":"clipboard-image-1.png","mimeType":"image/png","rgbaBase64":"AAAAAP////8="}]})"},
      {json::encode_compact(FormattedDocument{"int x;\n", false}), R"({"content":"int x;\n","changed":false})"},
      {json::encode_compact(FormatConfigResult{"/w/.clang-format", true}), R"({"path":"/w/.clang-format","created":true})"},
      {json::encode_compact(PythonProjectInspection{}),
       R"({"projectFile":"","projectRoot":"","availableProjects":[],"targets":[],"interpreter":{"program":"","prefixArgs":[],"version":"","source":"system"},"buildMode":"package"})"},
      {json::encode_compact(PythonProjectTarget{"cli", PythonTargetKind::module, "pkg.cli", {}, "/w"}),
       R"({"name":"cli","kind":"module","path":"pkg.cli","args":[],"cwd":"/w"})"},
      {json::encode_compact(NativeWindowCloseResolution::stale), R"("stale")"},
      {json::encode_compact(plugins::PluginRuntimeRecoveryReport{"s1", false, std::nullopt, "/h.log", std::nullopt, std::nullopt}),
       R"({"sessionId":"s1","safeMode":false,"incident":null,"healthLogPath":"/h.log","recoveredPluginStatePath":null,"recoveredHealthPath":null})"},
      {json::encode_compact(incident),
       R"({"incidentId":"i1","reason":"unclean-exit","pluginId":null,"pluginVersion":null,"phase":null,"occurredAt":18446744073709551615,"attributable":false})"},
      {json::encode_compact(stored), R"({"exists":true,"values":{"B":"x","a":[true,null],"b":1}})"},
      {json::encode_compact(plugins::PluginConfigurationSnapshot{}), R"({"exists":false,"values":{}})"},
      {json::encode_compact(FlashAdapterInspection{"p", "P", "a", "/x", std::string(64, 'f'), false, "/d"}),
       R"({"pluginId":"p","pluginName":"P","adapterId":"a","executablePath":"/x","executableSha256":")" +
           std::string(64, 'f') + R"(","supportsRead":false,"runtimeDirectory":"/d"})"},
      {json::encode_compact(SavedMarkdownImage{"/w/assets/i.png", "assets/i.png", "i.png", 4'294'967'296}),
       R"({"path":"/w/assets/i.png","relative_path":"assets/i.png","name":"i.png","size":4294967296})"},
      {json::encode_compact(UpdateReleaseInfo{"2.0.0", "1.9.0", ""}), R"({"version":"2.0.0","currentVersion":"1.9.0","notes":""})"},
      {json::encode_compact(std::optional<UpdateReleaseInfo>{}), "null"},
      {json::encode_compact(agent::AiRestoreModifiedFilesResult{}), R"({"files":[]})"},
      {json::encode_compact(removed),
       R"({"path":"/w/gone.c","contents":null,"encoding":null,"size":0,"modifiedMs":0,"deleted":true})"},
      {json::encode_compact(patched),
       R"({"proposalId":"p1","path":"/w/a.c","contents":"int x;\n","encoding":"utf-8","size":7,"modifiedMs":0,"modifiedFile":{"path":"/w/a.c","name":"a.c","status":"modified","unifiedDiff":"","additions":1,"deletions":0,"restoreContents":"","expectedAfterExists":true}})"},
      {json::encode_compact(report),
       R"({"sessionId":"","profileRoot":"","source":"","primarySource":"","fallbackSource":null,"v2PrimaryEnabled":false,"shadowWritesEnabled":false,"legacyMirrorPending":false,"migrationState":"","consistency":"","catalogSchemaVersion":-3,"catalogError":null,"legacy":[],"v2":[],"divergences":[],"warnings":[]})"},
      {json::encode_compact(StorageDivergence{std::nullopt, "session", "digest_mismatch", "a", std::nullopt}),
       R"({"workspaceKey":null,"scope":"session","reason":"digest_mismatch","legacyDigest":"a","v2Digest":null})"},
      {json::encode_compact(WebSearchBrokerTestResult{false, "HTTP 503"}), R"({"ok":false,"message":"HTTP 503"})"},
      {json::encode_compact(AiSlashCommandList{{{"review", agent_config::AiSlashCommandDomain::internal, "review", "Review",
                                                 "Review changes", "Review", false}}}),
       R"({"commands":[{"id":"review","domain":"internal","name":"review","label":"Review","description":"Review changes","prompt":"Review","allowEmptyMessage":false}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);

  // Every version-2 check is written, absent ones as null.
  auto v2_object = json::encode(v2);
  EXPECT_EQ(v2_object.size(), 38u);
  EXPECT_TRUE(v2_object["logMatchesSnapshot"].is_null());
  EXPECT_EQ(v2_object["workspaceHash"], "h");
}

TEST(NativeWindowRecords, HostContextRefusesUnknownKeysAndResolutionReadsBothForms) {
  expect_ipc_reads<NativeWindowHostContext>({
      {R"({"theme":"dark","locale":"en"})", "ok"},
      {R"({"theme":"dark","locale":"en","zoom":1})", "unknown field `zoom`, expected `theme` or `locale`"},
      {R"({"locale":"en"})", "missing field `theme`"},
      {R"({"theme":"dark"})", "missing field `locale`"},
      {R"(["light"])", "invalid length 1, expected struct NativeWindowHostContext with 2 elements"},
      {R"(["light","en","x"])", "invalid length 3, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct NativeWindowHostContext"},
  });
  auto padded = read_ipc<NativeWindowHostContext>(R"(["  Light ","zh-CN"])");
  ASSERT_TRUE(padded.ok());
  EXPECT_EQ(*padded, (NativeWindowHostContext{"  Light ", "zh-CN"}));  // kept exactly as sent

  expect_ipc_reads<NativeWindowCloseResolution>({
      {R"("blocked")", "ok"},
      {R"({"blocked":null})", "ok"},
      {R"("Blocked")", "unknown variant `Blocked`, expected one of `accepted`, `blocked`, `stale`"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"blocked":null,"stale":null})", "invalid value: map, expected map with a single key"},
      {R"({"blocked":1})", "invalid type: integer `1`, expected unit"},
  });
  EXPECT_EQ(read_ipc<NativeWindowCloseResolution>(R"({"blocked":null})").value(), NativeWindowCloseResolution::blocked);
}

TEST(StreamDeliveryRecords, ReadsBothFormsAndRefusesBadCounts) {
  const std::string base =
      R"("sessionId":"s","messageId":"m","streamId":"t","responseEventCount":10,"callbackEventCount":9,)"
      R"("appliedEventCount":9,"sequencedEventCount":9,"uniqueSequenceCount":8,"missingSequenceCount":2,)"
      R"("missingMiddleSequenceCount":1,"missingTailSequenceCount":1,"duplicateSequenceCount":1,)"
      R"("outOfOrderCount":0,"unexpectedSequenceCount":0,"ignoredEventCount":0,"sequenceCaptureAvailable":true,)"
      R"("activeAtResponse":true)";
  auto with = [&](std::string extra) { return "{" + base + "," + extra + "}"; };
  const std::string array20 = R"(["s","m","t",10,9,9,9,8,2,1,1,[[3,7]],1,0,0,0,true,null,null,true])";
  const std::string cases[][2] = {
      {with(R"("missingSequenceRanges":[])"), "ok"},
      {with(R"("missingSequenceRanges":null)"), "invalid type: null, expected a sequence"},
      {with(R"("missingSequenceRanges":[[3,7],{"start":9,"end":2}],"rawSequences":[1,2])"), "ok"},
      {with(R"("missingSequenceRanges":[[3]])"), "invalid length 1, expected struct AiStreamSequenceRange with 2 elements"},
      {with(R"("missingSequenceRanges":[[3,4,5]])"), "invalid length 3, expected fewer elements in array"},
      {with(R"("missingSequenceRanges":[3])"), "invalid type: integer `3`, expected struct AiStreamSequenceRange"},
      {with(R"("missingSequenceRanges":[],"terminalEventType":"done","terminalSequence":9)"), "ok"},
      {with(R"("missingSequenceRanges":[],"terminalSequence":-1)"), "invalid value: integer `-1`, expected usize"},
      {R"({"responseEventCount":18446744073709551615,)" + base.substr(base.find("\"callbackEventCount")) +
           R"(,"sessionId":"s","messageId":"m","streamId":"t","missingSequenceRanges":[]})", "ok"},
      {R"({"sessionId":"s","messageId":"m","streamId":"t","responseEventCount":-1})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"sessionId":"s","messageId":"m","streamId":"t","responseEventCount":2.5})",
       "invalid type: floating point `2.5`, expected usize"},
      {R"({"sessionId":"s","messageId":"m","streamId":"t"})", "missing field `responseEventCount`"},
      {array20, "ok"},
      {R"(["s","m","t",10,9,9,9,8,2,1,1,[],1,0,0,0,true])",
       "invalid length 17, expected struct AiStreamDeliveryDiagnostics with 20 elements"},
      {R"(["s","m","t",10,9,9,9,8,2,1,1,[],1,0,0,0,true,null,null,true,1])",
       "invalid length 21, expected fewer elements in array"},
      {R"("report")", "invalid type: string \"report\", expected struct AiStreamDeliveryDiagnostics"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(testing::ipc_outcome<AiStreamDeliveryDiagnostics>(text), error) << text;

  auto object = read_ipc<AiStreamDeliveryDiagnostics>(with(R"("missingSequenceRanges":[{"start":3,"end":7}])"));
  auto array = read_ipc<AiStreamDeliveryDiagnostics>(array20);
  ASSERT_TRUE(object.ok() && array.ok());
  EXPECT_EQ(object->missing_sequence_ranges, array->missing_sequence_ranges);
  EXPECT_FALSE(object->terminal_event_type || object->terminal_sequence);
  // What is read is what is logged: a report written back reads to the same values.
  auto again = read_ipc<AiStreamDeliveryDiagnostics>(json::encode_compact(*array));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(json::encode_compact(*again), json::encode_compact(*array));
}

}  // namespace
}  // namespace mirel::commands
