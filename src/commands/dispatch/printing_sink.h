#pragma once
// A command sink that writes what commands send to a stream, one line each (used by the headless
// tools):
//   event NAME TARGET PAYLOAD      (TARGET "*" for every window)
//   channel ID MESSAGE

#include <mutex>
#include <ostream>

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

class PrintingSink final : public CommandSink {
 public:
  // `out` null: everything is dropped; channel sends still succeed.
  explicit PrintingSink(std::ostream* out) : out_(out) {}

  void emit_event(std::string_view event, std::string_view payload_json,
                  std::string_view target_label) override;
  Status send_channel_message(std::uint64_t channel_id, std::string_view message_json) override;

 private:
  std::ostream* out_;
  std::mutex mutex_;
};

}  // namespace mirel::commands
