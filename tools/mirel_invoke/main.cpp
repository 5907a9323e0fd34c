// mirel_invoke: calls any registered command by name, without the window.
//
//   mirel_invoke [--events] [--window LABEL] NAME [JSON | - | --bytes TEXT]
//   mirel_invoke --list-missing
//
// Prints the answer (compact JSON) on stdout and exits 0, or prints the error text on stderr and
// exits 1. JSON defaults to {}; "-" reads it from stdin. With --events, every event and channel
// message the command sends is printed on stdout, one per line, before the answer:
//   event NAME TARGET PAYLOAD      (TARGET "*" for every window)
//   channel ID MESSAGE
// --list-missing prints the names of the command table that have no body yet, one per line.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/builtin/builtin_commands.h"
#include "commands/dispatch/command_table.h"
#include "commands/dispatch/dispatch.h"
#include "commands/dispatch/printing_sink.h"
#include "core/diagnostic_log/diagnostic_log.h"

namespace {

using namespace mirel::commands;

int usage() {
  std::cerr << "usage: mirel_invoke [--events] [--window LABEL] NAME [JSON | - | --bytes TEXT]\n"
               "       mirel_invoke --list-missing\n";
  return 2;
}

int list_missing() {
  const CommandRegistry& registry = command_registry();
  for (const CommandTableEntry& entry : command_table()) {
    if (!registry.contains(entry.name)) std::cout << entry.name << '\n';
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  bool print_events = false;
  std::string window_label = "main";
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    if (args[i] == "--list-missing") return args.size() == 1 ? list_missing() : usage();
    if (args[i] == "--events") {
      print_events = true;
    } else if (args[i] == "--window" && i + 1 < args.size()) {
      window_label = args[++i];
    } else {
      return usage();
    }
  }
  if (i >= args.size()) return usage();
  std::string name = args[i++];

  CommandPayload payload = mirel::json::Value::object();
  if (i < args.size() && args[i] == "--bytes") {
    if (i + 2 != args.size()) return usage();
    payload = std::vector<std::uint8_t>(args[i + 1].begin(), args[i + 1].end());
  } else if (i < args.size()) {
    if (i + 1 != args.size()) return usage();
    std::string text = args[i];
    if (text == "-") {
      // Read at most one byte past the limit so that an oversized payload is refused by size.
      text.clear();
      char buffer[65536];
      std::size_t count = 0;
      while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        text.append(buffer, count);
        if (text.size() > kMaxCommandPayloadBytes) break;
      }
    }
    auto parsed = parse_command_payload(text);
    if (!parsed.ok()) {
      std::cerr << parsed.error().message << '\n';
      return 2;
    }
    payload = std::move(parsed).value();
  }

  CommandContext context;
  context.window_label = window_label;
  context.sink = std::make_shared<PrintingSink>(print_events ? &std::cout : nullptr);
  CommandAnswer answer = invoke_command(std::move(name), std::move(payload), std::move(context));
  if (answer.ok) {
    std::cout << answer.json << '\n';
    return 0;
  }
  std::cerr << answer.error_message() << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int code = run(std::vector<std::string>(argv + 1, argv + argc));
  // The log writer is a thread of its own: what the command logged is stored before the exit.
  (void)mirel::flush_diagnostic_log(std::chrono::seconds(5));
  return code;
}
