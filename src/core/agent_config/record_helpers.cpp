#include "core/agent_config/record_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>

#include "core/agent_config/config_io.h"

namespace mirel::agent_config {
namespace {


std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::size_t depth(const std::filesystem::path& path) {
  return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

int extension_rank(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  extension = ascii_lowercase(extension);
  if (extension == "uvprojx") return 0;
  if (extension == "uvproj") return 1;
  return 2;
}

// The number of "COM<n>" in an upper-cased name; none for any other name.
std::optional<std::uint32_t> com_port_number(std::string_view upper) {
  if (upper.substr(0, 3) != "COM") return std::nullopt;
  std::string_view rest = upper.substr(3);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

int severity_rank(std::string_view severity) {
  if (severity == "error") return 3;
  if (severity == "warning") return 2;
  if (severity == "info") return 1;
  return 0;
}

// Optional texts: absent first, then by bytes.
bool less_optional(const std::string* a, const std::string* b) {
  if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
  return *a < *b;
}

bool trimmed_id_matches(const mirel::json::Value& element, std::string_view key, std::string_view expected) {
  const std::string* value = string_member(element, key);
  if (value == nullptr) return false;
  std::string_view trimmed = trim_unicode(*value);
  return !trimmed.empty() && trimmed == expected;
}

}  // namespace

std::pair<std::string, std::string> file_name_sort_key(const std::filesystem::path& path) {
  std::string name = path_text_lossy(path.filename());
  return {ascii_lowercase(name), name};
}

bool order_by_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
  return file_name_sort_key(a) < file_name_sort_key(b);
}

bool order_ascii_case_insensitive(std::string_view a, std::string_view b) {
  auto lower_a = ascii_lowercase(a);
  auto lower_b = ascii_lowercase(b);
  if (lower_a != lower_b) return lower_a < lower_b;
  return a < b;
}

bool order_lowercase_text(std::string_view a, std::string_view b) { return unicode_lowercase(a) < unicode_lowercase(b); }

bool order_paths_by_depth(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (depth(a) != depth(b)) return depth(a) < depth(b);
  return a.compare(b) < 0;
}

bool order_paths_case_insensitive(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ascii_upper(path_text_lossy(a)) < ascii_upper(path_text_lossy(b));
}

bool order_reze_project_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (depth(a) != depth(b)) return depth(a) < depth(b);
  int stems = std::filesystem::path(a).replace_extension().compare(std::filesystem::path(b).replace_extension());
  if (stems != 0) return stems < 0;
  if (extension_rank(a) != extension_rank(b)) return extension_rank(a) < extension_rank(b);
  return a.compare(b) < 0;
}

bool order_serial_ports(std::string_view a, std::string_view b) {
  std::string upper_a = ascii_upper(a);
  std::string upper_b = ascii_upper(b);
  auto number_a = com_port_number(upper_a);
  auto number_b = com_port_number(upper_b);
  if (number_a.has_value() != number_b.has_value()) return number_a.has_value();
  if (number_a && *number_a != *number_b) return *number_a < *number_b;
  return upper_a < upper_b;
}

bool order_by_plugin_id_then_name(const mirel::json::Value& a, const mirel::json::Value& b) {
  const std::string* plugin_a = string_member(a, "pluginId");
  const std::string* plugin_b = string_member(b, "pluginId");
  if (less_optional(plugin_a, plugin_b)) return true;
  if (less_optional(plugin_b, plugin_a)) return false;
  return less_optional(string_member(a, "name"), string_member(b, "name"));
}

bool order_by_joined_pair(std::pair<std::string_view, std::string_view> a,
                          std::pair<std::string_view, std::string_view> b) {
  auto joined = [](std::pair<std::string_view, std::string_view> pair) {
    std::string text(pair.first);
    text.push_back('\0');
    text.append(pair.second);
    return text;
  };
  return joined(a) < joined(b);
}

bool order_rule_entries(const RuleEntryKey& a, const RuleEntryKey& b) {
  auto lower_a = ascii_lowercase(a.name);
  auto lower_b = ascii_lowercase(b.name);
  if (lower_a != lower_b) return lower_a < lower_b;
  if (a.name != b.name) return a.name < b.name;
  return a.path.compare(b.path) < 0;
}

bool order_directories_first(std::string_view kind_a, std::string_view name_a, std::string_view kind_b,
                             std::string_view name_b) {
  bool directory_a = kind_a == "directory";
  bool directory_b = kind_b == "directory";
  if (directory_a != directory_b) return directory_a;
  return unicode_lowercase(name_a) < unicode_lowercase(name_b);
}

bool order_static_review_findings(const StaticReviewFindingKey& a, const StaticReviewFindingKey& b) {
  if (severity_rank(a.severity) != severity_rank(b.severity)) return severity_rank(a.severity) > severity_rank(b.severity);
  auto path_a = unicode_lowercase(a.path);
  auto path_b = unicode_lowercase(b.path);
  if (path_a != path_b) return path_a < path_b;
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  return a.rule_id < b.rule_id;
}

bool order_catalog_plugins(bool featured_a, std::string_view name_a, std::string_view id_a, bool featured_b,
                           std::string_view name_b, std::string_view id_b) {
  if (featured_a != featured_b) return featured_a;
  auto lower_a = unicode_lowercase(name_a);
  auto lower_b = unicode_lowercase(name_b);
  if (lower_a != lower_b) return lower_a < lower_b;
  return id_a < id_b;
}

bool order_installed_plugins(bool user_a, std::string_view name_a, std::string_view id_a, bool user_b,
                             std::string_view name_b, std::string_view id_b) {
  return order_catalog_plugins(user_a, name_a, id_a, user_b, name_b, id_b);
}

bool order_mcp_servers(std::string_view title_a, std::string_view name_a, std::string_view title_b,
                       std::string_view name_b) {
  auto lower_a = unicode_lowercase(title_a);
  auto lower_b = unicode_lowercase(title_b);
  if (lower_a != lower_b) return lower_a < lower_b;
  return name_a < name_b;
}

bool order_by_reference_list(const std::vector<std::pair<std::string, std::string>>& reference,
                             const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
  auto position = [&](const std::pair<std::string, std::string>& pair) {
    return static_cast<std::size_t>(std::find(reference.begin(), reference.end(), pair) - reference.begin());
  };
  return position(a) < position(b);
}

bool order_by_position_table(const std::vector<std::string>& table, std::string_view a, std::string_view b) {
  auto position = [&](std::string_view key) {
    return static_cast<std::size_t>(std::find(table.begin(), table.end(), key) - table.begin());
  };
  return position(a) < position(b);
}

bool array_has_trimmed_id(const mirel::json::Value& array, std::string_view id) {
  if (!array.is_array()) return false;
  return std::any_of(array.begin(), array.end(),
                     [&](const mirel::json::Value& element) { return trimmed_id_matches(element, "id", id); });
}

std::optional<std::string> find_listed_id(const std::optional<std::string>& id, const mirel::json::Value& array) {
  if (!id || !array_has_trimmed_id(array, *id)) return std::nullopt;
  return id;
}

void collect_ids(const std::vector<mirel::json::Value>& run, std::set<std::string>& ids) {
  for (const auto& object : run) {
    if (const std::string* id = string_member(object, "id")) ids.insert(*id);
  }
}

const mirel::json::Value* find_run_for_message(const mirel::json::Value& array, std::string_view session_id,
                                           std::string_view message_id) {
  if (!array.is_array()) return nullptr;
  for (const auto& element : array) {
    if (trimmed_id_matches(element, "sessionId", session_id) && trimmed_id_matches(element, "messageId", message_id)) {
      return &element;
    }
  }
  return nullptr;
}

std::string lease_sequence_exhausted_error() { return "Plugin execution lease sequence is exhausted"; }
std::string mirror_ticket_overflow_error() { return "Legacy session mirror ticket overflow"; }
std::string plugin_configuration_replace_error(std::string_view cause) {
  return "Unable to replace plugin configuration file: " + std::string(cause);
}
std::string projection_not_json_error() { return "Stored tool result projection is not JSON"; }
std::string projection_without_full_result_error() { return "Stored tool result projection has no single full result"; }
std::string session_not_found_error() { return "AI session was not found in the requested workspace"; }
std::string session_file_invalid_json_error(std::string_view parser_message) {
  return "AI session file is not valid JSON: " + std::string(parser_message);
}
std::string sessions_not_array_error() { return "AI session file sessions must be an array"; }
std::string extension_host_startup_timeout_error() { return "Plugin Extension Host startup timed out"; }
std::string extension_host_load_error() { return "Plugin Extension Host failed to load"; }
std::string clangd_diagnostic_source() { return "clangd-diagnostic"; }

Status rewrite_file_in_place(int fd, std::string_view bytes) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail(os_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    written += static_cast<std::size_t>(count);
  }
  if (::ftruncate(fd, static_cast<off_t>(written)) != 0) return fail(os_error_text(errno));
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace mirel::agent_config
