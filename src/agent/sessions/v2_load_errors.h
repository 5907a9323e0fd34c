#pragma once
// Fixed texts of loading a version-2 session: its event log and its workspace state.

#include <string>
#include <string_view>

namespace mirel::agent {

std::string v2_missing_log_header_error();  // "V2 session event log is missing its header"
// "Unable to parse v2 session log header: {json_error}"
std::string v2_unreadable_log_header_error(std::string_view json_error);
// "V2 workspace state does not preserve the exact compatibility layout: {json_error}"
std::string v2_layout_not_preserved_error(std::string_view json_error);
std::string v2_run_consumption_inconsistent_error();  // "V2 workspace run consumption state is inconsistent"

}  // namespace mirel::agent
