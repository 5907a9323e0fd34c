#include "commands/diagnostic_log/diagnostic_log_commands.h"

#include "commands/dispatch/glue.h"

namespace mirel {

Result<SessionRuntimeLog> ai_read_session_runtime_log(const std::string& session_id) {
  return read_session_runtime_log(session_id);
}

namespace commands {

Status register_diagnostic_log_commands(CommandRegistry& registry) {
  return registry.add_async("ai_read_session_runtime_log",
                            make_glue(&ai_read_session_runtime_log, text("sessionId")),
                            Placement::blocking_pool);
}

}  // namespace commands
}  // namespace mirel
