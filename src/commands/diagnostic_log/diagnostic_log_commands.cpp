#include "commands/diagnostic_log/diagnostic_log_commands.h"

#include "core/diagnostic_log/reader.h"

namespace mirel {

Result<nlohmann::json> ai_read_session_runtime_log(const nlohmann::json& args) {
  const auto session_id = args.is_object() ? args.find("sessionId") : args.end();
  if (!args.is_object() || session_id == args.end()) return fail("missing field `sessionId`");
  if (!session_id->is_string()) return fail("invalid type: expected a string for `sessionId`");
  auto log = read_session_runtime_log(session_id->get_ref<const std::string&>());
  MIREL_TRY(log);
  return session_runtime_log_json(*log);
}

}  // namespace mirel
