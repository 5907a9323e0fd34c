#include "core/plugins/plugin_localization.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(PluginLocalization, AcceptsTheObjectOrOneStringArrayAndNothingElse) {
  EXPECT_EQ(parse_plugin_localization_document(" {\"description\":\"\u8bf4\u660e\"} \n")->description, "\u8bf4\u660e");
  EXPECT_EQ(parse_plugin_localization_document(R"(["from array"])")->description, "from array");
  struct Case {
    std::string text;
    std::string error;
  };
  const Case refused[] = {
      {R"({"description":"a","extra":1})", "unknown field `extra`, expected `description` at line 1 column 26"},
      {R"({"description":"a","description":"b"})", "duplicate field `description` at line 1 column 32"},
      {R"({})", "missing field `description` at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct PluginLocalizationDocument with 1 element at line 1 column 2"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
      {R"("text")", "invalid type: string \"text\", expected struct PluginLocalizationDocument at line 1 column 6"},
      {R"({"description":5})", "invalid type: integer `5`, expected a string at line 1 column 16"},
      {R"({"description":"a"} x)", "trailing characters at line 1 column 21"},
  };
  for (const Case& c : refused) {
    auto result = parse_plugin_localization_document(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().message, c.error) << c.text;
  }
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_EQ(parse_plugin_localization_document(nested(128)).error().message,
            "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace mirel
