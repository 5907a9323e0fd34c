#include "commands/sessions/session_commands.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/sessions/store/session_store.h"
#include "commands/dispatch/glue.h"

namespace mirel::commands {
namespace {

// Any JSON value under a required key, null included: the store judges it (a session without a
// usable id is the store's refusal, not an argument error).
struct AnyJsonArg {
  std::string_view key;
  using value_type = mirel::json::Value;
  Result<value_type> read(const Invocation& call) const {
    MIREL_TRY_ASSIGN(const mirel::json::Value* value, detail::command_arg_value(call, key, /*optional=*/false));
    return *value;
  }
};
AnyJsonArg any_json(std::string_view key) { return {key}; }

using JsonList = std::vector<mirel::json::Value>;

Status add_session_command(CommandRegistry& registry, std::string_view name, std::string label, CommandGlue glue) {
  return registry.add_async(name, with_failure_label(std::move(label), std::move(glue)), Placement::blocking_pool);
}

}  // namespace

CommandGlue with_failure_label(std::string label, CommandGlue glue) {
  return [label = std::move(label), glue = std::move(glue)](Invocation call) {
    Responder respond = call.respond;
    std::string what;
    try {
      glue(std::move(call));
      return;
    } catch (const std::exception& error) {
      what = error.what();
    } catch (...) {
      what = "unknown panic";
    }
    if (respond) respond(CommandAnswer::error(label + what));
  };
}

Status register_session_commands(CommandRegistry& registry) {
  MIREL_TRY(add_session_command(
      registry, "ai_read_workspace_session", "AI session detail read worker failed: ",
      make_glue([](const std::string& workspace, const std::string& session_id) {
        return agent::read_workspace_session(workspace, session_id);
      }, text("workspaceKey"), text("sessionId"))));
  MIREL_TRY(add_session_command(
      registry, "ai_read_workspace_sessions", "AI workspace session read worker failed: ",
      make_glue([](const std::string& workspace) { return agent::read_workspace_sessions(workspace); },
                text("workspaceKey"))));
  MIREL_TRY(add_session_command(
      registry, "ai_create_workspace_session", "AI workspace session create worker failed: ",
      make_glue([](const std::string& workspace, mirel::json::Value session, std::optional<JsonList> runs) {
        return agent::insert_workspace_session(workspace, std::move(session), std::move(runs).value_or(JsonList{}));
      }, text("workspaceKey"), any_json("session"), optional_record<JsonList>("runs"))));
  MIREL_TRY(add_session_command(
      registry, "ai_update_workspace_session", "AI workspace session update worker failed: ",
      make_glue([](const std::string& workspace, mirel::json::Value session, std::optional<JsonList> runs,
                   std::optional<std::string> active_session_id, std::uint64_t updated_at,
                   std::optional<bool> write_snapshot, std::optional<std::string> save_reason) {
        agent::SessionUpdate update;
        update.session = std::move(session);
        update.runs = std::move(runs).value_or(JsonList{});
        update.active_session_id = std::move(active_session_id);
        update.updated_at = updated_at;
        update.write_snapshot = write_snapshot.value_or(true);
        update.save_reason = std::move(save_reason).value_or("unspecified");
        return agent::update_workspace_session(workspace, std::move(update));
      }, text("workspaceKey"), any_json("session"), optional_record<JsonList>("runs"), optional_text("activeSessionId"),
         u64("updatedAt"), optional_record<bool>("writeSnapshot"), optional_text("saveReason"))));
  MIREL_TRY(add_session_command(
      registry, "ai_select_workspace_session", "AI workspace session selection worker failed: ",
      make_glue([](const std::string& workspace, const std::string& session_id, std::uint64_t viewed_at) {
        return agent::select_workspace_session(workspace, session_id, viewed_at);
      }, text("workspaceKey"), text("sessionId"), u64("viewedAt"))));
  MIREL_TRY(add_session_command(
      registry, "ai_delete_workspace_session", "AI workspace session deletion worker failed: ",
      make_glue([](const std::string& workspace, const std::string& session_id, std::uint64_t deleted_at) {
        return agent::delete_workspace_session(workspace, session_id, deleted_at);
      }, text("workspaceKey"), text("sessionId"), u64("deletedAt"))));
  return add_session_command(
      registry, "ai_write_workspace_sessions", "AI workspace session write worker failed: ",
      make_glue([](const std::string& workspace, const std::string& contents) {
        return agent::write_workspace_sessions(workspace, contents);
      }, text("workspaceKey"), text("contents")));
}

}  // namespace mirel::commands
