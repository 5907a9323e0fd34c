#include "agent/tools/session_image_assets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agent/tools/html_preview_capture.h"
#include "agent/tools/image_evidence_fixtures.h"
#include "agent/tools/image_fixtures.h"
#include "agent/tools/tool_result_images.h"
#include "base/base64.h"
#include "base/sha256.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;
using testing::make_png;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string data_url(const std::string& mime, const std::string& bytes) {
  return "data:" + mime + ";base64," + base64_encode(bytes);
}

json::Value attachment(const std::string& mime, const std::string& bytes) {
  return json::Value{{"mimeType", mime}, {"dataUrl", data_url(mime, bytes)}};
}

// A profile folder of its own for each test.
class SessionImages : public ::testing::Test {
 protected:
  SessionImages() { env_.set("MIREL_AI_HOME", home_.path().string()); }
  fs::path home() const { return home_.path(); }
  fs::path folder(const std::string& session) const { return session_assets_dir(home(), session).value(); }

  SessionImageAssetMetadata store(const std::string& session, const std::string& bytes,
                                  const std::string& mime = "image/png", const std::string& name = "shot.png",
                                  std::uint64_t index = 0) {
    return store_session_image_asset(home(), {session, "message-1", "call-1"}, index, name, mime, bytes).value();
  }

  testing::TempDir home_;
  testing::ScopedEnv env_;
};

TEST(SessionImageIds, AcceptOnlyImageAndSixtyFourHexDigits) {
  const std::string hex(64, 'a');
  const std::pair<std::string, bool> cases[] = {
      {"image-" + hex, true},
      {"image-" + std::string(32, 'A') + std::string(32, '0'), true},
      {"image-" + hex.substr(1), false},
      {"image-" + hex + "a", false},
      {"photo-" + hex, false},
      {"image-" + hex.substr(1) + "g", false},
  };
  for (const auto& [id, ok] : cases) {
    EXPECT_EQ(session_image_asset_id_matches(id), ok) << id;
    EXPECT_EQ(is_session_image_asset_id(id).ok(), ok) << id;
  }
  EXPECT_EQ(is_session_image_asset_id("image-").error().message, "AI session image id is invalid");
}

