#include <gtest/gtest.h>

#include "base/build_info.h"
#include "base/hex.h"
#include "base/sha256.h"
#include "core/managed_ai/managed_ai_fixture.h"
#include "core/managed_ai/managed_route_labels.h"
#include "core/managed_ai/managed_route_logs.h"
#include "support/scoped_env.h"

namespace mirel::managed_ai {
namespace {

std::string digest12(std::string_view text) { return sha256_hex(text).substr(0, 12); }

const std::string kProbe = "0f1e2d3c-4b5a-4978-a695-8473625140ab";

class ManagedRouteDiagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("MIREL_AI_WEB_HOST", "www.maker.test");
    env_.set("MIREL_AI_ALT_API_HOST", "api.alt.test");
    env_.set("MIREL_AI_ALT_SERVER_HOST", "server.alt.test");
    env_.set("MIREL_AI_DIRECT_ADDRESS", "203.0.113.7");
    env_.set("MIREL_AI_DIRECT_GATEWAY_TAG", "dg7");
    env_.set("MIREL_AI_ACCOUNT_ENDPOINT_TAG", "ae3");
  }
  mirel::testing::ScopedEnv env_;
};

TEST_F(ManagedRouteDiagnostics, EndpointLabels) {
  struct Case {
    std::optional<std::string> url;
    std::string label;
  };
  const std::string custom = "https://my-gateway.example/v1";
  const Case cases[] = {
      {std::nullopt, "none"},
      {"", "none"},
      {"https://www.maker.test/v1", "https://www.maker.test/v1"},
      {"https://WWW.Maker.test/v1/", "https://www.maker.test/v1"},
      {" https://www.maker.test:443/v1 ", "https://www.maker.test/v1"},
      {"https://203.0.113.7:8443/api/v1", "https://203.0.113.7:8443/api/v1"},
      {"wss://server.alt.test/ws", "wss://server.alt.test/ws"},
      {"ws://127.0.0.1:8787/ws", "ws://127.0.0.1:8787/ws"},
      {"https://www.maker.test/v1?x=1", "custom_or_invalid:" + digest12("https://www.maker.test/v1?x=1")},
      {"https://user@www.maker.test/v1", "custom_or_invalid:" + digest12("https://user@www.maker.test/v1")},
      {custom, "custom_or_invalid:" + digest12(custom)},
      {custom + "/", "custom_or_invalid:" + digest12(custom + "/")},
      {"not a url", "custom_or_invalid:" + digest12("not a url")},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> url;
    if (c.url) url = *c.url;
    EXPECT_EQ(endpoint_log_label(url), c.label) << c.url.value_or("(absent)");
  }
}

TEST_F(ManagedRouteDiagnostics, IdentifierAndModelLabels) {
  const std::string long_id = "session-" + std::string(153, '1');  // 161 characters
  struct Case {
    std::optional<std::string> id;
    std::string label;
  };
  const Case cases[] = {
      {std::nullopt, "none"},
      {"", "id:" + digest12("")},
      {"model-default-flash", "model-default-flash"},
      {"session-123456", "session-123456"},
      {"session-1234567-tail_x", "session-1234567-tail_x"},
      {"managed-route-000001", "managed-route-000001"},
      {"session-12345", "id:" + digest12("session-12345")},
      {"session-123456x", "id:" + digest12("session-123456x")},
      {"session-123456 ", "id:" + digest12("session-123456 ")},
      {long_id.substr(0, 160), long_id.substr(0, 160)},
      {long_id, "id:" + digest12(long_id)},
      {"my-provider", "id:" + digest12("my-provider")},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> id;
    if (c.id) id = *c.id;
    EXPECT_EQ(identifier_log_label(id), c.label) << c.id.value_or("(absent)");
  }
  EXPECT_EQ(api_model_log_label(std::nullopt), "none");
  EXPECT_EQ(api_model_log_label(""), "none");
  EXPECT_EQ(api_model_log_label("deepseek-v4-pro"), "deepseek-v4-pro");
  EXPECT_EQ(api_model_log_label("gpt-secret"), "id:" + digest12("gpt-secret"));
}

TEST_F(ManagedRouteDiagnostics, RouteAndProbeLabels) {
  for (const char* route : {"direct-ae3-jwt", "bridge-dg7-jwt", "account-ae3-jwt", "torvela-dg7", "torvela-legacy",
                            "native-token"}) {
    EXPECT_EQ(credential_route_label(route), route);
  }
  EXPECT_EQ(credential_route_label("native-token "), "not-reported");
  EXPECT_EQ(credential_route_label("direct-ae3"), "not-reported");
  EXPECT_EQ(credential_route_label(std::nullopt), "not-reported");
  EXPECT_EQ(login_route_label("bridge-dg7"), "bridge-dg7");
  EXPECT_EQ(model_route_label("direct-dg7"), "direct-dg7");
  EXPECT_EQ(model_route_label("direct-ae3"), "not-reported");

  EXPECT_EQ(route_probe_label(kProbe), kProbe);
  std::string upper = kProbe;
  upper[0] = 'F';
  upper[1] = 'A';
  std::string version3 = kProbe;
  version3[14] = '3';
  std::string variant_c = kProbe;
  variant_c[19] = 'c';
  for (const std::string& bad : {upper, version3, variant_c, kProbe.substr(1), kProbe + "0"}) {
    EXPECT_EQ(route_probe_label(bad), "not-reported") << bad;
  }
}

