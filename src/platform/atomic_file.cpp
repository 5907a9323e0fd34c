#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system_error.h"

namespace mirel::platform {
namespace {

Failure io_failure(std::string_view stage, bool bare, const std::string& what, const std::filesystem::path& path) {
  std::string text = last_system_error_text();
  return fail_with_code(std::string(stage), bare ? text : what + " " + path.string() + ": " + text);
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The mode a newly created file would get: 0666 less the umask. Setting the umask
// to read it would race with other threads creating files, so it is read from
// /proc instead.
mode_t default_file_mode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status)) {
        unsigned int value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          mask = static_cast<mode_t>(value);
          break;
        }
      }
      std::fclose(status);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp,
                                   UniqueFd fd, bool bare_errors)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)), bare_errors_(bare_errors) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_.valid()) {
    fd_.reset();
    ::unlink(temp_.c_str());
  }
}

Result<AtomicFileWriter> AtomicFileWriter::begin(const std::filesystem::path& target,
                                                 AtomicFileOptions options) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (options.refuse_links) {
    for (const std::filesystem::path& entry : {folder, target}) {
      if (is_link(entry)) return fail_with_code(std::string(kAtomicLinkRefused), entry.string() + " is a symbolic link");
    }
  }
  const bool bare = options.bare_errors;
  // A hidden sibling: ".{name}.tmp-XXXXXX".
  std::string temp_name(1, '.');
  temp_name += target.filename().string();
  temp_name += ".tmp-XXXXXX";
  std::string pattern = (folder / temp_name).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return io_failure(kAtomicStageCreateTemp, bare, "Unable to create a temporary file for", target);
  // mkostemp creates 0600; a non-secret file keeps the mode of the file it
  // replaces, or gets the ordinary mode of a new file.
  mode_t mode = 0600;
  if (!options.secret && options.mode) {
    mode = *options.mode;
  } else if (!options.secret) {
    struct stat existing {};
    mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : default_file_mode();
  }
  if (::fchmod(fd.get(), mode) != 0) {
    auto failure = io_failure(kAtomicStageCreateTemp, bare, "Unable to set the mode of", pattern);
    ::unlink(pattern.c_str());
    return failure;
  }
  return AtomicFileWriter(target, pattern, std::move(fd), bare);
}

Status AtomicFileWriter::write(std::string_view bytes) {
  if (!fd_) return fail("The file " + target_.string() + " is no longer open for writing");
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_failure(kAtomicStageWrite, bare_errors_, "Unable to write", temp_);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

Status AtomicFileWriter::commit() {
  if (!fd_) return fail("The file " + target_.string() + " is no longer open for writing");
  if (::fsync(fd_.get()) != 0) {
    auto failure = io_failure(kAtomicStageWrite, bare_errors_, "Unable to flush", temp_);
    fd_.reset();
    ::unlink(temp_.c_str());
    return failure;
  }
  fd_.reset();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    auto failure = io_failure(kAtomicStageReplace, bare_errors_, "Unable to replace", target_);
    ::unlink(temp_.c_str());
    return failure;
  }
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || ::fsync(dir.get()) != 0) {
    return io_failure(kAtomicStageFlushFolder, bare_errors_, "Unable to flush the folder", folder);
  }
  return {};
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                               AtomicFileOptions options) {
  auto writer = AtomicFileWriter::begin(target, options);
  MIREL_TRY(writer);
  MIREL_TRY(writer->write(content));
  return writer->commit();
}

}  // namespace mirel::platform