TEST(SessionImageIds, SniffTheFourImageTypes) {
  using Type = std::optional<std::pair<std::string, std::string>>;
  const std::pair<std::string, Type> cases[] = {
      {testing::kPngBytes, Type{{"image/png", "png"}}},
      {testing::kJpegBytes, Type{{"image/jpeg", "jpg"}}},
      {std::string("\xFF\xD8\xFF", 3), Type{{"image/jpeg", "jpg"}}},
      {std::string("\xFF\xD8", 2), std::nullopt},
      {testing::kGifBytes, Type{{"image/gif", "gif"}}},
      {std::string("RIFF\0\0\0\0WEBP", 12), Type{{"image/webp", "webp"}}},
      {"RIFF\0\0\0\0WEB", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_image_type(bytes), type) << bytes;
}

TEST(SessionImageIds, FolderIsTheDigestOfTheTrimmedSessionId) {
  fs::path profile = "/p";
  EXPECT_EQ(session_assets_dir(profile, " abc\t").value(), profile / "sessions/assets" / sha256_hex("abc"));
  EXPECT_TRUE(session_assets_dir(profile, std::string(256, 's')).ok());
  for (const std::string& bad : {std::string(), std::string("  "), std::string(257, 's')}) {
    EXPECT_EQ(session_assets_dir(profile, bad).error().message, "AI session id is invalid");
  }
}

TEST_F(SessionImages, StoresUnderProvenanceBoundIdsAndLoadsWithChecks) {
  const std::string png = make_png(8, 8);
  auto metadata = store("S", png, "image/png", "  shot\r\n.png ");
  EXPECT_EQ(metadata.name, "shot.png");
  EXPECT_EQ(metadata.image_id, session_image_provenance_id({"S", "message-1", "call-1"}, 0, png));
  EXPECT_EQ(store("S", png).image_id, metadata.image_id);
  EXPECT_NE(store("S", png, "image/png", "x", 1).image_id, metadata.image_id);
  EXPECT_EQ(read_file(folder("S") / (metadata.image_id + ".json")),
            "{\n  \"imageId\": \"" + metadata.image_id + "\",\n  \"name\": \"shot.png\",\n  \"mimeType\": \"image/png\",\n"
            "  \"extension\": \"png\",\n  \"contentSha256\": \"" + sha256_hex(png) + "\",\n  \"originSessionId\": \"S\",\n"
            "  \"originMessageId\": \"message-1\",\n  \"toolCallId\": \"call-1\",\n  \"imageIndex\": 0\n}\n");
  auto opened = open_session_image_asset(home(), "S", metadata.image_id);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(opened->data_url, data_url("image/png", png));
  EXPECT_EQ(opened->asset_id, metadata.image_id);

  EXPECT_EQ(store_session_image_asset(home(), {"S", "m", "c"}, 0, "n", "image/PNG", png).error().message,
            "Unsupported AI session image MIME type: image/PNG");
  EXPECT_EQ(store_session_image_asset(home(), {"S", "m", "c"}, 1ull << 32, "n", "image/png", png).error().message,
            "AI session image index exceeds the supported range");
  EXPECT_EQ(store_session_image_asset(home(), {std::string(257, 's'), "m", "c"}, 0, "n", "image/png", png).error().message,
            "AI session id is invalid");
}

TEST_F(SessionImages, ToolImageProvenanceNamesItsCallAndIndex) {
  const std::string png = make_png(8, 8);
  const std::string id = store("S", png).image_id;
  const std::string second = store("S", png, "image/png", "shot.png", 1).image_id;
  // An asset written before provenance was recorded: its id is not bound to any call.
  const std::string legacy = "image-" + std::string(64, 'a');
  {
    std::ofstream(folder("S") / (legacy + ".png"), std::ios::binary) << png;
    std::ofstream(folder("S") / (legacy + ".json"))
        << R"({"imageId":")" << legacy << R"(","name":"old.png","mimeType":"image/png","extension":"png"})";
  }
  struct Case {
    std::string image_id;
    std::string call;
    std::uint32_t index;
    bool tolerate;
    std::string error;  // empty: passes
  };
  const std::vector<Case> cases = {
      {id, "call-1", 0, false, ""},
      {id, "call-2", 0, true, "AI session tool image provenance mismatch"},
      {second, "call-1", 0, true, "AI session tool image provenance mismatch"},
      {second, "call-1", 1, false, ""},
      {legacy, "call-1", 0, true, ""},
      {legacy, "call-1", 7, true, ""},
      {legacy, "call-1", 0, false, "AI session tool image is missing registered provenance"},
      {"image-x", "call-1", 0, true, "AI session image id is invalid"},
  };
  for (const auto& c : cases) {
    Status status = check_tool_image_provenance("S", c.image_id, c.call, c.index, c.tolerate);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << c.image_id << " " << c.call << ": " << status.error().message;
    } else {
      ASSERT_FALSE(status.ok()) << c.image_id << " " << c.call;
      EXPECT_EQ(status.error().message, c.error);
    }
  }
}

