// Account secrets in a private file of the profile folder, for machines without a Secret Service.
// The file is {"version":1,"credentials":[{"kind","key","secret"}]}; every buffer and JSON value
// that held it is zeroed before it is released.

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/account_credentials/credential_stores.h"
#include "core/agent_config/config_io.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "platform/atomic_file.h"
#include "platform/contained_path.h"

namespace mirel::account_credentials::stores {
namespace {

constexpr std::string_view kFolder = "credentials";
constexpr std::string_view kFileName = "account.json";
constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

// A std::string whose bytes are zeroed when it goes away.
struct WipedText {
  std::string text;
  ~WipedText() { OPENSSL_cleanse(text.data(), text.capacity()); }
};

// Zeroes every string inside the value before it is released.
struct WipedValue {
  json::Value value;
  ~WipedValue() { wipe(value, 0); }
  static void wipe(json::Value& node, int depth) {
    if (depth > 8) return;  // the file's shape is two levels deep; anything deeper was refused on reading
    if (node.is_string()) {
      auto& text = node.get_ref<std::string&>();
      OPENSSL_cleanse(text.data(), text.capacity());
    } else if (node.is_array() || node.is_object()) {
      for (auto& child : node) wipe(child, depth + 1);
    }
  }
};

std::filesystem::path file_of(const std::filesystem::path& home) { return home / kFolder / kFileName; }

Failure unreadable(const std::filesystem::path& home) {
  return fail("The account credential file " + file_of(home).string() + " is unreadable");
}

// The file's text, or none when it (or its folder) does not exist. Links are refused.
Result<std::optional<WipedText>> read_text(const std::filesystem::path& home) {
  auto folder = platform::open_folder_below(home, kFolder, false);
  if (!folder) {
    if (folder.error().code == "not_found") return std::optional<WipedText>();
    return fail(folder.error().message);
  }
  const int fd = ::openat(folder->get(), std::string(kFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<WipedText>();
    return fail("The account credential file " + file_of(home).string() + " cannot be opened: " + std::strerror(errno));
  }
  platform::UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
    return unreadable(home);
  }
  std::optional<WipedText> text(std::in_place);
  text->text.reserve(static_cast<std::size_t>(info.st_size) + 1);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      OPENSSL_cleanse(buffer, sizeof buffer);
      return unreadable(home);
    }
    if (got == 0) break;
    if (text->text.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
      OPENSSL_cleanse(buffer, sizeof buffer);
      return unreadable(home);
    }
    text->text.append(buffer, static_cast<std::size_t>(got));
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  return text;
}

bool entry_matches(const json::Value& entry, const CredentialAddress& address) {
  if (!entry.is_object()) return false;
  auto kind = entry.find("kind");
  auto key = entry.find("key");
  return kind != entry.end() && kind->is_string() &&
         kind->get_ref<const std::string&>() == credential_kind_name(address.kind) && key != entry.end() &&
         key->is_string() && key->get_ref<const std::string&>() == address.key;
}

// Removes (zeroed) every entry of `address`; whether there was one.
bool remove_entries(json::Value& list, const CredentialAddress& address) {
  bool removed = false;
  for (auto it = list.begin(); it != list.end();) {
    if (entry_matches(*it, address)) {
      WipedValue::wipe(*it, 0);
      it = list.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

// The file's credentials list (empty when there is no file). A file of another shape is
// unreadable; its content never reaches the error text.
Result<WipedValue> read_document(const std::filesystem::path& home) {
  MIREL_TRY_ASSIGN(auto text, read_text(home));
  WipedValue document{json::Value::object()};
  if (!text) {
    document.value["version"] = 1;
    document.value["credentials"] = json::Value::array();
    return document;
  }
  auto parsed = json::parse(text->text);
  if (!parsed) return unreadable(home);
  document.value = std::move(*parsed);
  auto list = document.value.is_object() ? document.value.find("credentials") : document.value.end();
  if (list == document.value.end() || !list->is_array()) return unreadable(home);
  return document;
}

Status write_document(const std::filesystem::path& home, const WipedValue& document) {
  MIREL_TRY(platform::create_folders_below(home, kFolder));
  WipedText text;
  std::string error;
  json::DumpStyle style;
  style.pretty = true;
  style.indent_step = 2;
  if (!json::dump_text(document.value, style, text.text, error)) {
    return fail("The account credential file cannot be written");
  }
  text.text.push_back('\n');
  platform::AtomicFileOptions options;
  options.secret = true;
  options.refuse_links = true;
  return platform::replace_file_atomically(file_of(home), text.text, options);
}

}  // namespace

Result<std::optional<SecretText>> file_read(const std::filesystem::path& home, const CredentialAddress& address) {
  MIREL_TRY_ASSIGN(auto document, read_document(home));
  for (const auto& entry : document.value["credentials"]) {
    if (!entry_matches(entry, address)) continue;
    auto secret = entry.find("secret");
    if (secret == entry.end() || !secret->is_string() || secret->get_ref<const std::string&>().empty()) continue;
    return std::optional<SecretText>(SecretText(secret->get_ref<const std::string&>()));
  }
  return std::optional<SecretText>();
}

Status file_write(const std::filesystem::path& home, const CredentialAddress& address, const SecretText& secret) {
  MIREL_TRY(platform::create_folders_below(home, kFolder));
  MIREL_TRY_ASSIGN(auto lock, agent_config::lock_config_file(file_of(home)));
  auto document = read_document(home);
  // A file nobody can read holds nothing to keep: it is replaced.
  WipedValue fresh{json::Value::object()};
  WipedValue& target = document ? *document : fresh;
  if (!document) {
    fresh.value["version"] = 1;
    fresh.value["credentials"] = json::Value::array();
  }
  auto& list = target.value["credentials"];
  remove_entries(list, address);
  json::Value entry = json::Value::object();
  entry["kind"] = std::string(credential_kind_name(address.kind));
  entry["key"] = address.key;
  entry["secret"] = std::string(secret.reveal());
  list.push_back(std::move(entry));
  return write_document(home, target);
}

Result<bool> file_delete(const std::filesystem::path& home, const CredentialAddress& address) {
  MIREL_TRY_ASSIGN(auto existing, read_text(home));
  if (!existing) return false;
  MIREL_TRY_ASSIGN(auto lock, agent_config::lock_config_file(file_of(home)));
  MIREL_TRY_ASSIGN(auto document, read_document(home));
  const bool removed = remove_entries(document.value["credentials"], address);
  if (removed) MIREL_TRY(write_document(home, document));
  return removed;
}

}  // namespace mirel::account_credentials::stores
