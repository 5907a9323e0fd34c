// The resolved credential against a loopback stand-in of the gateway's credential checks.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>

#include "core/managed_ai/managed_ai_fixture.h"
#include "core/managed_ai/managed_gateway_access.h"
#include "support/python_peer.h"
#include "support/temp_dir.h"

namespace mirel::managed_ai {
namespace {

using testing::CredentialSlot;
using testing::kToken;

struct GatewayAnswer {
  long status = 0;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

GatewayAnswer post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                   const std::string& ca_file) {
  GatewayAnswer answer;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

TEST(ManagedGatewayPeer, ResolvedCredentialPassesTheGatewayChecks) {
  mirel::testing::TempDir temp;
  const std::string dir = temp.path().string();
  ASSERT_TRUE(mirel::testing::make_loopback_certificate(dir));
  {
    mirel::testing::PythonPeer gateway("managed_gateway.py", {"--token", kToken, "--cert", dir + "/cert.pem", "--key",
                                                              dir + "/key.pem"});
    const std::string base = "https://127.0.0.1:" + std::to_string(gateway.port()) + "/v1";
    CredentialSlot slot;
    ASSERT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload(base + "/"), std::nullopt).ok());

    const std::string url = base + "/chat/completions";
    auto resolved = resolve_managed_ai_request_credential(slot.state, std::string(kManagedAccountMarker), url);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    auto headers = client_identity_headers(*resolved->client_identity);
    headers.emplace_back("Authorization", "Bearer " + std::string(resolved->api_key->reveal()));
    GatewayAnswer accepted = post(url, headers, dir + "/cert.pem");
    EXPECT_EQ(accepted.status, 200) << accepted.body;
    EXPECT_NE(accepted.body.find(R"("platform": "linux")"), std::string::npos) << accepted.body;

    // The gateway refuses a request without the identity, and one with another token.
    GatewayAnswer anonymous = post(url, {{"Authorization", "Bearer " + std::string(kToken)}}, dir + "/cert.pem");
    EXPECT_EQ(anonymous.status, 400) << anonymous.body;
    headers.back().second = "Bearer other.token.value-123";
    EXPECT_EQ(post(url, headers, dir + "/cert.pem").status, 401);

    // A provider URL off the gateway never gets the token.
    auto foreign = resolve_managed_ai_request_credential(slot.state, std::string(kManagedAccountMarker),
                                                         "https://127.0.0.1:1/v1/chat/completions");
    EXPECT_FALSE(foreign.ok());
  }
}

}  // namespace
}  // namespace mirel::managed_ai
