#include "core/workspace_files/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf.h"
#include "platform/system_error.h"

namespace mirel::workspace_files {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Full Unicode lower-casing, independent of the user's locale.
std::string lower_name(const std::string& name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

struct Listed {
  DirectoryListEntry entry;
  std::string sort_key;
};

}  // namespace

Result<std::vector<DirectoryListEntry>> list_directory(const std::filesystem::path& path) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return fail("Unable to list directory: " + platform::last_system_error_text());
  std::vector<Listed> listed;
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) {
      if (errno != 0) return fail("Unable to read directory entry: " + platform::last_system_error_text());
      break;
    }
    const std::string raw_name = item->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    const std::filesystem::path entry_path = path / raw_name;
    struct stat info {};
    if (::stat(entry_path.c_str(), &info) != 0) {
      // A link whose target is gone is still an entry of the folder: it is listed as the file it
      // is rather than making the whole folder unlistable.
      if (errno != ENOENT || ::lstat(entry_path.c_str(), &info) != 0) {
        return fail("Unable to inspect directory entry: " + platform::last_system_error_text());
      }
    }
    Listed out;
    out.entry.path = utf8_lossy(entry_path.native());
    out.entry.name = is_valid_utf8(raw_name) ? raw_name : std::string();
    const bool directory = S_ISDIR(info.st_mode);
    out.entry.kind = directory ? "directory" : "file";
    out.entry.readonly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    out.entry.has_children = directory;
    out.sort_key = lower_name(out.entry.name);
    listed.push_back(std::move(out));
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    const bool a_dir = a.entry.kind == "directory";
    const bool b_dir = b.entry.kind == "directory";
    if (a_dir != b_dir) return a_dir;
    return a.sort_key < b.sort_key;
  });
  std::vector<DirectoryListEntry> entries;
  entries.reserve(listed.size());
  for (Listed& item : listed) entries.push_back(std::move(item.entry));
  return entries;
}

}  // namespace mirel::workspace_files
