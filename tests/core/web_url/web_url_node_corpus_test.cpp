// The parser against Node's `URL` class, a URL Standard implementation, on a generated corpus:
// every input must give the same href, or fail in both.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/value.h"

#include "core/web_url/web_url.h"
#include "support/temp_dir.h"

namespace mirel::web_url {
namespace {

std::vector<std::string> generated_corpus() {
  const std::vector<std::string> schemes = {"http", "HTTPS", "ws", "wss", "ftp", "file", "sc", "git+ssh", "a1"};
  const std::vector<std::string> separators = {"://", ":", ":/", ":///", ":\\\\", "://\\", ":////"};
  const std::vector<std::string> userinfo = {"", "", "", "user@", "us:er@", "a:b:c@", "@", "u%20 @", "\xC3\xBC:p@",
                                             "a@b@", ":@", "x:@"};
  const std::vector<std::string> hosts = {
      "example.com", "EXAMPLE.Com", "B\xC3\xBC" "cher.example", "xn--bcher-kva.example", "999.1.1.1", "1.2.3.4",
      "0x7f.1", "127.1", "0300.0250.0.1", "4294967295", "4294967296", "1.2.3.4.", "1.2.3.09", "0x", "1.0x",
      "[::1]", "[1:0::]", "[::ffff:1.2.3.4]", "[1:2:3:4:5:6:7:8]", "[0:0:0:1::]", "[1::2:0:0:3]", "[::1.2.3]",
      "[1:2:3:4:5:6:7:8:9]", "[::", "[fe80::1%25eth0]", "a..b", "a b", "a%20b", "a%2eb", "%41.com",
      "\xC3\x9F.de", "\xEF\xAC\x81.com", "xn--", "a.xn--nxa", "-x-", "ab--cd", "", "a_b", "\xF0\x9F\x98\x80.ws",
      "a\xE2\x80\x8D" "b", "localhost", "LOCALHOST", "a<b", "a^b", "a%00b", "foo.09", "foo.0x", "xn--a.com",
      "\xE3\x80\x82" "a", "a\xE3\x80\x82" "b", "a%zzb",
  };
  const std::vector<std::string> ports = {"", "", ":", ":80", ":443", ":8080", ":0", ":65535", ":65536", ":08", ":x",
                                          ":21"};
  const std::vector<std::string> paths = {"", "/", "/a/b", "/a/../b", "/./x", "/%2e%2E/y", "/a b", "/\xC3\xA9",
                                          "/{}^`|", "\\x\\y", "/C|/z", "/..", "/a/./", "/.%2e/", "//x", "/C:/../..",
                                          "/%zz", "/a\"<>"};
  const std::vector<std::string> queries = {"", "", "?", "?a=b c", "?'\"<>`", "?\xC3\xA9", "?#", "?a?b"};
  const std::vector<std::string> fragments = {"", "", "#", "#a b", "#`x{}", "#\xC3\xA9", "#a#b"};

  std::vector<std::string> corpus;
  std::mt19937 pick(20261218);  // fixed: the same corpus on every run
  auto any = [&pick](const std::vector<std::string>& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(pick)];
  };
  for (const std::string& host : hosts) {
    for (const char* scheme : {"http://", "https://", "sc://", "file://"}) corpus.push_back(scheme + host + "/p");
  }
  for (int i = 0; i < 4000; ++i) {
    corpus.push_back(any(schemes) + any(separators) + any(userinfo) + any(hosts) + any(ports) + any(paths) +
                     any(queries) + any(fragments));
  }
  for (const char* fixed : {" \t http://a\n.b/\r ", "http://a/b\tc", "sc:a b", "sc:a b?c d#e f", "mailto:x@y",
                            "file:C|/x", "file:/C:/a/../..", "file:///C|", "file://localhost/x", "http:/\\/a/",
                            "javascript:alert(1)", "data:text/plain,x y", "urn:a:b", "http://[::1]:80/", "non-special:/..//p",
                            "sc:/.//x", "http://a/b/c/../../../d", "HTTP://A/%7Bx%7d"}) {
    corpus.push_back(fixed);
  }
  return corpus;
}

// Two places where Node's parser (ada) parts from the standard, which this parser follows: a
// non-special URL whose path ends in ".." right after the host keeps the "/" the standard appends
// (ada drops it for "sc://h/.." but not for "sc://h/a/.."), and shortening a file URL's path
// removes a first segment like "a:b" (ada keeps any segment that starts with a drive letter).
bool known_node_deviation(const std::string& input, const std::string& ours, const std::string& theirs) {
  auto parsed = parse(input);
  if (!parsed || theirs == "<failure>") return false;
  std::string lowered = input;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool dot_dot = lowered.find("/..") != std::string::npos || lowered.find("/.%2e") != std::string::npos ||
                       lowered.find("/%2e") != std::string::npos;
  if (!dot_dot) return false;
  if (parsed->scheme == "file") {
    // ada keeps a first segment "x:…" that the standard removes.
    const std::size_t segment = theirs.find(":", std::string("file://").size() + (parsed->host ? parsed->host->size() : 0));
    return theirs.size() > ours.size() && segment != std::string::npos;
  }
  return !is_special_scheme(parsed->scheme) && parsed->path == "/" && ours.size() == theirs.size() + 1;
}

TEST(WebUrlNodeCorpus, SameHrefAsNodesUrlClass) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> corpus = generated_corpus();
  testing::TempDir dir;
  const std::filesystem::path inputs = dir.write("inputs.json", mirel::json::Value(corpus).dump());
  const std::filesystem::path outputs = dir.path() / "outputs.json";
  const std::string script =
      "const fs=require('fs');const inputs=JSON.parse(fs.readFileSync(process.argv[1],'utf8'));"
      "fs.writeFileSync(process.argv[2],JSON.stringify(inputs.map(s=>{try{return new URL(s).href}catch(e){return null}})));";
  const std::string command = "node -e \"" + script + "\" '" + inputs.string() + "' '" + outputs.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(outputs);
  const mirel::json::Value expected = mirel::json::Value::parse(in);
  ASSERT_EQ(expected.size(), corpus.size());

  std::size_t mismatches = 0;
  std::size_t deviations = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    auto parsed = parse(corpus[i]);
    const std::string ours = parsed ? parsed->href() : "<failure>";
    const std::string theirs = expected[i].is_null() ? "<failure>" : expected[i].get<std::string>();
    if (ours != theirs && known_node_deviation(corpus[i], ours, theirs)) {
      ++deviations;
      continue;
    }
    if (ours != theirs && ++mismatches <= 25) {
      ADD_FAILURE() << mirel::json::Value(corpus[i]).dump() << "\n  ours:  " << ours << "\n  node:  " << theirs;
    }
  }
  EXPECT_EQ(mismatches, 0u) << "of " << corpus.size();
  EXPECT_LT(deviations, corpus.size() / 20) << "known deviations of Node's parser";
  std::printf("%zu inputs, %zu where Node parts from the standard\n", corpus.size(), deviations);
}

}  // namespace
}  // namespace mirel::web_url
