#include "core/diagnostic_log/record.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(DiagnosticRecord, NormalisesLevels) {
  const std::pair<const char*, const char*> cases[] = {
      {"ERROR", "ERROR"}, {"WARN", "WARN"}, {"DEBUG", "DEBUG"}, {"INFO", "INFO"}, {"warn", "INFO"},
      {"Warn", "INFO"},   {"WARNING", "INFO"}, {"", "INFO"},   {"error", "INFO"},
  };
  for (const auto& [given, stored] : cases) {
    EXPECT_EQ(build_diagnostic_record(given, "m").level, stored) << given;
  }
}

TEST(DiagnosticRecord, ExtractsSessionIdByRule) {
  const std::string max_id = "session-" + std::string(120, 'a');
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"run session=session-0123456789 requestPreview=x session=session-zzzzzzzzz", "session-0123456789"},
      {"requestPreview=x session=session-0123456789", std::nullopt},
      {"session=session-abc.def", "session-abc"},
      {"session=session-1", "session-1"},
      {"session=session-", std::nullopt},
      {"session=" + max_id, max_id},
      {"session=" + max_id + "b", std::nullopt},  // 129 characters, not shortened
      {"a session=bad-id session=session-123456", std::nullopt},  // only the first piece counts
      {"x\u3000session=session-abcdef_1\u00A0y", "session-abcdef_1"},  // Unicode white space splits
      {"xsession=session-123456", std::nullopt},
      {"xsession=a session=session-123456", "session-123456"},  // the first "session=" word, not the first text
      {"session=session-abcrequestPreview=x", "session-abc"},   // a marker cuts the id short
      {"no session at all", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(extract_diagnostic_session_id(text), expected) << text;
  }
}

TEST(DiagnosticRecord, CutsAndKeepsOneLine) {
  EXPECT_EQ(build_diagnostic_record("INFO", "a\r\nb").message, "a  b");

  const std::string exact(kDiagnosticMessageLimit, 'x');
  EXPECT_EQ(build_diagnostic_record("INFO", exact).message, exact);

  // Byte 65,536 is the middle of a two-byte character: the cut goes before it.
  std::string over(kDiagnosticMessageLimit - 1, 'x');
  over += "\xC3\xA9";
  auto cut = build_diagnostic_record("INFO", over);
  EXPECT_EQ(cut.message, std::string(kDiagnosticMessageLimit - 1, 'x') +
                             " [diagnostic message truncated; originalBytes=65537]");

  // Redaction may lengthen a message past the limit; the suffix reports the caller's length.
  std::string secrets;
  while (secrets.size() < kDiagnosticMessageLimit - 100) secrets += "token=a ";
  auto lengthened = build_diagnostic_record("INFO", secrets);
  EXPECT_TRUE(lengthened.message.starts_with("token=[redacted] token=[redacted]"));
  EXPECT_TRUE(lengthened.message.ends_with(" [diagnostic message truncated; originalBytes=" +
                                           std::to_string(secrets.size()) + "]"));
}

TEST(DiagnosticRecord, StampsTimeAndReplacesInvalidUtf8) {
  const auto before = diagnostic_now_ms();
  auto record = build_diagnostic_record("WARN", "bad \xFF\xC3 end session=session-0123456789");
  EXPECT_GE(record.time_ms, before);
  EXPECT_LE(record.time_ms, diagnostic_now_ms());
  EXPECT_EQ(record.message, "bad \xEF\xBF\xBD\xEF\xBF\xBD end session=session-0123456789");
  EXPECT_EQ(record.session_id, "session-0123456789");
}

}  // namespace
}  // namespace mirel
