#include "core/diagnostic_log/redaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include "core/json/value.h"
#include <thread>
#include <vector>

namespace mirel {
namespace {

struct RedactionCase {
  std::string input;
  std::string expected;
};

TEST(DiagnosticRedaction, RedactsByTheFourPasses) {
  const RedactionCase cases[] = {
      // Nothing to hide: byte for byte.
      {"plain text, ünïcödé and 中文 stay", "plain text, ünïcödé and 中文 stay"},
      {"", ""},
      // Authorization values, every one in the text, scheme kept as written.
      {"Authorization: Bearer abc.def-123~+/=", "Authorization: Bearer [redacted]"},
      {"hdr BASIC dXNlcjpwYXNz", "hdr BASIC [redacted]"},
      {"Bearer a1 then bearer\tb2 and Basic c3", "Bearer [redacted] then bearer [redacted] and Basic [redacted]"},
      {"scheme Bearer   ", "scheme Bearer   "},
      {"x_Bearer abc", "x_Bearer abc"},                    // no word boundary before the scheme
      {"\u2014Bearer abc", "\u2014Bearer [redacted]"},      // an em dash is not a word character
      // Provider keys.
      {"key sk-abcdefghijklmno", "key sk-abcdefghijklmno"},  // 15 after the prefix
      {"key sk-abcdefghijklmnop", "key [redacted]"},
      {"key SK-proj_ABCDEFGHIJ-KLMNOP more", "key [redacted] more"},
      {"ask-abcdefghijklmnopq", "ask-abcdefghijklmnopq"},
      // Secret assignments.
      {"api_key=\"abc\"", "api_key=\"[redacted]\""},
      {"api_key='abc'", "api_key='[redacted]'"},
      {"api_key=abc,next", "api_key=[redacted],next"},
      {"apiKey: abc", "apiKey: [redacted]"},
      {"password=hunter2 user=bob", "password=[redacted] user=bob"},
      {"device_trust_token=abc", "device_trust_token=[redacted]"},
      {"client_secret=abc", "client_secret=[redacted]"},
      {"x-api-key: abc", "x-api-key: [redacted]"},
      {"keyboard=qwerty", "keyboard=qwerty"},
      {"\"token\": \"abc", "\"token\": \"[redacted]\""},  // unterminated value gets its quote
      {"token=\u3000abc", "token=\u3000[redacted]"},       // Unicode white space after the separator
      {"refresh-token = 'x\\'y' rest", "refresh-token = '[redacted]' rest"},
      // Values that stay.
      {"token=null", "token=null"},
      {"api_key=TRUE", "api_key=TRUE"},
      {"secret=False", "secret=False"},
      {"api_key=\"\"", "api_key=\"\""},
      {"api_key=''", "api_key=''"},
      {"token=[redacted]", "token=[redacted]"},
      // A backslash without a JSON string: only the later passes run.
      {"path C:\\dir token=abc", "path C:\\dir token=[redacted]"},
      // JSON strings: changed ones re-encoded, unchanged ones kept exactly.
      {R"(body "{\"api_key\":\"abc123\",\"model\":\"m\"}")", R"(body "{\"api_key\":\"[redacted]\",\"model\":\"m\"}")"},
      {R"(body "{\"token\":\"x\",\"n\":\"\u00e9\tz\"}")", "body \"{\\\"token\\\":\\\"[redacted]\\\",\\\"n\\\":\\\"\u00e9\\tz\\\"}\""},
      {R"(keep "a\u0041b" as is)", R"(keep "a\u0041b" as is)"},
      {R"(bad "\q token=abc")", R"(bad "\q token=[redacted]")"},  // undecodable literal left to the later passes      // The words a pass needs, found anywhere in a longer text, in any case; RE2's case folding
      // reaches beyond ASCII (the Kelvin sign is a "k").
      {"a longer message of more than sixteen bytes with AUTH=abc in it", "a longer message of more than sixteen bytes with AUTH=[redacted] in it"},
      {"0123456789abcdef0123456789abcdef Token=abc", "0123456789abcdef0123456789abcdef Token=[redacted]"},
      {"api_\u212Aey=abc", "api_\u212Aey=[redacted]"},
      {"0123456789abcdef api_\u212Aey=abc", "0123456789abcdef api_\u212Aey=[redacted]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_diagnostic_text(c.input), c.expected) << c.input;
  }
}

// `text` written as a JSON string literal `levels` times over.
std::string nest(std::string text, int levels) {
  for (int i = 0; i < levels; ++i) text = mirel::json::Value(text).dump();
  return text;
}

std::string unnest(std::string text, int levels) {
  for (int i = 0; i < levels; ++i) text = mirel::json::Value::parse(text).get<std::string>();
  return text;
}

TEST(DiagnosticRedaction, DecodesNestedJsonStringsUpToEightLevels) {
  const std::string document = R"({"api_key":"abc123"})";
  EXPECT_EQ(unnest(redact_diagnostic_text("v=" + nest(document, 7)).substr(2), 7), R"({"api_key":"[redacted]"})");
  // The ninth level is past the depth limit: the whole innermost text goes.
  EXPECT_EQ(unnest(redact_diagnostic_text("v=" + nest(document, 8)).substr(2), 8), "[redacted]");
}

TEST(DiagnosticRedaction, ConcurrentFirstUseIsSafe) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 200; ++j) {
        if (redact_diagnostic_text("Bearer tok" + std::to_string(j)) != "Bearer [redacted]") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace mirel
