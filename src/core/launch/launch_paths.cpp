#include "core/launch/launch_paths.h"

#include "base/utf.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

namespace mirel::launch {
namespace {

namespace fs = std::filesystem;

struct PendingSecondLaunch {
  std::mutex mutex;
  std::optional<std::string> workspace;
  std::vector<std::string> files;
};

PendingSecondLaunch& pending() {
  static PendingSecondLaunch slot;
  return slot;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string canonical_path_text(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return utf8_lossy((ec ? path : canonical).native());
}

LaunchPaths resolve_launch_paths(const std::vector<std::string>& arguments,
                                 const std::optional<fs::path>& base_dir) {
  LaunchPaths found;
  for (const std::string& argument : arguments) {
    if (argument.empty()) continue;
    fs::path path(argument);
    if (base_dir && path.is_relative()) path = *base_dir / path;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      if (!found.workspace) found.workspace = canonical_path_text(path);
    } else if (fs::exists(status)) {
      found.files.push_back(canonical_path_text(path));
    }
  }
  return found;
}

std::optional<std::string> startup_workspace_path(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return std::nullopt;
  return resolve_launch_paths(std::vector<std::string>(argv.begin() + 1, argv.end()), std::nullopt).workspace;
}

bool store_second_launch(const std::vector<std::string>& arguments_after_program,
                         std::string_view working_directory) {
  std::optional<fs::path> base;
  if (working_directory.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos) {
    base = fs::path(std::string(working_directory));
  }
  LaunchPaths found = resolve_launch_paths(arguments_after_program, base);
  if (!found.workspace && found.files.empty()) return false;
  auto& slot = pending();
  std::lock_guard lock(slot.mutex);
  if (found.workspace) slot.workspace = std::move(found.workspace);
  for (std::string& file : found.files) slot.files.push_back(std::move(file));
  return true;
}

std::optional<std::string> take_pending_secondary_workspace_path() {
  auto& slot = pending();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.workspace, std::nullopt);
}

std::vector<std::string> take_pending_secondary_file_paths() {
  auto& slot = pending();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.files, {});
}

std::optional<std::string> normalize_device_name(std::string_view raw) {
  if (!is_valid_utf8(raw)) return std::nullopt;
  // In valid UTF-8 the C0 controls and DEL are single bytes and the C1 controls
  // (U+0080-U+009F) are 0xC2 followed by 0x80-0x9F.
  std::string kept;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (byte == 0xC2 && i + 1 < raw.size() && static_cast<unsigned char>(raw[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    kept += raw[i];
  }
  // Trim before cutting so that leading blanks do not use up the 256 characters.
  std::string name(trim_unicode_whitespace(take_scalars(trim_unicode_whitespace(kept), 256)));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> system_device_name() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host) == 0) {
    host[HOST_NAME_MAX] = '\0';
    if (auto name = normalize_device_name(host)) return name;
  }
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = env_text(variable)) {
      if (auto name = normalize_device_name(*value)) return name;
    }
  }
  return std::nullopt;
}

}  // namespace mirel::launch
