#include "commands/dispatch/dispatch.h"

#include <algorithm>
#include <future>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "commands/dispatch/command_table.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace mirel::commands {
namespace {

// Drops everything; stands in when a caller gives no sink.
class NullSink final : public CommandSink {
 public:
  void emit_event(std::string_view, std::string_view, std::string_view) override {}
  Status send_channel_message(std::uint64_t, std::string_view) override {
    return fail("channel is closed");
  }
};

// Pools for work that must not run on the caller's thread. They live for the whole process and
// are never joined at exit: detached tasks may still be running then.
boost::asio::thread_pool& runtime_pool() {
  static auto* pool = new boost::asio::thread_pool(4);
  return *pool;
}
boost::asio::thread_pool& blocking_pool() {
  static auto* pool = new boost::asio::thread_pool(8);
  return *pool;
}

}  // namespace

void run_command_guarded(const CommandGlue& glue, Invocation invocation) {
  const std::string name = invocation.command;
  // A body that answered and then threw still answers once.
  auto answered = std::make_shared<std::once_flag>();
  Responder respond = [answered, inner = std::move(invocation.respond)](CommandAnswer answer) {
    std::call_once(*answered, [&] {
      if (inner) inner(std::move(answer));
    });
  };
  invocation.respond = respond;
  std::string what;
  try {
    glue(std::move(invocation));
    return;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "unknown exception";
  }
  write_diagnostic_log("ERROR", "Command " + name + " failed with an exception: " + what);
  respond(CommandAnswer::error(command_failed_message(name)));
}

namespace {

std::string kind_name(CommandKind kind) {
  return kind == CommandKind::synchronous ? "synchronous" : "asynchronous";
}

}  // namespace

CommandAnswer CommandAnswer::success(std::string json_text) {
  return CommandAnswer{true, std::move(json_text)};
}

CommandAnswer CommandAnswer::error(std::string_view message) {
  std::string text;
  json::append_string_literal(message, text);
  return CommandAnswer{false, std::move(text)};
}

std::string CommandAnswer::error_message() const {
  if (ok) return {};
  auto value = json::parse(this->json);
  if (value.ok() && value->is_string()) return value->get<std::string>();
  return this->json;
}

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}
std::string command_not_allowed_message(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}
std::string command_failed_message(std::string_view name) {
  return "Command " + std::string(name) + " failed unexpectedly; the details are in the diagnostic log";
}
std::string not_a_window_message() {
  return "current webview is not a webview window";
}

Result<mirel::json::Value> parse_command_payload(std::string_view text) {
  if (text.size() > kMaxCommandPayloadBytes) {
    return fail("command payload too large: " + std::to_string(text.size()) + " bytes (limit " +
                std::to_string(kMaxCommandPayloadBytes) + ")");
  }
  auto payload = json::parse(text);
  if (!payload.ok()) return fail("command payload is not valid JSON: " + payload.error().message);
  return payload;
}

CommandRegistry::CommandRegistry()
    : runtime_([](std::function<void()> task) { boost::asio::post(runtime_pool(), std::move(task)); }),
      blocking_([](std::function<void()> task) { boost::asio::post(blocking_pool(), std::move(task)); }) {}

Status CommandRegistry::add_sync(std::string_view name, CommandGlue glue, Placement placement) {
  if (placement == Placement::runtime_task) {
    return fail("command " + std::string(name) + ": a synchronous command cannot run as a runtime task");
  }
  return add(name, CommandKind::synchronous, placement, std::move(glue));
}

Status CommandRegistry::add_async(std::string_view name, CommandGlue glue, Placement placement) {
  if (placement == Placement::caller_thread) {
    return fail("command " + std::string(name) + ": an asynchronous command cannot run on the caller's thread");
  }
  return add(name, CommandKind::asynchronous, placement, std::move(glue));
}

Status CommandRegistry::add(std::string_view name, CommandKind kind, Placement placement,
                            CommandGlue glue) {
  auto table_kind = command_table_kind(name);
  if (!table_kind) return fail("command " + std::string(name) + " is not in the command table");
  if (*table_kind != kind) {
    return fail("command " + std::string(name) + " is " + kind_name(*table_kind) +
                " in the command table, registered as " + kind_name(kind));
  }
  if (!glue) return fail("command " + std::string(name) + " has no glue");
  auto [it, inserted] =
      commands_.try_emplace(std::string(name), CommandRegistration{kind, placement, std::move(glue)});
  if (!inserted) return fail("command " + std::string(name) + " is registered twice");
  return {};
}

const CommandRegistration* CommandRegistry::find(std::string_view name) const {
  // Lengths outside the table's range are refused without looking at the content.
  if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

bool CommandRegistry::contains(std::string_view name) const { return find(name) != nullptr; }

std::vector<std::string> CommandRegistry::registered_names() const {
  std::vector<std::string> names;
  names.reserve(commands_.size());
  for (const auto& [name, registration] : commands_) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void CommandRegistry::set_executors(TaskExecutor runtime, TaskExecutor blocking) {
  runtime_ = std::move(runtime);
  blocking_ = std::move(blocking);
}

bool CommandRegistry::dispatch(Invocation invocation) const {
  const CommandRegistration* registration = find(invocation.command);
  if (registration == nullptr) return false;
  if (!invocation.context.sink) invocation.context.sink = std::make_shared<NullSink>();

  switch (registration->placement) {
    case Placement::caller_thread:
      run_command_guarded(registration->glue, std::move(invocation));
      break;
    case Placement::runtime_task:
    case Placement::blocking_pool: {
      const TaskExecutor& executor =
          registration->placement == Placement::runtime_task ? runtime_ : blocking_;
      // The task is detached: nothing waits for it or cancels it.
      executor([glue = registration->glue, invocation = std::move(invocation)]() mutable {
        run_command_guarded(glue, std::move(invocation));
      });
      break;
    }
  }
  return true;
}

}  // namespace mirel::commands