TEST_F(ManagedRouteDiagnostics, RouteContextLineAndPhaseLevels) {
  ManagedAiRouteContext context{"managed-route-1234567", "wss://www.maker.test/ws", "wss://custom.example/ws", true,
                                std::nullopt, std::nullopt};
  const std::string base = "connection=managed-route-1234567 storedLogin=wss://www.maker.test/ws effectiveLogin=custom_or_invalid:" +
                           digest12("wss://custom.example/ws") + " customServer=true migratedFrom=none ";
  EXPECT_EQ(managed_ai_route_record(context), base + "serverEvidence=not-reported");

  context.server_route = json::Value{{"schemaVersion", 1}, {"modelRoute", "direct-dg7"}, {"loginRoute", "bridge-dg7"},
                                     {"credentialRoute", "account-ae3-jwt"}, {"probeId", kProbe}};
  EXPECT_EQ(managed_ai_route_record(context), base + "serverEvidence=reported loginRoute=bridge-dg7 "
                                                     "credentialRoute=account-ae3-jwt modelRoute=direct-dg7 routeProbe=" +
                                                     kProbe);
  (*context.server_route)["modelRoute"] = "not-reported";
  (*context.server_route)["loginRoute"] = 5;
  EXPECT_EQ(managed_ai_route_record(context), base + "serverEvidence=reported loginRoute=not-reported "
                                                     "credentialRoute=account-ae3-jwt modelRoute=not-reported routeProbe=" +
                                                     kProbe);
  for (json::Value bad : {json::Value{{"schemaVersion", 2}, {"modelRoute", "direct-dg7"}},
                          json::Value{{"schemaVersion", 1}, {"modelRoute", "direct-ae3"}},
                          json::Value{{"schemaVersion", 1}}, json::Value{{"schemaVersion", 1.0}, {"modelRoute", "direct-dg7"}},
                          json::Value::array({1})}) {
    context.server_route = bad;
    EXPECT_EQ(managed_ai_route_record(context), base + "serverEvidence=not-reported") << bad.dump();
  }

  context.server_route.reset();
  auto connected = managed_route_phase_line(ManagedAiRoutePhase::connected, context);
  EXPECT_EQ(connected, (ManagedRouteLogLine{"INFO", "AI managed route phase=connected clientVersion=" +
                                                        std::string(app_version()) + " networkProfile=production " +
                                                        base + "serverEvidence=not-reported"}));
  EXPECT_EQ(managed_route_phase_line(ManagedAiRoutePhase::sync_failed, context).level, "WARN");
  EXPECT_EQ(managed_route_phase_line(ManagedAiRoutePhase::cleared, context).level, "INFO");
}

TEST_F(ManagedRouteDiagnostics, RouteResponseLineOnlyForTheDirectGateway) {
  ResponseHeaders headers = {{"X-Mirel-AI-Network-Route", "bridge-dg7-jwt"}, {"x-mirel-ai-route-probe", kProbe},
                             {"x-mirel-ai-network-route", "native-token"}};
  auto line = managed_route_response_line("https://203.0.113.7:8443/api/v1/chat/completions", headers, 200,
                                          "session-1234567", std::nullopt);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "AI model route response session=session-1234567 message=none gateway=https://203.0.113.7:8443/api/v1 "
                        "serverRoute=bridge-dg7-jwt routeProbe=" + kProbe + " httpStatus=200 evidence=server-reported-or-absent");
  EXPECT_TRUE(managed_route_response_line("https://203.0.113.7:8443/v1/models/models", {}, 401, std::nullopt, std::nullopt));
  EXPECT_FALSE(managed_route_response_line("https://www.maker.test/v1/chat/completions", headers, 200, std::nullopt, std::nullopt));
  EXPECT_FALSE(managed_route_response_line("https://other.example/v1/chat/completions", headers, 200, std::nullopt, std::nullopt));

  ResponseHeaders odd = {{"x-mirel-ai-network-route", "bridge-dg7-jwt\x7f"}, {"x-mirel-ai-route-probe", kProbe + " "}};
  line = managed_route_response_line("https://203.0.113.7:8443/v1", odd, 502, std::nullopt, std::nullopt);
  ASSERT_TRUE(line);
  EXPECT_NE(line->text.find("serverRoute=not-reported routeProbe=not-reported httpStatus=502"), std::string::npos);
}

