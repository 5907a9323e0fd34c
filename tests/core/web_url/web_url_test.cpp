#include "core/web_url/web_url.h"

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

TEST(WebUrl, StandardHostsAndEncodeSets) {
  struct Case {
    const char* input;
    const char* href;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://B\xC3\xBC" "cher.example/v1", "https://xn--bcher-kva.example/v1"},
      {"https://999.1.1.1/v1", nullptr},
      {"https://1.2.3.4.5/", nullptr},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://[0:0:0:0:0:ffff:102:304]/", "http://[::ffff:102:304]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://xn--/", nullptr},
      {"http://a b/", nullptr},
      {"http://a%41/", "http://aa/"},
      {"https://h/a b/{}?q=\"'<>#f `", "https://h/a%20b/%7B%7D?q=%22%27%3C%3E#f%20%60"},
      {"sc://h/a b?q='", "sc://h/a%20b?q='"},
      {"sc:a b", "sc:a b"},
      {"https://u:p:q@h/", "https://u:p%3Aq@h/"},
      {"file:///C|/a/../..", "file:///C:/"},
      {"file://LOCALHOST/x", "file:///x"},
      {"/relative", nullptr},
  };
  for (const auto& c : cases) {
    auto url = web_url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << c.input << " gave " << url->href();
    } else {
      ASSERT_TRUE(url) << c.input;
      EXPECT_EQ(url->href(), c.href) << c.input;
    }
  }
}

}  // namespace
}  // namespace mirel
