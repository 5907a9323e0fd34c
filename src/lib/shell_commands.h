#pragma once
// The bridge between the pages' invoke calls and the command bodies: the
// commands of the shell itself (launch paths, device name, heartbeat), the
// built-in window, dialog, notification and process operations the capability
// table allows, and the hand-over to the command registry for the rest.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace mirel::shell {

// What a command may send to the pages while it runs. Any thread.
class CommandSink {
 public:
  virtual ~CommandSink() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void send_channel(std::uint64_t channel_id, const nlohmann::json& message) = 0;
};

struct CommandContext {
  std::string window_label;
  std::shared_ptr<CommandSink> sink;
};

using CommandAnswer = std::function<void(Result<nlohmann::json>)>;

// Routes one invoke: shell commands and built-in operations here, everything
// else to `fallback` (the command registry), else "Command {} not found".
void dispatch_invoke(const std::string& command, const nlohmann::json& args, const CommandContext& context,
                     CommandAnswer answer);

// The command registry's entry, set once at start-up.
using CommandFallback =
    std::function<void(const std::string&, const nlohmann::json&, const CommandContext&, CommandAnswer)>;
void set_command_fallback(CommandFallback fallback);

// What `plugin:process|restart` runs (relaunch, then end this process).
void set_restart_handler(std::function<Status()> handler);

// Commands only a WebDriver-controlled program answers (emitting an event,
// sending channel messages), for the end-to-end tests.
void enable_automation_commands();

}  // namespace mirel::shell
