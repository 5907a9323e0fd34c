#include "core/agent_config/user_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/agent_config/config_io.h"
#include "core/agent_config/models_config.h"
#include "core/agent_config/record_helpers.h"
#include "core/agent_home.h"

namespace mirel::agent_config {
namespace {

constexpr std::size_t kMaxAvatarBytes = 512 * 1024;
constexpr std::size_t kMaxAccountKeyUtf16Units = 512;

bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

bool is_valid_avatar_data_url(std::string_view url) {
  std::size_t comma = url.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view header = url.substr(0, comma);
  std::string_view payload = url.substr(comma + 1);
  constexpr std::string_view kPrefix = "data:";
  constexpr std::string_view kSuffix = ";base64";
  if (header.size() < 12 || header.substr(0, kPrefix.size()) != kPrefix ||
      header.substr(header.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  const std::string media_type =
      ascii_lowercase(header.substr(kPrefix.size(), header.size() - kPrefix.size() - kSuffix.size()));
  if (media_type != "image/png" && media_type != "image/gif" && media_type != "image/jpeg" &&
      media_type != "image/webp") {
    return false;
  }
  if (payload.size() % 4 == 1) return false;
  if (!std::all_of(payload.begin(), payload.end(), is_base64_character)) return false;
  if (std::size_t first_pad = payload.find('='); first_pad != std::string_view::npos) {
    std::string_view padding = payload.substr(first_pad);
    if (padding.size() > 2 || padding.find_first_not_of('=') != std::string_view::npos) return false;
  }
  if (payload.find("===") != std::string_view::npos) return false;
  std::size_t decoded = payload.size() * 3 / 4;
  if (payload.size() >= 2 && payload.substr(payload.size() - 2) == "==") decoded -= 2;
  else if (!payload.empty() && payload.back() == '=') decoded -= 1;
  return decoded <= kMaxAvatarBytes;
}

bool is_valid_account_key(std::string_view key) {
  if (key.empty()) return false;
  std::size_t units = 0;
  for (char32_t c : utf8_code_points(key)) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    units += c > 0xFFFF ? 2 : 1;
  }
  return units <= kMaxAccountKeyUtf16Units;
}

std::uint64_t updated_at_of(const mirel::json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (!value.is_number_float()) return 0;  // negative integers and other types
  double number = value.get<double>();
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (!std::isfinite(number) || number < 0 || number > kTwoTo64) return 0;
  if (number >= kTwoTo64) return UINT64_MAX;
  return static_cast<std::uint64_t>(number);
}

Status create_folder_for(const std::filesystem::path& file) { return create_folders(file.parent_path()); }

// Replaces a user file whole so a failed write never leaves half a document.
Status store_user_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  auto replaced = replace_file_atomically(path, bytes, mode);
  if (!replaced.ok()) return fail(replaced.error().message);
  return {};
}

bool is_markdown_name(const std::filesystem::path& name) { return ascii_lowercase(name.extension().string()) == ".md"; }

bool is_global_rules_name(std::string_view name) { return ascii_lowercase(name) == "global_rules.md"; }

}  // namespace

Result<std::filesystem::path> user_profile_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "config" / "user_profile.json";
}

Result<std::filesystem::path> global_rules_path() {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  return *home / "rules" / "global_rules.md";
}

Result<std::string> sanitize_user_profile(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed.ok()) return fail("Unable to parse user_profile.json: " + parsed.error().message);
  if (!parsed->is_object()) return fail("user_profile.json must contain a JSON object");
  mirel::json::Value cleaned = mirel::json::Value::object();
  if (const std::string* avatar = string_member(*parsed, "avatarDataUrl")) {
    std::string_view trimmed = trim_unicode(*avatar);
    if (is_valid_avatar_data_url(trimmed)) cleaned["avatarDataUrl"] = trimmed;
  }
  if (const std::string* key = string_member(*parsed, "accountKey")) {
    std::string_view trimmed = trim_unicode(*key);
    if (is_valid_account_key(trimmed)) cleaned["accountKey"] = trimmed;
  }
  auto updated_at = parsed->find("updatedAt");
  cleaned["updatedAt"] = updated_at == parsed->end() ? 0 : updated_at_of(*updated_at);
  auto written = pretty_json_document(cleaned);
  if (!written.ok()) return fail("Unable to serialize user_profile.json: " + written.error().message);
  return written;
}

