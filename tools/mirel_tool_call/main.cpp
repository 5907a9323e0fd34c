// mirel_tool_call: runs one agent tool call against a workspace, without a turn.
//
//   mirel_tool_call [--workspace DIR] [--mode strictApproval|workspaceLimited|externalFullAccess]
//                   [--agent] [--image-input] [--zh] [--knowledge] [--approve ENTRY]...
//                   [--reference PATH]... [--session ID [--message ID] [--call ID]] [--grant KEY]
//                   NAME [JSON | -]
//
// Builds the tool context from the flags (the workspace defaults to the current folder, the mode
// to workspaceLimited; --approve adds an approved path or approval key, --reference a path the
// user's request named), applies the availability gate and the argument repair, runs the call and
// prints one compact JSON line: {"result","summary"} with exit code 0, or {"error"} with exit
// code 1; an approval request adds "pendingApproval" (the text shown while the call waits) and
// "request". A writing tool gets a turn change tracker; the change records it kept are printed
// under "changes" (sorted by path) when there are any. JSON defaults to {}; "-" reads it from stdin.
// With --session the result's images are stored as session image assets of that session (message
// and call ids default to "message-1" and "call-1") and the result gains `imageAssets`, as the
// per-call executor does. A failed call also prints "modelResult", the object the model receives
// (with its recovery guidance under "correction"). --grant stands for the user's approval of the
// command whose approval key is KEY: the call carries that grant, usable once.
//
//   mirel_tool_call [flags] --batch [--advance-clock-ms N] [JSON | -]
//
// Runs a list of calls ([{"id"?, "name", "arguments"}, …]) through the tool batch executor, as a
// turn does: one compact JSON line per stream event ({"event": …}, the members it carries), then
// one per outcome ({"outcome": …, "modelResult": …}), in call order; exit code 0. With --advance-clock-ms the batch runs on a
// manual clock that moves N ms forward as each call of a one-after-another batch starts (after
// its watchdog was set), so a call can run past its time-out without waiting for it.

#include <chrono>
#include <future>
#include <optional>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "agent/patch/turn_change_tracker.h"
#include "agent/tools/argument_repair.h"
#include "agent/tools/command_approval_execution.h"
#include "agent/completion/agent_stream_events.h"
#include "agent/tools/tool_approvals.h"
#include "agent/tools/tool_availability.h"
#include "agent/tools/tool_error_recovery.h"
#include "agent/tools/tool_registry.h"
#include "agent/tools/tool_result_images.h"
#include "agent/tools/tool_timeouts.h"
#include "agent/turn/tool_batch.h"
#include "base/clock.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "core/json/json.h"
#include "platform/system_error.h"

namespace {

using namespace mirel;
using namespace mirel::agent::tools;

int usage() {
  std::cerr << "usage: mirel_tool_call [--workspace DIR] [--mode MODE] [--agent] [--image-input] [--zh]\n"
               "                       [--knowledge] [--approve ENTRY]... [--reference PATH]...\n"
               "                       [--session ID [--message ID] [--call ID]] [--grant KEY]\n"
               "                       NAME [JSON | -]\n"
               "       mirel_tool_call [flags] --batch [--advance-clock-ms N] [JSON | -]\n";
  return 2;
}

int print_error(const std::string& text, const WorkspaceToolContext& context, const std::string& name,
                const json::Value& arguments) {
  json::Value answer{{"error", text}};
  WorkspaceToolOutcome outcome;
  outcome.tool_call_id = context.tool_call_id;
  outcome.name = name;
  outcome.content = text;
  outcome.result = {{"error", text}, {"attemptedArguments", arguments}};
  if (auto request = parse_external_file_access_marker(text)) {
    answer["pendingApproval"] = pending_approval_message(*request);
    answer["request"] = json::encode(*request);
    outcome.external_file_request = *request;
  }
  answer["modelResult"] = model_tool_call_result(outcome);
  std::cout << json::write_compact(answer) << '\n';
  return 1;
}

// Runs the calls of the batch as a turn does (approval checks, then dispatch by name with the turn's
// change tracker and the real run_command);
// with a manual clock it first steps the clock and, when the step reaches the call's time-out,
// waits until the watchdog cancelled the call.
int run_batch(const WorkspaceToolContext& context, const std::string& text,
              const std::vector<std::filesystem::path>& references, std::optional<long> advance_ms) {
  auto calls = json::decode_text<std::vector<agent::WorkspaceToolCall>>(text);
  if (!calls.ok()) {
    std::cerr << "invalid batch: " << calls.error().message << '\n';
    return 2;
  }
  ManualClock manual;
  agent::ToolExecutionSettings settings;
  settings.reference_paths = references;
  if (advance_ms) settings.clock = &manual;
  agent::TurnChangeTracker tracker;
  agent::command_safety::ApprovedExecutionState state;
  state.message_id = context.message_id;
  state.change_tracker = &tracker;
  ToolDispatchServices services;
  services.run_command = &run_guarded_command_tool;
  ToolCallRunner approved = approved_tool_call_runner(state, &tracker, std::move(services));
  ToolCallRunner runner = [&](const WorkspaceToolContext& call_context, const ToolCallContext& call,
                              std::string_view name, const json::Value& arguments,
                              const runtime::CancellationToken& token) {
    if (advance_ms) {
      manual.advance(std::chrono::milliseconds(*advance_ms));
      auto timeout = tool_timeout_seconds(name);
      if (timeout && std::chrono::milliseconds(*advance_ms) >= *timeout) {
        std::promise<void> cancelled;
        runtime::CancellationToken watched = token;
        auto id = watched.on_cancel([&] { cancelled.set_value(); });
        cancelled.get_future().wait();
        watched.remove_callback(id);
      }
    }
    return approved(call_context, call, name, arguments, token);
  };
  agent::AiTurnEventSink sink;
  runtime::CancellationToken generation;
  auto outcomes = agent::execute_tool_batch(context, std::move(*calls), sink, context.session_id,
                                            context.message_id, generation, runner, settings);
  for (const auto& event : sink.events()) {
    // Only the members the event carries; the record writes every absent one as null.
    json::Value written = json::encode(event);
    json::Value carried = json::Value::object();
    for (const auto& [key, value] : written.items()) {
      if (!value.is_null()) carried[key] = value;
    }
    std::cout << "{\"event\":" << json::write_compact(carried) << "}\n";
  }
  for (const auto& outcome : outcomes) {
    std::cout << "{\"outcome\":" << json::encode_compact(outcome)
              << ",\"modelResult\":" << json::write_compact(model_tool_call_result(outcome)) << "}\n";
  }
  return 0;
}

}  // namespace

