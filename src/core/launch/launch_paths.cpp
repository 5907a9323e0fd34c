#include "core/launch/launch_paths.h"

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

// Length of the UTF-8 sequence starting at `text[i]`, or 0 when invalid.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i, char32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  if (code_point < min || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
  return length;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_sequence_length(text, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_space(char32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

struct Char {
  char32_t cp;
  std::string_view bytes;
};

std::string join_trimmed(const std::vector<Char>& chars) {
  std::size_t begin = 0, end = chars.size();
  while (begin < end && is_space(chars[begin].cp)) ++begin;
  while (end > begin && is_space(chars[end - 1].cp)) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) out.append(chars[i].bytes);
  return out;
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
  return replace_invalid_utf8((ec ? path : canonical).native());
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
  std::vector<Char> chars;
  for (std::size_t i = 0; i < raw.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_sequence_length(raw, i, cp);
    if (n == 0) return std::nullopt;
    if (!(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F))) chars.push_back({cp, raw.substr(i, n)});
    i += n;
  }
  // Trim before cutting so that leading blanks do not use up the 256 characters.
  std::size_t begin = 0;
  while (begin < chars.size() && is_space(chars[begin].cp)) ++begin;
  chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(begin));
  if (chars.size() > 256) chars.resize(256);
  std::string name = join_trimmed(chars);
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
