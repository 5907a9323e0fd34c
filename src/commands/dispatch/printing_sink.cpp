#include "commands/dispatch/printing_sink.h"

namespace mirel::commands {

void PrintingSink::emit_event(std::string_view event, std::string_view payload_json,
                              std::string_view target_label) {
  if (out_ == nullptr) return;
  std::lock_guard lock(mutex_);
  *out_ << "event " << event << ' ' << (target_label.empty() ? "*" : target_label) << ' '
        << payload_json << '\n'
        << std::flush;
}

Status PrintingSink::send_channel_message(std::uint64_t channel_id, std::string_view message_json) {
  if (out_ == nullptr) return {};
  std::lock_guard lock(mutex_);
  *out_ << "channel " << channel_id << ' ' << message_json << '\n' << std::flush;
  return {};
}

}  // namespace mirel::commands
