#pragma once
// Registers every command family that has bodies. A new family writes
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

}  // namespace mirel::commands
