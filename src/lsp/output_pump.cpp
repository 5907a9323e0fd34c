#include "lsp/output_pump.h"

#include "lsp/lsp_framing.h"

namespace mirel::lsp {

void pump_language_server_output(LanguageServerOutputPump context) {
  BufferedReader reader(context.pipe.get(), 8192);
  while (true) {
    auto message = read_lsp_message(reader);
    if (!message.ok()) break;
    // Waits while the client's channel is full, leaving the server's output in the pipe.
    if (!context.sender.send(std::move(message).value())) break;
  }
  // The pipe and the sending end go with `context` when it leaves scope.
}

}  // namespace mirel::lsp
