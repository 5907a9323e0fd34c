#include "core/model_service/cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/agent_home.h"
#include "platform/atomic_file.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel::model_service {

using platform::last_system_error_text;

CacheFileRead read_cache_file(const std::filesystem::path& path, std::uint64_t max_bytes, CacheLinkCheck check) {
  CacheFileRead read;
  struct stat info {};
  if (check == CacheLinkCheck::resolve_first && ::stat(path.c_str(), &info) != 0) return read;
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return read;
    read.kind = CacheFileRead::Kind::metadata_failed;
    read.system_text = last_system_error_text();
    return read;
  }
  if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    read.kind = CacheFileRead::Kind::invalid_file;
    return read;
  }
  // O_NOFOLLOW: a link swapped in after the check is refused rather than followed.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    read.kind = CacheFileRead::Kind::read_failed;
    read.system_text = last_system_error_text();
    return read;
  }
  char buffer[65536];
  while (read.bytes.size() <= max_bytes) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      read.kind = CacheFileRead::Kind::read_failed;
      read.system_text = last_system_error_text();
      read.bytes.clear();
      return read;
    }
    if (got == 0) break;
    std::uint64_t room = max_bytes + 1 - read.bytes.size();
    read.bytes.append(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(room, static_cast<std::uint64_t>(got))));
  }
  if (read.bytes.size() > max_bytes) {
    read.kind = CacheFileRead::Kind::too_large;
    read.bytes.clear();
    return read;
  }
  read.kind = CacheFileRead::Kind::ok;
  return read;
}

Status save_cache_file(const std::filesystem::path& path, std::string_view bytes, const CacheSaveTexts& texts) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty() || !path.has_filename()) return fail(texts.no_parent);
  if (Status created = create_private_folders(folder); !created) {
    return fail(texts.create_prefix + created.error().message);
  }
  // A cache is no secret but is kept private all the same.
  platform::AtomicFileOptions options;
  options.secret = true;
  options.refuse_links = true;
  options.bare_errors = true;
  auto writer = platform::AtomicFileWriter::begin(path, options);
  if (!writer) {
    if (writer.error().code == platform::kAtomicLinkRefused) return fail(texts.symbolic_link);
    return writer.failure();
  }
  if (Status written = writer->write(bytes); !written) {
    std::string message = written.error().message;
    if (texts.write_names_temp) message += " at path \"" + writer->temp_path().string() + "\"";
    return fail(message);
  }
  Status committed = writer->commit();
  if (committed || committed.error().code == platform::kAtomicStageFlushFolder) return {};
  if (committed.error().code == platform::kAtomicStageReplace) return fail(texts.rename_prefix + committed.error().message);
  return committed;
}

}  // namespace mirel::model_service
