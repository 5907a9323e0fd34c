#include "commands/agent_stream/stream_event_emitter.h"

namespace mirel::commands {
namespace {

class CommandSinkEmitter final : public agent::StreamEventEmitter {
 public:
  explicit CommandSinkEmitter(std::shared_ptr<CommandSink> sink) : sink_(std::move(sink)) {}
  Status emit(std::string_view event_name, std::string_view payload_json) override {
    if (!sink_) return fail("no command sink");
    // Every window listens: the chat page may live in a detached window.
    sink_->emit_event(event_name, payload_json, "");
    return {};
  }

 private:
  std::shared_ptr<CommandSink> sink_;
};

}  // namespace

std::shared_ptr<agent::StreamEventEmitter> command_sink_stream_emitter(std::shared_ptr<CommandSink> sink) {
  return std::make_shared<CommandSinkEmitter>(std::move(sink));
}

}  // namespace mirel::commands
