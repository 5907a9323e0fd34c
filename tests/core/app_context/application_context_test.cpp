#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "core/app_context/application_context.h"
#include "core/app_context/asset_table.h"

namespace mirel::app_context {
namespace {

// A table like the generated one: sorted paths, zstd-compressed bytes.
class TestTable {
 public:
  explicit TestTable(std::vector<std::pair<std::string, std::string>> files) {
    std::sort(files.begin(), files.end());
    for (auto& [path, content] : files) {
      std::string packed(ZSTD_compressBound(content.size()), '\0');
      packed.resize(ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), 3));
      paths_.push_back(path);
      blobs_.push_back(std::move(packed));
      sizes_.push_back(content.size());
    }
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      entries_.push_back({paths_[i], reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size(),
                          sizes_[i]});
    }
  }
  AssetTable table() const { return entries_; }
  std::vector<EmbeddedAsset>& entries() { return entries_; }

 private:
  std::vector<std::string> paths_;
  std::vector<std::string> blobs_;
  std::vector<std::size_t> sizes_;
  std::vector<EmbeddedAsset> entries_;
};

TEST(AssetTable, ServesByTheFallbackOrderAndAlwaysEndsAtTheApp) {
  TestTable assets({{"/index.html", "<app>"},
                    {"/about.html", "<about>"},
                    {"/docs/index.html", "<docs>"},
                    {"/assets/index-1a.js", "js"},
                    {"/assets/parser.wasm", "wasm"}});
  struct Case {
    std::string url_path;
    std::string served_path;
    std::string body;
  } cases[] = {
      {"/", "/index.html", "<app>"},
      {"", "/index.html", "<app>"},
      {"/index.html?mirel_aiWindow=completion-toast&title=x", "/index.html", "<app>"},
      {"/about", "/about.html", "<about>"},
      {"/docs", "/docs/index.html", "<docs>"},
      {"/docs/", "/docs/index.html", "<docs>"},
      {"/assets/index-1a.js#frag", "/assets/index-1a.js", "js"},
      {"/settings/ai", "/index.html", "<app>"},
      {"/assets/missing.js", "/index.html", "<app>"},
  };
  for (const Case& c : cases) {
    auto served = serve_asset(assets.table(), c.url_path);
    ASSERT_TRUE(served.ok()) << c.url_path;
    EXPECT_EQ(served->path, c.served_path) << c.url_path;
    EXPECT_EQ(served->bytes, c.body) << c.url_path;
  }
  auto page = serve_asset(assets.table(), "/");
  EXPECT_TRUE(page->is_html);
  EXPECT_EQ(serve_asset(assets.table(), "/assets/parser.wasm")->mime_type, "application/wasm");
}

TEST(AssetTable, FailsClearlyWithoutAnIndexOrWithADamagedEntry) {
  EXPECT_EQ(serve_asset(AssetTable{}, "/").error().message,
            "The web UI is not part of this build (no /index.html in the asset table)");
  TestTable damaged(std::vector<std::pair<std::string, std::string>>{{"/index.html", "<app>"}});
  damaged.entries()[0].size = 99;
  EXPECT_EQ(serve_asset(damaged.table(), "/").error().message,
            "Unable to decompress the embedded asset /index.html");
}

TEST(AssetTable, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},          {"/a.css", "text/css"},
      {"/a.js", "text/javascript"},          {"/worker.mjs", "text/javascript"},
      {"/tree-sitter.wasm", "application/wasm"}, {"/KaTeX_Main.woff2", "font/woff2"},
      {"/KaTeX_Main.woff", "font/woff"},     {"/KaTeX_Main.ttf", "font/ttf"},
      {"/icon.SVG", "image/svg+xml"},        {"/data.json", "application/json"},
      {"/noext", "application/octet-stream"}, {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for_path(path), type) << path;
}

TEST(ApplicationContext, MainWindowAndSecurityPolicy) {
  const ApplicationContext context = generate_application_context({});
  ASSERT_EQ(context.windows.size(), 1u);
  const WindowConfig& main = context.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Mirel AI");
  EXPECT_EQ((std::vector<int>{main.width, main.height, main.min_width, main.min_height}), (std::vector<int>{1280, 760, 980, 560}));
  EXPECT_FALSE(main.decorations);
  EXPECT_EQ(context.identifier, "com.mirelai.app");
  // Scripts only from the app itself; no remote frames, images or plugins.
  for (const char* directive : {"script-src 'self' 'wasm-unsafe-eval';", "frame-src 'self' blob:;",
                                "img-src 'self' data: blob:;", "object-src 'none';", "default-src 'self';"}) {
    EXPECT_NE(context.content_security_policy.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(context.content_security_policy.find("'unsafe-eval'"), std::string::npos);
}

TEST(ApplicationContext, AppUrlsAndOrigin) {
  EXPECT_EQ(app_url("index.html"), "mirel://app/index.html");
  EXPECT_EQ(app_url("/index.html?mirel_aiWindow=completion-toast"), "mirel://app/index.html?mirel_aiWindow=completion-toast");
  const std::pair<const char*, bool> cases[] = {
      {"mirel://app/index.html", true}, {"mirel://app", true},          {"mirel://app?x", true},
      {"mirel://apps/index.html", false}, {"mirel://app.evil/", false}, {"http://app/index.html", false},
      {"about:blank", false},           {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_app_url(url), expected) << url;
}

TEST(ApplicationContext, CapabilityTableCoversExactlyTheAppWindows) {
  struct Case {
    const char* label;
    const char* group;
    const char* operation;
    bool allowed;
  } cases[] = {
      {"main", "window", "minimize", true},
      {"main", "window", "start_dragging", true},
      {"completion-toast", "window", "close", true},
      {"completion-toast", "window", "start_dragging", true},
      {"main", "dialog", "open", true},
      {"main", "process", "restart", true},
      {"main", "window", "set_max_size", false},
      {"main", "window", "set_fullscreen", false},
      {"main", "shell", "open", false},
      {"plugin-view", "window", "minimize", false},
      {"preview", "event", "listen", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_builtin_operation_allowed(c.label, c.group, c.operation), c.allowed)
        << c.label << " " << c.group << "|" << c.operation;
  }
}


TEST(ApplicationContext, ConnectSourcesAreLoopbackAndTheGivenOrigins) {
  const std::string plain = content_security_policy({});
  EXPECT_NE(plain.find("connect-src 'self' http://127.0.0.1:* http://localhost:* ws://127.0.0.1:* ws://localhost:* wss:;"),
            std::string::npos)
      << plain;
  const std::string configured =
      content_security_policy({"https://www.example.test", "bad origin", "x;script-src *", "http://127.0.0.1:9"});
  EXPECT_NE(configured.find("ws://localhost:* wss: https://www.example.test http://127.0.0.1:9; frame-src"), std::string::npos)
      << configured;
  EXPECT_EQ(configured.find("bad"), std::string::npos);
  EXPECT_EQ(configured.find("script-src *"), std::string::npos);
}

}  // namespace
}  // namespace mirel::app_context
