#pragma once
// The command dispatcher: the one way the web UI (and the headless tools) reach the back end.
//
// A call is a command name plus a JSON argument object (or, for a raw call, bytes). Every command
// family registers its commands in the process-wide `CommandRegistry` (name, kind, glue); the
// desktop bridge and `mirel_invoke` call `dispatch_command`. A name that is not registered — an
// unknown name, or a name of the command table whose body is not built yet — is not handled:
// `dispatch_command` returns false without answering and the caller answers
// `command_not_found_message(name)`.
//
// Threads: a synchronous command runs on the calling thread (the UI thread in the desktop
// program) and has answered before `dispatch_command` returns, unless it was registered with
// `Placement::blocking_pool` (bodies that do network, process or large-file work: they must not
// freeze the window), in which case it answers later from a pool thread. An asynchronous command
// always answers later from a runtime thread. The responder may therefore be called on any thread,
// exactly once per handled call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json/value.h"

#include "base/result.h"

namespace mirel::commands {

enum class CommandKind { synchronous, asynchronous };

// The arguments of a call: the JSON value the web UI sent (normally an object whose members are
// the arguments), or raw bytes.
using CommandPayload = std::variant<mirel::json::Value, std::vector<std::uint8_t>>;

// One answer to one call. `json` is compact JSON text: the result when `ok`, else the error value
// (for every command a JSON string).
struct CommandAnswer {
  bool ok = false;
  std::string json;

  static CommandAnswer success(std::string json_text);
  // The error value for a body's or the glue's error text: the text as a JSON string.
  static CommandAnswer error(std::string_view message);

  // The error text back out of an error answer (the JSON string's content); empty otherwise.
  std::string error_message() const;

  friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

// Receives the one answer of a handled call. Safe to call from any thread; called exactly once.
using Responder = std::function<void(CommandAnswer)>;

// What a command may send to the web UI besides its answer. The desktop bridge implements it over
// the webview; `mirel_invoke` and the tests implement it by recording or printing.
// Implementations must be safe to call from any thread (asynchronous commands emit from runtime
// threads); the desktop bridge marshals onto the UI thread itself.
class CommandSink {
 public:
  virtual ~CommandSink() = default;

  // Emits the event `event` with the JSON payload (compact text) to the web UI. An empty
  // `target_label` means every window; otherwise only the window with that label.
  virtual void emit_event(std::string_view event, std::string_view payload_json,
                          std::string_view target_label) = 0;

  // Sends one message (compact JSON text) on a channel that the web UI opened through the shell.
  // Fails when the channel is closed or unknown.
  virtual Status send_channel_message(std::uint64_t channel_id, std::string_view message_json) = 0;
};

// The calling side of one call, as the shell (or a tool) gives it.
struct CommandContext {
  // Label of the window that holds the calling webview ("main" for the main UI).
  std::string window_label = "main";
  // False when the calling webview is not a window's own webview (e.g. embedded in another
  // window): commands taking the calling window then fail with `not_a_window_message()`.
  bool webview_is_window = true;
  // Where events and channel messages go; never null for a dispatched call (dispatch supplies a
  // sink that drops everything when the caller gave none).
  std::shared_ptr<CommandSink> sink;
};

// One call as the glue receives it. The glue owns it and answers through `respond` exactly once.
struct Invocation {
  std::string command;
  CommandPayload payload;
  CommandContext context;
  Responder respond;
};

// A command's glue: reads the arguments, runs the body, answers. See glue.h for the typed builder.
using CommandGlue = std::function<void(Invocation)>;

// Where a handled call runs.
enum class Placement {
  caller_thread,  // synchronous commands: on the calling (UI) thread, answered before return
  runtime_task,   // asynchronous commands: a detached task on the asynchronous runtime
  blocking_pool,  // synchronous commands whose bodies block (network, processes, large files)
};

struct CommandRegistration {
  CommandKind kind = CommandKind::synchronous;
  Placement placement = Placement::caller_thread;
  CommandGlue glue;
};

// Runs a task somewhere else; used for asynchronous tasks and off-UI-thread bodies.
using TaskExecutor = std::function<void(std::function<void()>)>;

// The command registry. One process-wide instance (`command_registry()`); tests may build their
// own. Registration happens at start-up, before the first dispatch; dispatch takes no lock.
class CommandRegistry {
 public:
  CommandRegistry();

  // Registers a synchronous command. `placement` is caller_thread or blocking_pool.
  // Fails when the name is not in the command table, is already registered, or the table gives
  // the command the other kind.
  Status add_sync(std::string_view name, CommandGlue glue,
                  Placement placement = Placement::caller_thread);
  // Registers an asynchronous command: a detached runtime task, or a detached task on the
  // blocking pool for bodies that block for long (file scans, processes) and would hold a runtime
  // thread.
  Status add_async(std::string_view name, CommandGlue glue, Placement placement = Placement::runtime_task);

  // Runs the command's glue for a registered name and returns true; returns false (without
  // answering) for any other name.
  bool dispatch(Invocation invocation) const;

  bool contains(std::string_view name) const;
  std::vector<std::string> registered_names() const;
  const CommandRegistration* find(std::string_view name) const;

  // Managed state objects, looked up by type by the `state` argument kind.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(state));
  }
  template <class T>
  std::shared_ptr<T> managed() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Executors for asynchronous tasks and for blocking bodies. Defaults: the runtime's pools.
  // Tests may install inline executors.
  void set_executors(TaskExecutor runtime, TaskExecutor blocking);

 private:
  Status add(std::string_view name, CommandKind kind, Placement placement, CommandGlue glue);

  std::unordered_map<std::string, CommandRegistration> commands_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  TaskExecutor runtime_;
  TaskExecutor blocking_;
};

// Runs a glue behind the one exception boundary of the command path: an exception that escapes
// a body (a library accessor throwing on a wrong type, an allocation failing) becomes the call's
// error answer (`command_failed_message`) and an ERROR line in the diagnostic log, never the end
// of the program. The dispatcher and the shell's own routes call every glue through it.
void run_command_guarded(const CommandGlue& glue, Invocation invocation);

// Texts the shell side answers with.
std::string command_not_found_message(std::string_view name);   // "Command {} not found"
std::string command_not_allowed_message(std::string_view name); // "Command {} not allowed by ACL"
std::string not_a_window_message();
// "Command {} failed unexpectedly; the details are in the diagnostic log": the answer when an
// exception escapes a command's body (the exception's text goes to the log only).
std::string command_failed_message(std::string_view name);

// The largest argument text a call may carry; a larger one is refused before it is parsed.
inline constexpr std::size_t kMaxCommandPayloadBytes = 256u * 1024u * 1024u;

// Parses the JSON text of a call's arguments (the shell and the tools receive text). Refuses text
// longer than `kMaxCommandPayloadBytes` and malformed JSON, with a message.
Result<mirel::json::Value> parse_command_payload(std::string_view text);

// The text form of a channel that the web UI opened through the shell: this prefix followed by
// the channel id in decimal. The web UI passes it as a command argument (the `channel` kind).
inline constexpr std::string_view kChannelReferencePrefix = "__CHANNEL__:";

}  // namespace mirel::commands