TEST_F(SessionImages, LoadingRefusesDamagedOrSwappedAssets) {
  const std::string png = make_png(8, 8);
  const std::string id = store("S", png).image_id;
  const fs::path json_path = folder("S") / (id + ".json");
  const fs::path image_path = folder("S") / (id + ".png");
  const std::string original = read_file(json_path);
  auto rewrite = [&](const std::string& from, const std::string& to) {
    std::string text = original;
    text.replace(text.find(from), from.size(), to);
    std::ofstream(json_path, std::ios::trunc) << text;
  };
  struct Case {
    std::function<void()> damage;
    std::string expected;
  };
  const Case cases[] = {
      {[&] { rewrite("\"name\": \"shot.png\",", ""); }, "Unable to parse AI session image metadata: missing field `name`"},
      {[&] { rewrite("\"image/png\"", "\"image/PNG\""); }, "Unsupported AI session image MIME type: image/PNG"},
      {[&] { rewrite("\"image/png\",\n  \"extension\": \"png\"", "\"image/jpeg\",\n  \"extension\": \"jpeg\""); },
       "AI session image metadata is invalid"},
      {[&] { rewrite("\"imageIndex\": 0", "\"imageIndex\": 1"); }, "AI session image asset provenance identity mismatch"},
      {[&] { std::ofstream(image_path, std::ios::trunc) << "other"; }, "AI session image asset content hash mismatch"},
      {[&] { fs::remove(json_path); }, "Unable to read AI session image metadata: "},
  };
  for (const auto& c : cases) {
    std::ofstream(json_path, std::ios::trunc) << original;
    std::ofstream(image_path, std::ios::binary | std::ios::trunc) << png;
    c.damage();
    auto loaded = load_session_image_asset(home(), "S", id);
    ASSERT_FALSE(loaded.ok()) << c.expected;
    EXPECT_TRUE(loaded.error().message.starts_with(c.expected)) << loaded.error().message;
  }
  // An id in another letter case passes the form check but names no file.
  std::ofstream(json_path, std::ios::trunc) << original;
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.replace(0, 6, "image-");
  EXPECT_TRUE(load_session_image_asset(home(), "S", upper).error().message.starts_with("Unable to read AI session image metadata"));
}

TEST_F(SessionImages, SizeLimitIsThirtyTwoMebibytes) {
  std::string big(kSessionImageSizeLimit, 'x');
  auto stored = store_session_image_asset(home(), {"S", "m", "c"}, 0, "big", "image/png", big);
  ASSERT_TRUE(stored.ok());
  ASSERT_TRUE(load_session_image_asset(home(), "S", stored->image_id).ok());
  big.push_back('x');
  EXPECT_EQ(store_session_image_asset(home(), {"S", "m", "c"}, 1, "big", "image/png", big).error().message,
            "AI session image exceeds the 33554432 byte session asset limit");
  // A file grown on disk beyond the limit (metadata without digests, so only the size speaks).
  SessionImageAssetMetadata bare;
  bare.image_id = stored->image_id;
  bare.name = "big";
  bare.mime_type = "image/png";
  bare.extension = "png";
  std::ofstream(folder("S") / (bare.image_id + ".json"), std::ios::trunc) << session_image_metadata_text(bare);
  std::ofstream(folder("S") / (bare.image_id + ".png"), std::ios::binary | std::ios::trunc) << big;
  EXPECT_EQ(load_session_image_asset(home(), "S", bare.image_id).error().message,
            "AI session image asset exceeds the supported size");
}

TEST_F(SessionImages, LoadsAListOnceEachOrFailsWhole) {
  const std::string a = store("S", make_png(4, 4, 1)).image_id;
  const std::string b = store("S", make_png(4, 4, 2), "image/png", "b", 1).image_id;
  auto images = load_session_images("S", {b, a, b, b});
  ASSERT_TRUE(images.ok());
  ASSERT_EQ(images->size(), 2u);
  EXPECT_EQ((*images)[0].asset_id, b);
  EXPECT_EQ((*images)[1].asset_id, a);
  EXPECT_EQ(load_session_images("S", {a, "image-bad"}).error().message, "AI session image id is invalid");
}

TEST_F(SessionImages, AtomicWritesReplaceWholeFilesAndLeaveNoTemporaries) {
  fs::create_directories(home() / "f");
  const fs::path target = home() / "f" / "a.png";
  ASSERT_TRUE(write_session_asset_atomically(target, "old content").ok());
  ASSERT_TRUE(write_session_asset_atomically(target, "new").ok());
  EXPECT_EQ(read_file(target), "new");
  fs::create_directories(home() / "f" / "dir.png");
  auto failed = write_session_asset_atomically(home() / "f" / "dir.png", "x");
  EXPECT_TRUE(failed.error().message.starts_with("Unable to replace AI session image asset: ")) << failed.error().message;
  EXPECT_TRUE(write_session_asset_atomically(home() / "missing" / "a.png", "x")
                  .error().message.starts_with("Unable to create temporary AI session image asset: "));
  EXPECT_EQ(write_session_asset_atomically("a.png", "x").error().message, "AI session image asset has no parent directory");
  for (const auto& entry : fs::directory_iterator(home() / "f")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
  }
}

