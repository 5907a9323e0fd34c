#pragma once
// Live agent stream events leave through the calling window's command sink:
// the desktop program hands the web UI `mirel_ai_stream` this way.

#include <memory>

#include "agent/completion/agent_stream_events.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

std::shared_ptr<agent::StreamEventEmitter> command_sink_stream_emitter(std::shared_ptr<CommandSink> sink);

}  // namespace mirel::commands
