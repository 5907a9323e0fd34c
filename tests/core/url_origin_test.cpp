#include "core/url_origin.h"

#include <gtest/gtest.h>

namespace mirel {
namespace {

TEST(UrlOrigin, ComparesSchemeHostAndEffectivePort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://registry.example.com/v0/servers", "HTTPS://Registry.Example.COM/other?q=1#f", true},
      {"http://h.example/", "http://h.example:80/x", true},
      {"https://h.example/", "https://h.example:443/", true},
      {"wss://h.example/", "wss://h.example:443/", true},
      {"ftp://h.example/", "ftp://h.example:21/", true},
      {"http://h.example/", "https://h.example/", false},
      {"https://h.example/", "https://h.example:8443/", false},
      {"https://h.example/", "https://g.example/", false},
      {"https://user:pw@h.example/", "https://h.example/", true},
      {"foo://h.example/a", "foo://h.example/b", true},    // no default port on either side
      {"sftp://h.example/", "sftp://h.example:22/", false},  // sftp has no default port here
      {"http://0x7f.1/", "http://127.0.0.1/", true},
      {"http://b\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/", true},
      {"file:///a", "file:///b", true},  // neither has a host
      {"not a url", "not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_url_origin(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(UrlOrigin, RegistryRedirectsFollowOnlyThreeTimesAndOnlyOnTheSameOrigin) {
  McpRegistryRedirectPolicy policy("https://registry.example.com/v0/servers");
  const std::string first = "https://registry.example.com/v0/servers?search=x";
  EXPECT_TRUE(policy.should_follow({first}, "https://REGISTRY.example.com:443/v0.1/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "https://other.example.com/v0/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "http://registry.example.com/v0/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "https://registry.example.com:8443/v0/servers"));
  EXPECT_FALSE(policy.should_follow({first}, "not a url"));
  EXPECT_TRUE(policy.should_follow({first, "a", "b"}, "https://registry.example.com/c"));
  EXPECT_FALSE(policy.should_follow({first, "a", "b", "c"}, "https://registry.example.com/d"));
}

}  // namespace
}  // namespace mirel
