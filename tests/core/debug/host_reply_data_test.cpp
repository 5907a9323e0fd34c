// Reading the typed payload of debug host replies from reply text.

#include "core/debug/host_reply_data.h"

#include <gtest/gtest.h>

namespace mirel::debug {
namespace {

constexpr std::string_view kVariable =
    R"({"id":1,"index":0,"childCount":0,"typeSize":4,"name":"x","qualifiedName":null,"typeName":"int","value":"5",)"
    R"("editable":true,"pointer":false,"function":false,"structure":false,"unionValue":false,"classValue":false,)"
    R"("array":false,"enumeration":false,"automatic":true,"parameter":false,"staticValue":false,"global":false})";

std::string with_variable(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kVariable) + std::string(after);
}

// Variable text with one key's value replaced.
std::string variable_with(std::string_view key, std::string_view value) {
  std::string text(kVariable);
  std::string needle = "\"" + std::string(key) + "\":";
  std::size_t at = text.find(needle) + needle.size();
  std::size_t end = text.find_first_of(",}", text[at] == '"' ? text.find('"', at + 1) : at);
  return text.replace(at, end - at, value);
}

std::string error_of(std::string_view text) {
  auto read = json::decode_text<HostReplyData>(text);
  return read.ok() ? std::string() : read.error().message;
}

// The message without the reader's " at line L column C".
std::string message_of(std::string_view text) {
  std::string message = error_of(text);
  return message.substr(0, message.find(" at line "));
}

TEST(HostReplyData, ReadsEachVariantInEitherKeyOrder) {
  const std::string variables = with_variable(R"({"type":"variables","value":[)", "]}");
  const std::string swapped = with_variable(R"({"value":[)", R"(],"type":"variables"})");
  auto first = json::decode_text<HostReplyData>(variables);
  auto second = json::decode_text<HostReplyData>(swapped);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(*first, *second);
  const auto& list = std::get<std::vector<DebugVariable>>(*first);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "x");
  EXPECT_FALSE(list[0].qualified_name);

  const std::string accepted[] = {
      R"({"type":"flash","value":{},"extra":1})",
      R"({"extra":[1,2],"value":{"cleanupWarning":null},"type":"flash"})",
      R"(["flash",["left behind"]])",
      R"({"type":"memory","value":{"address":"0x20000000","bytes":[0,255]}})",
      R"({"type":"registers","value":[[0,"core","R0","0x1",false,true]]})",
      R"({"type":"stackFrames","value":[{"number":0,"task":0,"variablesCount":2,"currentAddress":"0x8","returnAddress":"0x0","location":{"file":"main.c","line":3}}]})",
      with_variable(R"({"type":"evaluation","value":)", "}"),
      R"({"type":"evaluation","value":[1,2,0,4,null,null,null,"7",true,false,false,false,false,false,false,false,false,false,false,false]})",
  };
  for (const auto& text : accepted) EXPECT_EQ(error_of(text), "") << text;
  auto memory = json::decode_text<HostReplyData>(accepted[3]);
  EXPECT_EQ(std::get<DebugMemoryBlock>(*memory).bytes, (std::vector<std::uint8_t>{0, 255}));
}

TEST(HostReplyData, RefusesTheWholeReplyOnTheFirstFault) {
  std::string without_child_count(kVariable);
  without_child_count.erase(without_child_count.find("\"childCount\":0,"), std::string_view("\"childCount\":0,").size());
  const std::string bad_second =
      std::string(R"({"type":"variables","value":[)") + std::string(kVariable) + "," + without_child_count + "]}";
  struct Case {
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {bad_second, "missing field `childCount`"},
      {R"({"type":"memory","value":{"address":"0","bytes":[0,256]}})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"memory","value":{"address":"0","bytes":[-1]}})", "invalid value: integer `-1`, expected u8"},
      {R"({"type":"memory","value":{"address":"0","bytes":[1.5]}})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"type":"memory","value":{"address":"0","bytes":"AAE="}})", "invalid type: string \"AAE=\", expected a sequence"},
      {"{\"type\":\"evaluation\",\"value\":" + variable_with("name", "null") + "}", ""},
      {"{\"type\":\"evaluation\",\"value\":" + variable_with("editable", "null") + "}",
       "invalid type: null, expected a boolean"},
      {"{\"type\":\"evaluation\",\"value\":" + variable_with("id", "2147483648") + "}",
       "invalid value: integer `2147483648`, expected i32"},
      {"{\"type\":\"evaluation\",\"value\":" + variable_with("typeSize", "4.0") + "}",
       "invalid type: floating point `4.0`, expected i32"},
      {"{\"type\":\"evaluation\",\"value\":" + std::string(kVariable).replace(1, 0, "\"index\":3,") + "}",
       "duplicate field `index`"},
      {"{\"value\":" + std::string(kVariable).replace(1, 0, "\"index\":3,") + ",\"type\":\"evaluation\"}",
       "duplicate field `index`"},
      {R"({"type":"evaluation","value":[1,2,0,4,null]})",
       "invalid length 5, expected struct DebugVariable with 20 elements"},
      {R"({"type":"Variables","value":[]})",
       "unknown variant `Variables`, expected one of `flash`, `stackFrames`, `variables`, `evaluation`, `registers`, `memory`"},
      {R"({"type":"flash"})", "missing field `value`"},
      {R"({"value":{}})", "missing field `type`"},
      {R"({"type":"flash","type":"flash","value":{}})", "duplicate field `type`"},
      {R"({"type":"flash","value":{},"value":{}})", "duplicate field `value`"},
      {R"(7)", "invalid type: integer `7`, expected adjacently tagged enum HostReplyData"},
      {R"({"type":"registers","value":[[0,"core","R0","0x1",false]]})",
       "invalid length 5, expected struct DebugRegister with 6 elements"},
      {R"({"type":"stackFrames","value":[{"number":-1}]})", "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

TEST(HostReplyData, WritesWhatItReads) {
  DebugStackFrame frame{1, 0, 2, "0x8000", "0x0", DebugSourceLocation{"main.c", 12, "main", std::nullopt}};
  HostReplyData data = std::vector<DebugStackFrame>{frame};
  std::string text = json::encode_compact(data);
  EXPECT_EQ(text,
            R"({"type":"stackFrames","value":[{"number":1,"task":0,"variablesCount":2,"currentAddress":"0x8000",)"
            R"("returnAddress":"0x0","location":{"file":"main.c","line":12,"function":"main","address":null}}]})");
  auto again = json::decode_text<HostReplyData>(text);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, data);
}

}  // namespace
}  // namespace mirel::debug
