#include "core/managed_ai/managed_credentials.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/managed_ai/managed_ai_fixture.h"
#include "core/managed_ai/managed_route_labels.h"

namespace mirel::managed_ai {
namespace {

using testing::CredentialSlot;
using testing::kNow;
using testing::kToken;

TEST(ManagedCredentials, SetRefusesBadPayloadsInCheckOrderAndLeavesTheSlot) {
  struct Case {
    const char* name;
    ManagedAiCredentialPayload payload;
    const char* error;
  };
  const std::string sixteen = "abcdefgh.ijklm.n";  // 16 bytes, two dots
  const Case cases[] = {
      {"15 bytes", CredentialSlot::payload("https://g.example", kNow + 1, 1, "abcdefg.ijklm.n"),
       "Managed AI access token is invalid"},
      {"one dot", CredentialSlot::payload("https://g.example", kNow + 1, 1, "abcdefghijklm.nopq"),
       "Managed AI access token is invalid"},
      {"three dots", CredentialSlot::payload("https://g.example", kNow + 1, 1, "a.bcdefghijklm.no.pq"),
       "Managed AI access token is invalid"},
      {"blank counts nothing", CredentialSlot::payload("https://g.example", kNow + 1, 1, "   abcdefg.ijklm.n \t"),
       "Managed AI access token is invalid"},
      {"too long", CredentialSlot::payload("https://g.example", kNow + 1, 1, std::string(16384, 'a') + ".."),
       "Managed AI access token is invalid"},
      {"token before expiry", CredentialSlot::payload("https://g.example", kNow - 1, 1, "short"),
       "Managed AI access token is invalid"},
      {"expiry before version", CredentialSlot::payload("https://g.example", kNow - 1, 0),
       "managed_ai_session_expired"},
      {"expires now", CredentialSlot::payload("https://g.example", kNow, 1), "managed_ai_session_expired"},
      {"version 0", CredentialSlot::payload("https://g.example", kNow + 1, 0),
       "Managed AI credential version is invalid"},
      {"http gateway", CredentialSlot::payload("http://g.example/v1", kNow + 1, 1),
       "Managed AI gateway URL must be an HTTPS origin and path"},
      {"unparsable gateway", CredentialSlot::payload("not a url", kNow + 1, 1), "Managed AI gateway URL is invalid"},
  };
  for (const Case& c : cases) {
    CredentialSlot slot;
    ASSERT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload(), std::nullopt).ok());
    auto result = set_managed_ai_credential(slot.state, c.payload, std::nullopt);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().message, c.error) << c.name;
    auto status = managed_ai_credential_status(slot.state);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->credential_version, 7u) << c.name << ": the slot must keep the earlier credential";
  }
  CredentialSlot slot;
  EXPECT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload("https://g.example", kNow + 1, 1, sixteen),
                                        std::nullopt)
                  .ok());
}

TEST(ManagedCredentials, SetStoresTrimmedTokenAndNormalisedGatewayAndReplaces) {
  CredentialSlot slot;
  auto first = set_managed_ai_credential(
      slot.state, CredentialSlot::payload("  https://Gateway.EXAMPLE:443/api/v1/ ", kNow + 5000, 3,
                                          std::string("\u3000 ") + kToken + "\n"),
      std::string("connection=id:0123456789ab"));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(*first, (ManagedAiCredentialStatus{true, kNow + 5000, "https://gateway.example/api/v1", 3}));
  auto held = read_managed_ai_credential(slot.state);
  ASSERT_TRUE(held.ok() && held->has_value());
  EXPECT_EQ((*held)->access_token.reveal(), kToken);
  EXPECT_EQ((*held)->connection, "connection=id:0123456789ab");

  ASSERT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload("https://other.example", kNow + 9000, 4),
                                        std::nullopt)
                  .ok());
  auto status = managed_ai_credential_status(slot.state);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, (ManagedAiCredentialStatus{true, kNow + 9000, "https://other.example", 4}));

  auto lines = slot.log->snapshot();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "INFO AI managed credential event=set gateway=" + endpoint_log_label("https://other.example") +
                " expiresAt=" + std::to_string(kNow + 9000) + " credentialVersion=4 connection=none");
  EXPECT_NE(lines[0].find("credentialVersion=3 connection=id:0123456789ab"), std::string::npos);
  for (const auto& line : lines) EXPECT_EQ(line.find(kToken), std::string::npos) << "token in the log";
}

