#include "agent/sessions/v2_load_errors.h"

namespace mirel::agent {

std::string v2_missing_log_header_error() { return "V2 session event log is missing its header"; }
std::string v2_unreadable_log_header_error(std::string_view json_error) {
  return "Unable to parse v2 session log header: " + std::string(json_error);
}
std::string v2_layout_not_preserved_error(std::string_view json_error) {
  return "V2 workspace state does not preserve the exact compatibility layout: " + std::string(json_error);
}
std::string v2_run_consumption_inconsistent_error() { return "V2 workspace run consumption state is inconsistent"; }

}  // namespace mirel::agent
