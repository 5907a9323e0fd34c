#include "core/web_url.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(WebUrl, PlainUrlText) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://Gw.Example.TEST:443/v1/", "https://gw.example.test/v1"},
      {"\xE3\x80\x80 https://gw.example.test/a/../v1\xC2\xA0", "https://gw.example.test/v1"},  // Unicode spaces
      {"ws://gw.example.test:443/ws", "ws://gw.example.test:443/ws"},  // not ws's default
      {"wss://gw.example.test/ws///", "wss://gw.example.test/ws"},
      {"https://gw.example.test", "https://gw.example.test"},
      {"https://gw.example.test:8443", "https://gw.example.test:8443"},
      {"https://u@gw.example.test/v1", nullptr},
      {"https://:pw@gw.example.test/v1", nullptr},
      {"https://gw.example.test/v1?", nullptr},
      {"https://gw.example.test/v1#", nullptr},
      {"https://gw.example.test/v1#a?b", nullptr},
      {"/v1", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto text = plain_web_url_text(c.text);
    if (c.expected == nullptr) {
      EXPECT_FALSE(text) << c.text << " gave " << text.value_or("");
    } else {
      EXPECT_EQ(text.value_or("<refused>"), c.expected) << c.text;
    }
  }
}

}  // namespace
}  // namespace mirel
