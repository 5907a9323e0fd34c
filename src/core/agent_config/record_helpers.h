#pragma once
// Small stateless helpers shared across subsystems: the orderings with which
// lists are sorted before they are shown, stored or sent, lookups over the JSON
// arrays of stored documents, fixed error texts and an in-place file rewrite.
// Every ordering is a strict less-than; sort with std::stable_sort.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf.h"
#include "core/json/value.h"

#include "base/result.h"

namespace mirel::agent_config {

// The file name's text: its ASCII lower case and the text itself.
std::pair<std::string, std::string> file_name_sort_key(const std::filesystem::path& path);

bool order_by_file_name(const std::filesystem::path& a, const std::filesystem::path& b);
bool order_ascii_case_insensitive(std::string_view a, std::string_view b);
bool order_lowercase_text(std::string_view a, std::string_view b);
bool order_paths_by_depth(const std::filesystem::path& a, const std::filesystem::path& b);
bool order_paths_case_insensitive(const std::filesystem::path& a, const std::filesystem::path& b);
bool order_reze_project_paths(const std::filesystem::path& a, const std::filesystem::path& b);
bool order_serial_ports(std::string_view a, std::string_view b);
bool order_by_plugin_id_then_name(const mirel::json::Value& a, const mirel::json::Value& b);
bool order_by_joined_pair(std::pair<std::string_view, std::string_view> a,
                          std::pair<std::string_view, std::string_view> b);

// Rules of the runtime history facts: name in ASCII lower case, name, path.
struct RuleEntryKey {
  std::string_view name;
  const std::filesystem::path& path;
};
bool order_rule_entries(const RuleEntryKey& a, const RuleEntryKey& b);

// A directory listing entry: "directory" kinds first, then the name in Unicode lower case.
bool order_directories_first(std::string_view kind_a, std::string_view name_a, std::string_view kind_b,
                             std::string_view name_b);

// Static review findings: severity rank (higher first), path in Unicode lower
// case, line, column, rule id.
struct StaticReviewFindingKey {
  std::string_view severity;
  std::string_view path;
  std::uint64_t line;
  std::uint64_t column;
  std::string_view rule_id;
};
bool order_static_review_findings(const StaticReviewFindingKey& a, const StaticReviewFindingKey& b);

// Plugins: featured first (catalog) or user before bundled (installed), then
// name in Unicode lower case, then id.
bool order_catalog_plugins(bool featured_a, std::string_view name_a, std::string_view id_a, bool featured_b,
                           std::string_view name_b, std::string_view id_b);
bool order_installed_plugins(bool user_a, std::string_view name_a, std::string_view id_a, bool user_b,
                             std::string_view name_b, std::string_view id_b);
// MCP servers: title in Unicode lower case, then name.
bool order_mcp_servers(std::string_view title_a, std::string_view name_a, std::string_view title_b,
                       std::string_view name_b);

// Positions in a reference list or table; missing entries after all others.
bool order_by_reference_list(const std::vector<std::pair<std::string, std::string>>& reference,
                             const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b);
bool order_by_position_table(const std::vector<std::string>& table, std::string_view a, std::string_view b);

// Lookups over JSON arrays; elements that are not objects never match.
bool array_has_trimmed_id(const mirel::json::Value& array, std::string_view id);
std::optional<std::string> find_listed_id(const std::optional<std::string>& id, const mirel::json::Value& array);
void collect_ids(const std::vector<mirel::json::Value>& run, std::set<std::string>& ids);
const mirel::json::Value* find_run_for_message(const mirel::json::Value& array, std::string_view session_id,
                                           std::string_view message_id);

// Fixed error texts.
std::string lease_sequence_exhausted_error();
std::string mirror_ticket_overflow_error();
std::string plugin_configuration_replace_error(std::string_view cause);
std::string projection_not_json_error();
std::string projection_without_full_result_error();
std::string session_not_found_error();
std::string session_file_invalid_json_error(std::string_view parser_message);
std::string sessions_not_array_error();
std::string extension_host_startup_timeout_error();
std::string extension_host_load_error();
std::string clangd_diagnostic_source();

// Rewrites an open file from its start with `bytes`, cuts it there and flushes it to disk.
Status rewrite_file_in_place(int fd, std::string_view bytes);

}  // namespace mirel::agent_config
