#pragma once
// Reads back what the diagnostic log stored under the test process's profile folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::testing {

// Every line of every file under the profile folder (MIREL_AI_HOME), or under
// its folder `under`, that contains `needle`. Flush the log first.
inline std::vector<std::string> profile_lines_with(std::string_view needle, const std::filesystem::path& under = {}) {
  std::vector<std::string> found;
  const char* home = std::getenv("MIREL_AI_HOME");
  if (home == nullptr) return found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(home) / under, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream file(it->path());
    std::string line;
    while (std::getline(file, line)) {
      if (line.find(needle) != std::string::npos) found.push_back(line);
    }
  }
  return found;
}

// The stored lines of records that name no AI session, each once (incident
// snapshots, which copy records around an error, left out).
inline std::vector<std::string> runtime_log_lines_with(std::string_view needle) {
  return profile_lines_with(needle, std::filesystem::path("logs") / "v2" / "runtime");
}

// How many stored runtime lines are exactly this record: its level and its whole message.
inline std::size_t runtime_log_records(std::string_view level, std::string_view message) {
  std::size_t count = 0;
  const std::string head = "[" + std::string(level) + "] ";
  const std::string tail = " " + std::string(message);
  for (const std::string& line : runtime_log_lines_with(message)) {
    if (line.starts_with(head) && line.ends_with(tail)) ++count;
  }
  return count;
}

}  // namespace mirel::testing