static int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  WorkspaceToolContext context;
  std::string workspace = ".";
  std::vector<std::filesystem::path> references;
  bool batch = false;
  std::optional<long> advance_ms;
  std::optional<std::string> grant_key;
  std::size_t i = 0;
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    const std::string& flag = args[i];
    bool has_value = i + 1 < args.size();
    if (flag == "--agent") context.agent_mode = true;
    else if (flag == "--image-input") context.model_accepts_images = true;
    else if (flag == "--zh") context.english_ui = false;
    else if (flag == "--knowledge") context.knowledge_search_configured = true;
    else if (flag == "--workspace" && has_value) workspace = args[++i];
    else if (flag == "--mode" && has_value) context.file_access_mode = parse_file_access_mode(args[++i]);
    else if (flag == "--approve" && has_value) context.approved_entries.push_back(args[++i]);
    else if (flag == "--reference" && has_value) references.emplace_back(args[++i]);
    else if (flag == "--session" && has_value) context.session_id = args[++i];
    else if (flag == "--message" && has_value) context.message_id = args[++i];
    else if (flag == "--call" && has_value) context.tool_call_id = args[++i];
    else if (flag == "--batch") batch = true;
    else if (flag == "--advance-clock-ms" && has_value) {
      char* end = nullptr;
      advance_ms = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || *advance_ms < 0) return usage();
    }
    else if (flag == "--grant" && has_value) grant_key = args[++i];
    else return usage();
  }
  char* root = ::realpath(workspace.c_str(), nullptr);
  if (!root) {
    std::cerr << "Unable to resolve workspace " << workspace << ": " << platform::last_system_error_text() << '\n';
    return 2;
  }
  context.workspace_root = root;
  std::free(root);
  context.profile_folder = resolve_context_profile_folder();
  if (batch) {
    std::string text = "[]";
    if (i + 1 < args.size()) return usage();
    if (i < args.size()) text = args[i];
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (context.message_id.empty()) context.message_id = "message-1";
    return run_batch(context, text, references, advance_ms);
  }
  if (i >= args.size()) return usage();
  std::string name = args[i++];
  std::string text = "{}";
  if (i < args.size()) {
    if (i + 1 != args.size()) return usage();
    text = args[i];
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  auto arguments = json::parse(text);
  if (!arguments.ok()) {
    std::cerr << "invalid JSON arguments: " << arguments.error().message << '\n';
    return 2;
  }

  if (context.message_id.empty()) context.message_id = "message-1";
  if (context.tool_call_id.empty()) context.tool_call_id = "call-1";
  if (grant_key) {
    auto grant = std::make_shared<agent::command_safety::CommandApprovalGrant>();
    grant->session_id = context.session_id;
    grant->message_id = context.message_id;
    grant->tool_call_id = context.tool_call_id;
    grant->workspace_root = context.workspace_root;
    grant->approved_action_digest = *grant_key;
    context.approval_grant = std::move(grant);
  }

  auto category = check_tool_availability(context, name);
  if (!category.ok()) return print_error(category.error().message, context, name, *arguments);
  auto repair = repair_tool_arguments(name, *arguments, references);
  const json::Value& call_arguments = repair ? repair->arguments : *arguments;
  agent::TurnChangeTracker tracker;
  auto output = dispatch_workspace_tool(context, name, call_arguments, &tracker);
  if (!output.ok()) return print_error(output.error().message, context, name, *arguments);
  if (repair) record_argument_repair(output->result, *repair, *arguments);
  if (!context.session_id.empty()) {
    auto stored = attach_tool_result_images(output->result,
                                            ToolImageOrigin{context.session_id, context.message_id, context.tool_call_id});
    if (!stored.ok()) return print_error(stored.error().message, context, name, *arguments);
  }
  json::Value answer{{"result", std::move(output->result)}, {"summary", output->summary}};
  auto changes = std::move(tracker).finish();
  if (!changes.empty()) answer["changes"] = json::encode(changes);
  std::cout << json::write_compact(answer) << '\n';
  return 0;
}

int main(int argc, char** argv) {
  int code = run(argc, argv);
  // The log writer is a thread of its own: what the tool logged is stored before the exit.
  (void)mirel::flush_diagnostic_log(std::chrono::seconds(5));
  return code;
}