TEST_F(SessionImages, BranchCopiesAndAFailedBranchTakesBackOnlyItsOwnFiles) {
  const std::string a = store("S", make_png(4, 4, 1)).image_id;
  const std::string b = store("S", make_png(4, 4, 2), "image/png", "b", 1).image_id;
  EXPECT_TRUE(branch_session_images("S", "T0", {}).ok());
  EXPECT_FALSE(fs::exists(folder("T0")));
  EXPECT_TRUE(branch_session_images("S", "T0", {"image-" + std::string(64, '0')}).error().message.starts_with(
      "Unable to read AI session image metadata"));
  EXPECT_FALSE(fs::exists(folder("T0")));
  EXPECT_EQ(branch_session_images("S", " S ", {a}).error().message,
            "AI session image branch target must differ from its source");

  ASSERT_TRUE(branch_session_images("S", "T1", {a, b, a}).ok());
  EXPECT_EQ(load_session_image_asset(home(), "T1", b).value().bytes, make_png(4, 4, 2));

  // T2 already holds an asset of its own; the branch's second metadata file cannot be written.
  const std::string own = store("T2", make_png(4, 4, 3)).image_id;
  fs::create_directories(folder("T2") / (b + ".json"));
  auto failed = branch_session_images("S", "T2", {a, b});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message.starts_with("Unable to replace AI session image asset: "));
  EXPECT_TRUE(load_session_image_asset(home(), "T2", own).ok());
  EXPECT_FALSE(fs::exists(folder("T2") / (a + ".png")));
  EXPECT_FALSE(fs::exists(folder("T2") / (a + ".json")));
  EXPECT_FALSE(fs::exists(folder("T2") / (b + ".png")));

  EXPECT_TRUE(delete_session_assets("T1").ok());
  EXPECT_FALSE(fs::exists(folder("T1")));
  EXPECT_TRUE(delete_session_assets("never-had-any").ok());
}

TEST_F(SessionImages, ExportChoosesAFreeSafeNameAndNeverReplaces) {
  testing::TempDir workspace;
  const std::string png = make_png(4, 4);
  const std::string id = store("S", png, "image/png", "Build Output.png").image_id;
  const fs::path images = fs::canonical(workspace.path()) / ".ai/images";
  struct Case {
    std::optional<std::string> preferred;
    std::string file;
  };
  const Case cases[] = {
      {std::nullopt, "Build Output.png"},
      {"   ", "Build Output-2.png"},
      {"../../outside/evil.png", "evil.png"},
      {"con", "generated-image.png"},
      {"COM3.txt", "generated-image-2.png"},
      {"a*b?c.png", "abc.png"},
      {". . ..", "generated-image-3.png"},
      {std::string(300, 'x'), std::string(120, 'x') + ".png"},
  };
  for (const auto& c : cases) {
    auto exported = export_session_image_to_workspace(workspace.path(), "S", id, c.preferred);
    ASSERT_TRUE(exported.ok()) << exported.error().message;
    EXPECT_EQ(exported->path, (images / c.file).string());
    EXPECT_EQ(exported->size, png.size());
    EXPECT_EQ(read_file(images / c.file), png);
  }
  std::ofstream(images / "shot.png") << "mine";
  std::ofstream(images / "shot-2.png") << "mine too";
  EXPECT_EQ(export_session_image_to_workspace(workspace.path(), "S", id, "shot").value().path,
            (images / "shot-3.png").string());
  EXPECT_EQ(read_file(images / "shot.png"), "mine");
  for (const auto& entry : fs::directory_iterator(images)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp"));
  }
}

