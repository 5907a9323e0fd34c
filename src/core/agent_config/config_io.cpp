#include "core/agent_config/config_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "core/agent_home.h"
#include "core/json/reader.h"
#include "core/text_encoding/gbk.h"
#include "platform/atomic_file.h"

namespace mirel::agent_config {
namespace {

// Whether arrays and objects in JSON text nest deeper than our reader allows. The JSON library's
// serializer, comparison and copy recurse once per level, so text from disk or from the page
// must not reach them deeper than that. Strings are skipped; the scan itself keeps no stack.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= json::kMaxNestingDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decodes one UTF-8 code point at `at`; 0 length when the bytes are not UTF-8.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t at) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = utf8_sequence_length(lead);
  if (length == 0 || at + length > text.size()) return {0, 0};
  if (length == 1) return {lead, 1};
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
  return {value, length};
}

}  // namespace

std::string os_error_text(int error_number) { return std::system_category().message(error_number); }

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int error_number = errno;
    if (error_number == ENOENT) return fail_with_code(std::string(kNotFoundCode), os_error_text(error_number));
    return fail(os_error_text(error_number));
  }
  std::string bytes;
  std::array<char, 65536> buffer;
  for (;;) {
    ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      int error_number = errno;
      ::close(fd);
      return fail(os_error_text(error_number));
    }
    if (count == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Status create_folders(const std::filesystem::path& folder) { return create_private_folders(folder); }

Result<platform::FileLock> lock_config_file(const std::filesystem::path& file) {
  MIREL_TRY(create_folders(file.parent_path()));
  auto lock = platform::FileLock::acquire(file.parent_path() / ("." + file.filename().string() + ".lock"));
  if (!lock.ok()) return fail("Unable to lock " + path_text_lossy(file.filename()) + ": " + lock.error().message);
  return lock;
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  platform::AtomicFileOptions options;
  options.mode = static_cast<mode_t>(mode);
  options.bare_errors = true;
  Status replaced = platform::replace_file_atomically(path, bytes, options);
  // Once renamed the file is whole; a folder entry not yet flushed is no failure of the save.
  if (!replaced && replaced.error().code == platform::kAtomicStageFlushFolder) return {};
  return replaced;
}

Result<std::string> encode_text(std::string_view text, std::string_view encoding) {
  if (encoding == "utf-8") return std::string(text);
  if (encoding == "utf-8-bom") return "\xEF\xBB\xBF" + std::string(text);
  if (encoding == "gbk") {
    auto encoded = encode_gbk(text);
    if (!encoded) return fail("Text cannot be saved as gbk: it contains characters that gbk cannot represent");
    return std::move(*encoded);
  }
  return fail("Unsupported text encoding: " + std::string(encoding));
}

std::u32string utf8_code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    auto [value, length] = decode_utf8_at(text, at);
    out.push_back(length == 0 ? U'\uFFFD' : value);
    at += length == 0 ? 1 : length;
  }
  return out;
}

Result<std::string> pretty_json_document(const mirel::json::Value& value) {
  try {
    return value.dump(2, ' ', false, mirel::json::Value::error_handler_t::strict) + "\n";
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

Result<mirel::json::Value> parse_json_text(std::string_view text) {
  // The JSON library skips a byte-order mark; these documents must not start with one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return fail("expected value at line 1 column 1");
  if (nests_too_deep(text)) {
    // Our reader names the first fault and where it is: the nesting limit, or an earlier error.
    auto refused = json::parse(text);
    return fail(refused.ok() ? std::string("recursion limit exceeded") : refused.error().message);
  }
  try {
    return mirel::json::Value::parse(text.begin(), text.end());
  } catch (const mirel::json::Value::exception& error) {
    // The parser quotes the text it last read; in providers.json that can be an
    // API key, and these messages travel to the UI and into logs. Keep the
    // position and the reason only.
    std::string message = error.what();
    if (std::size_t tag_end = message.find("] "); message.rfind("[json.exception.", 0) == 0 && tag_end != std::string::npos) {
      message.erase(0, tag_end + 2);
    }
    if (std::size_t quoted = message.find("; last read: "); quoted != std::string::npos) message.erase(quoted);
    return fail(message);
  }
}

namespace {

// Walks the text and remembers the keys of each open object.
class DuplicateKeyFinder : public nlohmann::json_sax<mirel::json::Value> {
 public:
  std::optional<std::string> duplicate;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& value) override {
    if (!keys_.back().insert(value).second && !duplicate) duplicate = value;
    return true;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::set<std::string>> keys_;
};

}  // namespace

std::optional<std::string> first_duplicate_key(std::string_view text) {
  DuplicateKeyFinder finder;
  try {
    mirel::json::Value::sax_parse(text.begin(), text.end(), &finder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return finder.duplicate;
}

const std::string* string_member(const mirel::json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

}  // namespace mirel::agent_config