TEST(ManagedCredentials, ClearAndExpiry) {
  CredentialSlot slot;
  ASSERT_TRUE(clear_managed_ai_credential(slot.state).ok());
  EXPECT_EQ(slot.log->snapshot(), std::vector<std::string>{"INFO AI managed credential event=clear"});

  ASSERT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload("https://g.example", kNow + 1000), std::nullopt).ok());
  slot.clock.advance(std::chrono::milliseconds(1000));
  // The snapshot reports the expired credential and leaves it in place.
  auto snapshot = managed_ai_credential_snapshot(slot.state);
  EXPECT_TRUE(snapshot.state_readable);
  EXPECT_FALSE(snapshot.credential_available);
  EXPECT_EQ(snapshot.expires_at, kNow + 1000);
  EXPECT_EQ(snapshot.credential_version, 7u);

  auto first = managed_ai_credential_status(slot.state);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message, "managed_ai_session_expired");
  auto second = managed_ai_credential_status(slot.state);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, ManagedAiCredentialStatus{});
  EXPECT_EQ(json::encode_compact(*second),
            R"({"available":false,"expiresAt":null,"gatewayBaseUrl":null,"credentialVersion":null})");
  EXPECT_EQ(slot.log->snapshot().back(), "INFO AI managed credential event=clear");
  EXPECT_EQ(managed_ai_credential_snapshot(slot.state).gateway_label, "none");
}

TEST(ManagedCredentials, DamagedSlotRefusesEveryOperation) {
  CredentialSlot slot;
  ASSERT_TRUE(set_managed_ai_credential(slot.state, CredentialSlot::payload(), std::nullopt).ok());
  slot.state.mark_damaged();
  EXPECT_EQ(set_managed_ai_credential(slot.state, CredentialSlot::payload(), std::nullopt).error().message,
            "Unable to update managed AI credential state");
  EXPECT_EQ(clear_managed_ai_credential(slot.state).error().message, "Unable to clear managed AI credential state");
  EXPECT_EQ(read_managed_ai_credential(slot.state).error().message, "Unable to read managed AI credential state");
  EXPECT_EQ(managed_ai_credential_status(slot.state).error().message, "Unable to read managed AI credential state");
  auto snapshot = managed_ai_credential_snapshot(slot.state);
  EXPECT_FALSE(snapshot.state_readable);
  EXPECT_FALSE(snapshot.expires_at);
  EXPECT_EQ(snapshot.gateway_label, "none");
}

// A clock that, on one chosen reading, lets a test act while the reader holds the slot's lock.
class HookedClock final : public Clock {
 public:
  std::uint64_t wall_ms() const override {
    if (hook && readings++ == hook_at) hook();
    return now;
  }
  std::chrono::steady_clock::time_point monotonic_now() const override { return {}; }
  std::uint64_t boot_ms() const override { return 0; }

  std::uint64_t now = kNow;
  mutable int readings = 0;
  int hook_at = -1;
  std::function<void()> hook;
};

TEST(ManagedCredentials, ExpiredReadNeverRemovesACredentialStoredMeanwhile) {
  HookedClock clock;
  ManagedAiCredentialState state(clock, [](std::string_view, std::string_view) {});
  ASSERT_TRUE(set_managed_ai_credential(state, CredentialSlot::payload("https://g.example", kNow + 10, 1), std::nullopt).ok());
  clock.now = kNow + 10;
  std::thread writer;
  // The read's expiry check is the next reading: while the read holds the shared lock, a newer
  // credential is being stored; it gets the lock as soon as the read lets go of it.
  clock.hook_at = clock.readings;
  clock.hook = [&] {
    writer = std::thread([&] {
      ASSERT_TRUE(set_managed_ai_credential(state, CredentialSlot::payload("https://g.example", kNow + 60'000, 2),
                                            std::nullopt)
                      .ok());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  auto read = read_managed_ai_credential(state);
  writer.join();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "managed_ai_session_expired");
  auto status = managed_ai_credential_status(state);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->credential_version, 2u) << "the newer credential was removed";
}

TEST(ManagedCredentials, SecretTextCopiesAndMovesKeepTheValue) {
  SecretText a("0123456789abcdefghij");
  SecretText b = a;
  SecretText c = std::move(a);
  EXPECT_TRUE(a.empty());
  b = c;
  c = SecretText("other-secret-value-0123");
  EXPECT_EQ(b.reveal(), "0123456789abcdefghij");
  EXPECT_EQ(c.reveal(), "other-secret-value-0123");
}

}  // namespace
}  // namespace mirel::managed_ai