TEST_F(SessionImages, ExportRefusesMismatchedBytesAndPathsOutside) {
  testing::TempDir workspace;
  const std::string jpeg_as_png = store("S", testing::kJpegBytes).image_id;
  EXPECT_EQ(export_session_image_to_workspace(workspace.path(), "S", jpeg_as_png, std::nullopt).error().message,
            "AI session image asset signature does not match its metadata");
  const std::string text = store("S", "not an image", "image/png", "t", 1).image_id;
  EXPECT_EQ(export_session_image_to_workspace(workspace.path(), "S", text, std::nullopt).error().message,
            "AI session image asset signature is invalid");
  const std::string png = store("S", make_png(4, 4), "image/png", "p", 2).image_id;
  std::ofstream(workspace.path() / "file") << "x";
  EXPECT_EQ(export_session_image_to_workspace(workspace.path() / "file", "S", png, std::nullopt).error().message,
            "Workspace path is not a directory");
  EXPECT_TRUE(export_session_image_to_workspace(workspace.path() / "missing", "S", png, std::nullopt)
                  .error().message.starts_with("Unable to resolve workspace directory: "));
  testing::TempDir elsewhere;
  fs::create_directories(workspace.path() / "w/.ai");
  fs::create_directory_symlink(elsewhere.path(), workspace.path() / "w/.ai/images");
  auto outside = export_session_image_to_workspace(workspace.path() / "w", "S", png, std::nullopt);
  ASSERT_FALSE(outside.ok());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(SessionImages, PresentImageShowsAnAssetOfTheCallsSession) {
  const std::string id = store("S", make_png(4, 4), "image/png", "plot.png").image_id;
  WorkspaceToolContext context;
  context.session_id = "S";
  context.tool_call_id = "call-9";
  auto shown = present_image_tool(context, json::Value{{"imageId", id}, {"caption", "  line one\nline two  "}});
  ASSERT_TRUE(shown.ok()) << shown.error().message;
  EXPECT_EQ(shown->summary, "Workspace tool result: presented image " + id);
  EXPECT_EQ(shown->result["name"], "line oneline two");
  const json::Value& presented = shown->result["__mirel_aiPresentedImage"];
  EXPECT_EQ(presented["id"], "call-9");
  EXPECT_EQ(presented["assetId"], id);
  EXPECT_EQ(presented_image_from_tool_result(shown->result)->name, "line oneline two");
  EXPECT_EQ(present_image_tool(context, json::Value{{"imageId", id}, {"caption", "\n\n"}}).value().result["name"], "plot.png");
  EXPECT_EQ(present_image_tool(context, json::Value{{"imageId", id}, {"caption", std::string(200, 'c')}})
                .value().result["name"].get<std::string>().size(), 160u);

  const std::pair<json::Value, std::string> refusals[] = {
      {json::Value::array(), "Workspace tool arguments must be a JSON object"},
      {json::Value::object(), "present_image requires imageId"},
      {json::Value{{"imageId", "  "}}, "present_image requires imageId"},
      {json::Value{{"imageId", 5}}, "Workspace tool argument `imageId` must be a string"},
      {json::Value{{"imageId", " " + id}}, "AI session image id is invalid"},
      {json::Value{{"imageId", id}, {"caption", 1}}, "Workspace tool argument `caption` must be a string"},
  };
  for (const auto& [arguments, text] : refusals) {
    EXPECT_EQ(present_image_tool(context, arguments).error().message, text) << arguments.dump();
  }
}

TEST_F(SessionImages, AttachingNamesAndStoresEveryImageOfAResult) {
  const std::string png = make_png(4, 4);
  struct Case {
    json::Value result;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{{"windowTitle", "Build Output"}, {"__mirel_aiImageAttachment", attachment("image/png", png)}}, {"Build Output.png"}},
      {{{"windowTitle", "main.c - Editor"}, {"__mirel_aiImageAttachment", attachment("image/png", png)}},
       {"main.c - Editor"}},
      {{{"shots", json::Value::array({json::Value{{"name", "D:\\shots\\board.jpg"},
                                                  {"__mirel_aiImageAttachment", attachment("image/png", png)}},
                                      json::Value{{"name", " \n "}, {"__mirel_aiImageAttachment", attachment("image/png", png)}}})}},
       {"board.jpg", "generated-image-2.png"}},
      {{{"__mirel_aiImageAttachment", attachment("image/png", png)}}, {"generated-image.png"}},
  };
  for (const auto& c : cases) {
    json::Value result = c.result;
    ASSERT_TRUE(attach_tool_result_images(result, {"S", "m", "c"}).ok()) << c.result.dump();
    ASSERT_EQ(result["imageAssets"].size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const json::Value& entry = result["imageAssets"][i];
      EXPECT_EQ(entry["name"], c.names[i]);
      EXPECT_EQ(entry["imageIndex"], i);
      EXPECT_EQ(entry["originSessionId"], "S");
      EXPECT_EQ(entry["contentSha256"], sha256_hex(png));
    }
    if (c.names.size() == 2) {
      EXPECT_NE(result["imageAssets"][0]["imageId"], result["imageAssets"][1]["imageId"]);
    }
  }

  json::Value preview = html_preview_capture_result(
                            "S", "index.html", png,
                            json::Value{{"documentVersion", 7}, {"capturedAtMs", 1700000000000ull}, {"width", 4},
                                        {"height", 4}, {"sourceHash", "h"}, {"unsaved", false}, {"previewId", "p"},
                                        {"navigationGeneration", 2}, {"viewport", {{"w", 4}}}, {"resourceFailed", false},
                                        {"settled", true}})
                            .value();
  ASSERT_TRUE(attach_tool_result_images(preview, {"S", "m", "c"}).ok());
  EXPECT_EQ(preview["imageAssets"][0], (json::Value{{"imageId", preview["imageAssets"][0]["imageId"]},
                                                    {"name", "generated-image.png"},
                                                    {"mimeType", "image/png"}}));
}

