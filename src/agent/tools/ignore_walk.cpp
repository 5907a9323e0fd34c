#include "agent/tools/ignore_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "agent/tools/file_prefix.h"
#include "platform/system_error.h"

namespace mirel::agent::tools {
namespace {

namespace fs = std::filesystem;

// Ignore files are read up to this size; the rest of a larger one is not looked at.
constexpr std::size_t kMaxIgnoreFileBytes = 8 * 1024 * 1024;

enum class ReadOutcome { absent, read, failed };

ReadOutcome read_ignore_file(const fs::path& path, std::string& content, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return ReadOutcome::absent;
    error = path.native() + ": " + platform::last_system_error_text();
    return ReadOutcome::failed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ReadOutcome::absent;
  }
  auto bytes = read_file_prefix(fd, kMaxIgnoreFileBytes);
  if (!bytes.ok()) {
    error = path.native() + ": " + bytes.error().message;
    ::close(fd);
    return ReadOutcome::failed;
  }
  content = std::move(*bytes);
  ::close(fd);
  return ReadOutcome::read;
}

WalkEntryType type_of(const fs::path& path, unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return WalkEntryType::file;
    case DT_DIR: return WalkEntryType::directory;
    case DT_LNK: return WalkEntryType::symlink;
    case DT_UNKNOWN: break;
    default: return WalkEntryType::other;
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return WalkEntryType::error;
  if (S_ISREG(info.st_mode)) return WalkEntryType::file;
  if (S_ISDIR(info.st_mode)) return WalkEntryType::directory;
  if (S_ISLNK(info.st_mode)) return WalkEntryType::symlink;
  return WalkEntryType::other;
}

// The rules in force at `dir` from above it: info/exclude and the ignore files of its parents.
IgnoreRules parent_rules(const fs::path& dir, std::vector<WalkEntry>& errors) {
  IgnoreRules rules;
  std::optional<fs::path> top = find_repository_top(dir);
  if (top) {
    if (auto exclude = repository_exclude_file(*top)) {
      std::string content, error;
      if (read_ignore_file(*exclude, content, error) == ReadOutcome::read) rules.add_file(*top, content);
    }
  }
  std::vector<fs::path> parents;
  if (top && *top == dir) return rules;
  for (fs::path parent = dir.parent_path();; parent = parent.parent_path()) {
    parents.push_back(parent);
    if ((top && parent == *top) || parent == parent.parent_path() || parent.empty()) break;
  }
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
    std::string error;
    if (!add_folder_ignore_files(*it, rules, error)) errors.push_back({*it, WalkEntryType::error, error});
  }
  return rules;
}

}  // namespace

bool add_folder_ignore_files(const fs::path& dir, IgnoreRules& rules, std::string& error) {
  bool ok = true;
  for (const char* name : kIgnoreFileNames) {
    std::string content;
    switch (read_ignore_file(dir / name, content, error)) {
      case ReadOutcome::read: rules.add_file(dir, content); break;
      case ReadOutcome::failed: ok = false; break;
      case ReadOutcome::absent: break;
    }
  }
  return ok;
}

IgnoreWalk::IgnoreWalk(fs::path root, EntryFilter refuse, bool honour_ignore_files)
    : root_(std::move(root)), refuse_(std::move(refuse)), honour_ignore_files_(honour_ignore_files) {}

void IgnoreWalk::enter(const fs::path& dir, IgnoreRules rules) {
  std::string error;
  if (honour_ignore_files_ && !add_folder_ignore_files(dir, rules, error)) {
    pending_.push_back({dir, WalkEntryType::error, error});
  }
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) {
    pending_.push_back({dir, WalkEntryType::error, dir.native() + ": " + platform::last_system_error_text()});
    return;
  }
  Frame frame{dir, std::move(rules), {}, 0};
  while (dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") frame.names.emplace_back(std::string(name), entry->d_type);
  }
  ::closedir(handle);
  stack_.push_back(std::move(frame));
}

std::optional<WalkEntry> IgnoreWalk::next() {
  if (!root_done_) {
    root_done_ = true;
    WalkEntryType type = type_of(root_, DT_UNKNOWN);
    if (type == WalkEntryType::directory) {
      enter(root_, honour_ignore_files_ ? parent_rules(root_, pending_) : IgnoreRules());
    }
    return WalkEntry{root_, type, type == WalkEntryType::error ? root_.native() + ": " + platform::last_system_error_text() : ""};
  }
  for (;;) {
    if (!pending_.empty()) {
      WalkEntry entry = std::move(pending_.front());
      pending_.erase(pending_.begin());
      return entry;
    }
    if (stack_.empty()) return std::nullopt;
    Frame& frame = stack_.back();
    if (frame.next == frame.names.size()) {
      stack_.pop_back();
      continue;
    }
    const auto& [name, d_type] = frame.names[frame.next++];
    fs::path path = frame.dir / name;
    WalkEntryType type = type_of(path, d_type);
    bool is_directory = type == WalkEntryType::directory;
    if (type != WalkEntryType::error && frame.rules.is_ignored(path.native(), is_directory)) continue;
    if (refuse_ && refuse_(path, is_directory)) continue;
    if (is_directory) {
      IgnoreRules rules = frame.rules;  // `frame` may move when the stack grows
      enter(path, std::move(rules));
    }
    return WalkEntry{std::move(path), type, type == WalkEntryType::error ? "unable to inspect entry" : ""};
  }
}

}  // namespace mirel::agent::tools
