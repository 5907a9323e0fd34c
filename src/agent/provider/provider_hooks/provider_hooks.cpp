#include "agent/provider/provider_hooks/provider_hooks.h"

#include "core/agent_config/bundled_provider.h"
#include "agent/provider/request_loop/stream_loop.h"
#include "core/managed_ai/managed_route_logs.h"
#include "core/usage_statistics/usage_capture.h"

namespace mirel::provider {
namespace {

class CapturedAttemptUsage final : public AttemptUsage {
 public:
  explicit CapturedAttemptUsage(usage::UsageCapture capture) : capture_(std::move(capture)) {}
  // An attempt dropped without an end was cut short: cancelled or failed.
  ~CapturedAttemptUsage() override { usage::record_unfinished_delivery(capture_); }
  void read(std::string_view text) override { usage::parse_usage_payload(capture_.meter, text); }
  void close(bool succeeded) override { usage::finish_usage_meter(capture_, succeeded ? "succeeded" : "failed"); }

 private:
  usage::UsageCapture capture_;
};

usage::UsageApiKind usage_api_kind(std::string_view api_name) {
  if (api_name == "responses") return usage::UsageApiKind::responses;
  if (api_name == "anthropic") return usage::UsageApiKind::anthropic;
  return usage::UsageApiKind::chat;
}

}  // namespace

void install_managed_provider_migration_log() {
  agent_config::set_managed_provider_migration_reporter(
      [](std::string_view before, const std::optional<std::string>& after) {
        std::optional<std::string_view> after_text;
        if (after) after_text = *after;
        managed_ai::log_managed_provider_migration(before, after_text);
      });
}

void install_usage_recorder() {
  install_default_usage_recorder([](std::string_view url, std::string_view model, std::string_view api_name,
                                    const std::optional<std::string>& session,
                                    const std::optional<std::string>& message,
                                    std::uint32_t attempt) -> std::unique_ptr<AttemptUsage> {
    auto pending = usage::record_provider_usage(url, model, api_name, session.value_or(""), message.value_or(""), attempt);
    return std::make_unique<CapturedAttemptUsage>(usage::UsageCapture(usage_api_kind(api_name), std::move(pending)));
  });
}

}  // namespace mirel::provider
