#pragma once
// A credential slot with a manual clock and a recorded log, for the managed AI tests.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/managed_ai/managed_credentials.h"

namespace mirel::managed_ai::testing {

// A well-formed token: 16 bytes or more, exactly two dots.
inline constexpr const char* kToken = "header.payload-part.signature";
inline constexpr std::uint64_t kNow = 1'700'000'000'000;

struct RecordedLog {
  std::mutex mutex;
  std::vector<std::string> lines;  // "LEVEL message"
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

struct CredentialSlot {
  ManualClock clock{kNow};
  std::shared_ptr<RecordedLog> log = std::make_shared<RecordedLog>();
  ManagedAiCredentialState state{clock, [log = log](std::string_view level, std::string_view message) {
                                   std::lock_guard lock(log->mutex);
                                   log->lines.push_back(std::string(level) + " " + std::string(message));
                                 }};

  static ManagedAiCredentialPayload payload(std::string gateway = "https://gateway.example/v1",
                                            std::uint64_t expires_at = kNow + 60'000, std::uint64_t version = 7,
                                            std::string token = kToken) {
    return ManagedAiCredentialPayload{std::move(token), expires_at, std::move(gateway), version};
  }
};

}  // namespace mirel::managed_ai::testing