Result<UserProfileFile> read_user_profile() {
  auto path = user_profile_path();
  MIREL_TRY(path);
  UserProfileFile file{display_path_string_lossy(*path), std::nullopt};
  auto bytes = read_file_bytes(*path);
  if (!bytes.ok()) {
    if (bytes.error().code == kNotFoundCode) return file;
    return fail("Unable to read user_profile.json: " + bytes.error().message);
  }
  if (!is_valid_utf8(*bytes)) return fail("Unable to read user_profile.json: stream did not contain valid UTF-8");
  auto cleaned = sanitize_user_profile(*bytes);
  MIREL_TRY(cleaned);
  file.contents = std::move(*cleaned);
  return file;
}

Result<UserProfileFile> write_user_profile(std::string_view contents) {
  auto path = user_profile_path();
  MIREL_TRY(path);
  auto cleaned = sanitize_user_profile(contents);
  MIREL_TRY(cleaned);
  if (auto created = create_folder_for(*path); !created.ok()) {
    return fail("Unable to create user_profile.json directory: " + created.error().message);
  }
  auto lock = lock_config_file(*path);
  MIREL_TRY(lock);
  if (auto stored = store_user_file(*path, *cleaned, 0600); !stored.ok()) {
    return fail("Unable to write user_profile.json: " + stored.error().message);
  }
  return UserProfileFile{display_path_string_lossy(*path), std::move(*cleaned)};
}

Result<std::string> read_global_rules(const std::filesystem::path& path) {
  if (!path_exists(path)) MIREL_TRY(write_global_rules(path, ""));
  auto decoded = read_text_file_decoded(path);
  if (!decoded.ok()) return fail("Unable to read global_rules.md: " + decoded.error().message);
  return std::move(decoded->text);
}

Result<std::string> write_global_rules(const std::filesystem::path& path, std::string_view text) {
  std::string stored(text);
  if (!stored.empty() && stored.back() != '\n') stored.push_back('\n');
  if (auto created = create_folder_for(path); !created.ok()) {
    return fail("Unable to create global_rules.md directory: " + created.error().message);
  }
  auto lock = lock_config_file(path);
  MIREL_TRY(lock);
  std::string encoding = "utf-8";
  if (path_exists(path)) {
    auto existing = read_text_file_decoded(path);
    if (!existing.ok()) return fail("Unable to read global_rules.md encoding: " + existing.error().message);
    encoding = existing->encoding;
  }
  auto encoded = encode_text(stored, encoding);
  if (!encoded.ok()) return fail("Unable to write global_rules.md: " + encoded.error().message);
  if (auto written = store_user_file(path, *encoded, 0644); !written.ok()) {
    return fail("Unable to write global_rules.md: " + written.error().message);
  }
  return stored;
}

Result<GlobalRulesFile> read_global_rules_file() {
  auto path = global_rules_path();
  MIREL_TRY(path);
  auto text = read_global_rules(*path);
  MIREL_TRY(text);
  return GlobalRulesFile{display_path_string_lossy(*path), std::move(*text)};
}

Result<GlobalRulesFile> write_global_rules_file(std::string_view contents) {
  auto path = global_rules_path();
  MIREL_TRY(path);
  auto stored = write_global_rules(*path, contents);
  MIREL_TRY(stored);
  return GlobalRulesFile{display_path_string_lossy(*path), std::move(*stored)};
}

Result<std::vector<RuleFile>> load_rule_files(const std::filesystem::path& folder) {
  if (!path_exists(folder)) {
    if (auto created = create_folders(folder); !created.ok()) {
      return fail("Unable to create rules directory: " + created.error().message);
    }
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return fail("Unable to read rules directory: " + error.message());
  std::vector<std::filesystem::path> kept;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return fail("Unable to read rules directory entry: " + error.message());
    const auto& entry = *it;
    // Links are skipped whatever they point at; only plain files count.
    std::error_code status_error;
    auto status = entry.symlink_status(status_error);
    if (status_error) return fail("Unable to read rules directory entry: " + status_error.message());
    if (std::filesystem::is_symlink(status) || std::filesystem::is_directory(status)) continue;
    const auto name = entry.path().filename();
    if (!is_markdown_name(name) || is_global_rules_name(name.native())) continue;
    kept.push_back(entry.path());
  }
  if (error) return fail("Unable to read rules directory entry: " + error.message());
  std::stable_sort(kept.begin(), kept.end(), order_by_file_name);
  std::vector<RuleFile> rules;
  for (const auto& path : kept) {
    auto decoded = read_text_file_decoded(path);
    if (!decoded.ok()) {
      return fail("Unable to read rule file " + display_path_string_lossy(path) + ": " + decoded.error().message);
    }
    std::string_view trimmed = trim_unicode(decoded->text);
    if (trimmed.empty()) continue;
    rules.push_back({path_text_lossy(path.filename()), std::string(trimmed)});
  }
  return rules;
}

}  // namespace mirel::agent_config
