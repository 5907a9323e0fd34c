#pragma once
// The process-wide command registry with every command family registered, and the calls that go
// through it. It sits above the dispatcher and the families, so the dispatcher never includes a
// family. A new family writes
//
//   Status register_file_commands(CommandRegistry& registry) {
//     MIREL_TRY(registry.add_sync("open_pdf_file", make_glue(&open_pdf_file, text("path")),
//                                 Placement::blocking_pool));
//     MIREL_TRY(registry.add_async("git_diff", make_glue(&git_diff, record<GitDiffRequest>("request"))));
//     return {};
//   }
//
// and adds one call to it in builtin_commands.cpp. Families of the shell (src/lib) register into
// `command_registry()` at start-up instead, before the window opens.

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

// Fails on the first registration that the registry refuses (a programming error).
Status register_builtin_commands(CommandRegistry& registry);

// The process-wide registry with every built command family registered (done once, on first use).
CommandRegistry& command_registry();

// Dispatches one call through the process-wide registry. Returns true when the name belongs to a
// registered command (its answer has been given or will be given through `respond`); false for
// any other name, in which case `respond` is never called and the caller answers
// `command_not_found_message(name)`.
bool dispatch_command(std::string name, CommandPayload payload, CommandContext context,
                      Responder respond);

// Convenience for tools and tests: dispatches and waits for the answer (an unhandled name is
// answered with the not-found error). Never call it on the UI thread of the desktop program.
CommandAnswer invoke_command(std::string name, CommandPayload payload, CommandContext context);

}  // namespace mirel::commands