TEST_F(SessionImages, AttachingRefusesBadAttachmentsAndLeavesPlainResults) {
  json::Value plain{{"text", "no image"}};
  ASSERT_TRUE(attach_tool_result_images(plain, {"S", "m", "c"}).ok());
  EXPECT_EQ(plain, (json::Value{{"text", "no image"}}));
  EXPECT_FALSE(fs::exists(home() / "sessions"));

  const std::string png = make_png(4, 4);
  const std::pair<json::Value, std::string> cases[] = {
      {{{"__mirel_aiImageAttachment", {{"mimeType", "image/jpeg"}, {"dataUrl", data_url("image/png", png)}}}},
       "Workspace tool image MIME type does not match its data URL"},
      {{{"__mirel_aiImageAttachment", {{"mimeType", "image/PNG"}, {"dataUrl", "data:image/PNG;base64,AAAA"}}}},
       "Unsupported AI session image MIME type: image/PNG"},
      {{{"__mirel_aiImageAttachment", {{"mimeType", "image/png"}, {"dataUrl", "data:image/png,AAAA"}}}},
       "Workspace tool image data URL must be base64 encoded"},
      {{{"__mirel_aiImageAttachment", {{"mimeType", "image/png"}, {"dataUrl", "data:image/png;base64,AAA"}}}},
       "Unable to decode AI session image: "},
      {json::Value::array({json::Value{{"__mirel_aiImageAttachment", attachment("image/png", png)}}}),
       "Image-producing workspace tool result must be a JSON object"},
  };
  for (const auto& [result, text] : cases) {
    json::Value changed = result;
    auto attached = attach_tool_result_images(changed, {"S", "m", "c"});
    ASSERT_FALSE(attached.ok()) << result.dump();
    EXPECT_TRUE(attached.error().message.starts_with(text)) << attached.error().message;
  }

  std::vector<AiImageAttachment> unique;
  json::Value twice{{"a", {{"__mirel_aiImageAttachment", attachment("image/png", png)}}},
                    {"b", {{"__mirel_aiImageAttachment", attachment("image/png", png)}}},
                    {"c", {{"__mirel_aiImageAttachment", {{"mimeType", "image/png"}}}}}};
  collect_unique_image_attachments(twice, unique);
  EXPECT_EQ(unique.size(), 1u);
}

