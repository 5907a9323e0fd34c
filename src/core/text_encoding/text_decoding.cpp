#include "core/text_encoding/text_decoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf.h"
#include "core/text_encoding/gbk.h"
#include "platform/system_error.h"

namespace mirel {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool has_utf16_mark(std::string_view bytes) {
  return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                               (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

bool has_utf8_mark(std::string_view bytes) { return bytes.size() >= 3 && bytes.substr(0, 3) == kUtf8Mark; }

}  // namespace

Result<DecodedText> decode_text_file(std::string_view bytes) {
  if (has_utf16_mark(bytes)) return fail("UTF-16 files are not supported in this milestone");
  if (has_utf8_mark(bytes)) {
    std::string_view rest = bytes.substr(3);
    if (auto error = validate_utf8(rest)) return fail("File is not valid UTF-8: " + error->describe());
    return DecodedText{std::string(rest), kEncodingUtf8Bom};
  }
  if (is_valid_utf8(bytes)) return DecodedText{std::string(bytes), kEncodingUtf8};
  auto gbk = decode_gbk_strict(bytes);
  if (!gbk) return fail("File is not valid UTF-8 or GBK text");
  return DecodedText{std::move(*gbk), kEncodingGbk};
}

Result<DecodedText> decode_large_text_file(std::string_view bytes) {
  if (has_utf16_mark(bytes)) return fail("UTF-16 files are not supported in large file mode");
  if (has_utf8_mark(bytes)) return DecodedText{utf8_lossy(bytes.substr(3)), kEncodingUtf8Bom};
  if (is_valid_utf8(bytes)) return DecodedText{std::string(bytes), kEncodingUtf8};
  return DecodedText{decode_gbk_lossy(bytes), kEncodingGbk};
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::optional<std::uint64_t> limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::system_error_text(errno));
  std::string bytes;
  struct stat info {};
  if (!limit && ::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  while (!limit || bytes.size() <= *limit) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      return fail(platform::system_error_text(error));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (limit && bytes.size() > *limit + 1) bytes.resize(*limit + 1);
  return bytes;
}

Result<DecodedText> read_text_file_decoded(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return fail("Unable to read file: " + bytes.error().message);
  return decode_text_file(*bytes);
}

std::string decode_text_bytes(std::string_view bytes) {
  auto decoded = decode_large_text_file(bytes);
  if (decoded.ok()) return std::move(decoded->text);
  return utf8_lossy(bytes);
}

}  // namespace mirel
