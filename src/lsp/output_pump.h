#pragma once
// The body of the thread that reads the C/C++ language server's standard output
// and hands every message to the language-server client.

#include "core/json/value.h"

#include "core/runtime/bounded_channel.h"
#include "platform/unique_fd.h"

namespace mirel::lsp {

struct LanguageServerOutputPump {
  runtime::Sender<mirel::json::Value> sender;
  platform::UniqueFd pipe;  // the read end of the server's standard output
};

// Runs until the stream ends, a message cannot be read, or the client dropped
// its receiving end. Errors only end it; the client sees the channel close once
// no other sender remains. Closes the pipe.
void pump_language_server_output(LanguageServerOutputPump context);

}  // namespace mirel::lsp