TEST_F(SessionImages, ProviderGeneratedImagesAreStoredByTheirContent) {
  const std::string png = make_png(4, 4);
  const std::string base64 = base64_encode(png);
  const std::pair<std::string, std::string> names[] = {
      {"cat.jpg", "cat.png"}, {"   ", "generated-image.png"}, {".hidden", ".hidden.png"}, {"a/b/sunset.webp", "sunset.png"}};
  for (const auto& [display, stored] : names) {
    auto image = save_generated_image_asset("S", "m", "ig-1", 0, display, base64);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->name, stored);
    EXPECT_EQ(image->mime_type, "image/png");
    EXPECT_EQ(image->id, image->asset_id);
  }
  EXPECT_EQ(save_generated_image_asset("S", "m", "ig-1", 0, "x", base64).value().asset_id,
            save_generated_image_asset("S", "m", "ig-1", 0, "y", base64).value().asset_id);
  EXPECT_NE(save_generated_image_asset("S", "m", "ig-1", 1, "x", base64).value().asset_id,
            save_generated_image_asset("S", "m", "ig-1", 0, "x", base64).value().asset_id);
  const std::string unsupported = "Provider generated image is not a supported PNG, JPEG, or WebP payload";
  EXPECT_EQ(save_generated_image_asset("S", "m", "g", 0, "x", base64_encode(testing::kGifBytes)).error().message, unsupported);
  EXPECT_EQ(save_generated_image_asset("S", "m", "g", 0, "x", base64_encode("ab")).error().message, unsupported);
  EXPECT_TRUE(save_generated_image_asset("S", "m", "g", 0, "x", base64.substr(1)).error().message.starts_with(
      "Unable to decode AI session image: "));
}

TEST(HtmlPreviewCapture, BuildsTheResultAndItsEvidence) {
  json::Value metadata{{"documentVersion", "r-12"}, {"capturedAtMs", 1700000000000ull}, {"width", 800},
                       {"height", 600}, {"sourceHash", "abc"}, {"unsaved", true}, {"previewId", "p-1"},
                       {"navigationGeneration", 3}, {"viewport", {{"width", 800}}}, {"resourceFailed", false},
                       {"settled", true}, {"clip", {{"x", 1}}}};
  json::Value result = html_preview_capture_result("S", "site/index.html", "", metadata).value();
  EXPECT_EQ(result["pngBytes"], 0);
  EXPECT_EQ(result["timings"], json::Value::object());
  EXPECT_FALSE(result.contains("clip"));
  EXPECT_EQ(result["previewEvidence"]["sourceRevision"], "r-12");
  EXPECT_EQ(result["previewEvidence"]["capturedAt"], "1700000000000");
  EXPECT_EQ(result["previewEvidence"]["pngSha256"], sha256_hex(""));
  EXPECT_EQ(result["previewEvidence"]["resourceStatus"], (json::Value{{"resourceFailed", false}, {"settled", true}}));
  EXPECT_EQ(result["__mirel_aiImageAttachment"]["dataUrl"], "data:image/png;base64,");

  struct Case {
    const char* key;
    json::Value value;
    std::string expected;
  };
  const Case cases[] = {
      {"documentVersion", 7, "ok"},
      {"documentVersion", "", "Invalid HTML preview source revision"},
      {"documentVersion", nullptr, "HTML preview capture metadata missing documentVersion"},
      {"documentVersion", -1, "Invalid HTML preview source revision"},
      {"capturedAtMs", 1.5e12, "Invalid HTML preview capture time"},
      {"settled", nullptr, "HTML preview capture metadata missing settled"},
      {"timings", nullptr, "ok"},
  };
  for (const auto& c : cases) {
    json::Value changed = metadata;
    changed[c.key] = c.value;
    auto built = html_preview_capture_result("S", "p", "x", changed);
    EXPECT_EQ(built.ok() ? "ok" : built.error().message, c.expected) << c.key;
    if (built.ok() && std::string(c.key) == "timings") {
      EXPECT_TRUE((*built)["timings"].is_null());
    }
  }
}

}  // namespace
}  // namespace mirel::agent::tools
