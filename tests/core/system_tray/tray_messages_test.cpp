#include "core/system_tray/tray_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.h"

namespace mirel::system_tray {
namespace {

constexpr const char* kLabels = R"({"show":"S","repair":"R","restart":"T","exit":"X","recovery":{}})";

template <class T>
std::string outcome(std::string_view text) {
  Result<T> read = json::decode_text<T>(text);
  if (!read.ok()) return read.error().message;
  return "ok";
}

TEST(TrayMessages, LabelsTakeDefaultRecoveryTexts) {
  Result<Labels> labels = json::decode_text<Labels>(kLabels);
  ASSERT_TRUE(labels.ok()) << labels.error().message;
  EXPECT_EQ(labels->show, "S");
  EXPECT_EQ(labels->recovery, default_tray_recovery_labels());
  EXPECT_EQ(labels->recovery.restarting, "正在重启\u2026");
  EXPECT_EQ(labels->recovery.confirmTitle, "Mirel AI");

  Result<RecoveryLabels> kept = json::decode_text<RecoveryLabels>(R"({"failed":"","openLogs":"Logs"})");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->failed, "");
  EXPECT_EQ(kept->openLogs, "Logs");
  EXPECT_EQ(kept->exiting, default_tray_recovery_labels().exiting);
}

TEST(TrayMessages, StrictReadersRefuseBadRecords) {
  const std::pair<std::string, std::string> labels_cases[] = {
      {R"({"show":"S","repair":"R","restart":"T","exit":"X"})", "missing field `recovery` at line 1 column 50"},
      {R"({"show":"S","repair":"R","restart":"T","exit":"X","recovery":{},"hide":"H"})",
       "unknown field `hide`, expected one of `show`, `repair`, `restart`, `exit`, `recovery` at line 1 column 70"},
      {R"({"show":"S","show":"S","repair":"R","restart":"T","exit":"X","recovery":{}})",
       "duplicate field `show` at line 1 column 18"},
      {R"({"show":"S","repair":"R","restart":"T","exit":"X","recovery":{"failed":null}})",
       "invalid type: null, expected a string at line 1 column 75"},
      {R"({"show":"S","repair":"R","restart":"T","exit":"X","recovery":{"Failed":"x"}})",
       "unknown field `Failed`, expected one of `openLogs`, `unresponsive`, `disconnected`, `restarting`, "
       "`exiting`, `confirmTitle`, `confirmRestart`, `confirmExit`, `failed`, `restoring`, `restoreFailed`, "
       "`foregroundDenied` at line 1 column 70"},
      {R"("labels")", R"(invalid type: string "labels", expected struct Labels at line 1 column 8)"},
  };
  for (const auto& [text, expected] : labels_cases) EXPECT_EQ(outcome<Labels>(text), expected) << text;

  const std::pair<std::string, std::string> restore_cases[] = {
      {R"({"id":7,"action":"show","expiresAtMs":123})", "ok"},
      {R"({"action":"show","expiresAtMs":123})", "missing field `id` at line 1 column 35"},
      {R"({"id":-1,"action":"show","expiresAtMs":1})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":1,"action":"Show","expiresAtMs":1})",
       "unknown variant `Show`, expected one of `show`, `repair`, `restart`, `exit` at line 1 column 23"},
      {R"({"id":1.5,"action":"show","expiresAtMs":1})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 9"},
  };
  for (const auto& [text, expected] : restore_cases) EXPECT_EQ(outcome<RestoreRequest>(text), expected) << text;
}

TEST(TrayMessages, Utf16ArraysInConfiguration) {
  auto configuration = [](std::string_view restart_args, std::string_view logs) {
    return std::string(R"({"mainWindow":42,"product":"Mirel AI","labels":)") + kLabels +
           R"(,"restartArgs":)" + std::string(restart_args) + R"(,"logsDirectory":)" + std::string(logs) + "}";
  };
  Result<Configuration> read = json::decode_text<Configuration>(configuration("[[45,45,118],[]]", "[67,58,92,97]"));
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read->restartArgs.size(), 2u);
  EXPECT_EQ(read->restartArgs[0], u"--v");
  EXPECT_EQ(read->restartArgs[1], u"");
  EXPECT_EQ(read->logsDirectory, u"C:\\a");

  EXPECT_EQ(outcome<Configuration>(configuration("[[65536]]", "[]")),
            "invalid value: integer `65536`, expected u16 at line 1 column 133");
  EXPECT_EQ(outcome<Configuration>(configuration(R"([["a"]])", "[]")),
            R"(invalid type: string "a", expected u16 at line 1 column 131)");
  EXPECT_EQ(outcome<Configuration>(configuration("[]", R"("C:\\a")")),
            R"(invalid type: string "C:\\a", expected a sequence at line 1 column 152)");
}

TEST(TrayMessages, WrittenRecordsReadBackEqual) {
  Configuration original;
  original.mainWindow = 18446744073709551615u;
  original.product = "Mirel AI";
  original.labels = {"S", "R", "T", "X", default_tray_recovery_labels()};
  original.labels.recovery.failed = "";
  original.restartArgs = {u"--flag", std::u16string(1, char16_t(0xD800)), u""};
  original.logsDirectory = std::u16string{u'/', char16_t(0xDC00), u'x'};
  std::string text = json::encode_compact(original);
  EXPECT_EQ(text.rfind(R"({"mainWindow":18446744073709551615,"product":"Mirel AI","labels":{"show":"S",)", 0), 0u);
  EXPECT_NE(text.find(R"("restartArgs":[[45,45,102,108,97,103],[55296],[]],"logsDirectory":[47,56320,120]})"),
            std::string::npos);
  Result<Configuration> back = json::decode_text<Configuration>(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, original);

  RestoreRequest request{5, Action::repair, 1000};
  EXPECT_EQ(json::encode_compact(request), R"({"id":5,"action":"repair","expiresAtMs":1000})");
  EXPECT_EQ(json::encode_compact(RestoreStatus::foreground_denied), R"("foreground_denied")");
  EXPECT_EQ(json::decode_text<RestoreStatus>(R"("gone")").error().message,
            "unknown variant `gone`, expected one of `restored`, `foreground_denied`, `failed` at line 1 column 6");
}

TEST(TrayMessages, RecoveryLabelsArgument) {
  Result<std::optional<RecoveryLabels>> absent = read_recovery_labels_argument(nullptr);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  json::Value null_value;
  EXPECT_FALSE(read_recovery_labels_argument(&null_value)->has_value());
  json::Value given = *json::parse(R"({"restoring":"R…"})");
  Result<std::optional<RecoveryLabels>> read = read_recovery_labels_argument(&given);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ((*read)->restoring, "R…");
  EXPECT_EQ((*read)->openLogs, default_tray_recovery_labels().openLogs);
  json::Value text_value = "labels";
  EXPECT_EQ(read_recovery_labels_argument(&text_value).error().message,
            R"(invalid type: string "labels", expected struct RecoveryLabels)");
  json::Value bad = *json::parse(R"({"failed":1})");
  EXPECT_EQ(read_recovery_labels_argument(&bad).error().message, "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace mirel::system_tray