TEST_F(ManagedRouteDiagnostics, PreflightLinesAndFailureReasons) {
  const ManagedPreflightProvider official{"provider-default", "https://www.maker.test/v1", true, "mirel-account"};
  const ManagedPreflightProvider other{"my-provider", "https://other.example/v1", false, std::nullopt};
  ManagedPreflightRequest request{ManagedPreflightConfig{"account", official}, ManagedPreflightConfig{"account", other},
                                  "session-1234567", "assistant-7654321"};
  ManagedAiCredentialSnapshot snapshot{true, true, "https://www.maker.test/v1", 42, 9, "connection=x"};
  const std::string head = "AI managed preflight session=session-1234567 message=assistant-7654321 role=";
  const std::string tail = " stateReadable=true credentialAvailable=true credentialGateway=https://www.maker.test/v1 "
                           "expiresAt=42 credentialVersion=9 connection=x";
  const std::string version = std::string(app_version());
  auto lines = managed_preflight_context_lines(request, snapshot);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, head + "main clientVersion=" + version + " networkProfile=production provider=provider-default "
                                  "providerGateway=https://www.maker.test/v1 managed=true accountAuth=true" + tail);
  EXPECT_EQ(lines[1].text, head + "subagent clientVersion=" + version + " networkProfile=production provider=id:" +
                               digest12("my-provider") + " providerGateway=custom_or_invalid:" +
                               digest12("https://other.example/v1") + " managed=false accountAuth=false" + tail);

  request.subagent->mode = "custom";
  request.main->provider.reset();
  ManagedAiCredentialSnapshot unreadable{false, false, "none", std::nullopt, std::nullopt, std::nullopt};
  lines = managed_preflight_failure_lines(request, unreadable, "managed_ai_session_expired");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, head + "main clientVersion=" + version + " networkProfile=production provider=none "
                                  "providerGateway=none managed=false accountAuth=false stateReadable=false "
                                  "credentialAvailable=false credentialGateway=none expiresAt=0 credentialVersion=0 "
                                  "connection=none");
  EXPECT_EQ(lines[1], (ManagedRouteLogLine{"WARN", "AI managed preflight failed session=session-1234567 "
                                                   "message=assistant-7654321 reason=credential_expired"}));
  EXPECT_TRUE(managed_preflight_failure_lines(request, unreadable, "managed_ai_session_expired ").empty());
  EXPECT_TRUE(managed_preflight_failure_lines(request, unreadable, "HTTP 500").empty());
  EXPECT_NE(managed_preflight_failure_lines(request, unreadable, "Managed AI provider gateway does not match the authenticated account")
                .back()
                .text.find("reason=gateway_mismatch"),
            std::string::npos);
  request.main->mode = "custom";
  EXPECT_TRUE(managed_preflight_context_lines(request, snapshot).empty());
}


TEST_F(ManagedRouteDiagnostics, ProviderMigrationReasons) {
  auto document = [](std::optional<std::string> base_url, int model_count, std::string api_prefix = "m") {
    json::Value models = json::Value::array();
    for (int i = 0; i < model_count; ++i) {
      models.push_back({{"id", "model-" + std::to_string(i)}, {"apiModel", api_prefix + std::to_string(i)}});
    }
    json::Value provider = {{"id", "provider-default"}, {"models", models}};
    if (base_url) provider["baseUrl"] = *base_url;
    return json::Value{{"$bundledPresetVersion", 3}, {"providers", json::Value::array({provider})},
                       {"selectedModelId", "model-default"}, {"model", "deepseek-flash"}}
        .dump();
  };
  auto reason_of = [](std::string_view before, std::optional<std::string_view> after) {
    auto line = managed_provider_migration_line(before, after);
    if (!line) return std::string("(no line)");
    auto start = line->text.find("reason=") + 7;
    return line->text.substr(start, line->text.find(' ', start) - start);
  };
  const std::string builtin = "https://www.maker.test/v1";
  EXPECT_EQ(reason_of("{", std::nullopt), "(no line)");
  EXPECT_EQ(reason_of(R"({"providers":[]})", std::nullopt), "no_official_provider");
  EXPECT_EQ(reason_of(document(std::nullopt, 1), document(builtin, 1)), "gateway_migrated");
  EXPECT_EQ(reason_of(document(builtin, 1), document(std::nullopt, 1)), "gateway_unchanged");
  EXPECT_EQ(reason_of(document(builtin, 2), document(builtin, 2, "n")), "models_migrated");
  EXPECT_EQ(reason_of(document("https://custom.example/v1", 1), "not json"), "url_not_whitelisted");
  EXPECT_EQ(reason_of(document(builtin, 1), document(builtin, 1)), "gateway_unchanged");

  auto line = managed_provider_migration_line(document(builtin, 8), document(builtin, 0));
  ASSERT_TRUE(line);
  std::string removed;
  for (int i = 0; i < 6; ++i) {
    removed += (i ? "," : "") + std::string("id:") + digest12("model-" + std::to_string(i)) + "/id:" +
               digest12("m" + std::to_string(i));
  }
  EXPECT_EQ(line->text, "AI managed provider migration reason=models_migrated presetFrom=3 presetTo=3 from=" + builtin +
                            " to=" + builtin + " selectedModelFrom=model-default selectedModelTo=model-default "
                            "selectedApiFrom=deepseek-flash selectedApiTo=deepseek-flash modelsBefore=8 modelsAfter=0 "
                            "modelsRemoved=8 modelsAdded=0 removedModels=" + removed + ",+2 addedModels=none configChanged=true");
}

}  // namespace
}  // namespace mirel::managed_ai
