#pragma once
// Routes the pages' invoke calls: the built-in window, dialog, notification
// and process operations that the capability table allows the calling window,
// then the command registry, else "Command {} not found".

#include <functional>
#include <memory>
#include <string>

#include "core/json/value.h"

#include "base/result.h"
#include "commands/dispatch/dispatch.h"

namespace mirel::shell {

// `answer(ok, json_text)` is called exactly once, from any thread.
void dispatch_invoke(const std::string& command, const mirel::json::Value& args, commands::CommandContext context,
                     std::function<void(bool ok, std::string json_text)> answer);

// What `plugin:process|restart` runs (relaunch, then end this process).
void set_restart_handler(std::function<Status()> handler);

// Commands only a WebDriver-controlled program answers (emitting an event,
// sending channel messages), for the end-to-end tests.
void enable_automation_commands();

}  // namespace mirel::shell
