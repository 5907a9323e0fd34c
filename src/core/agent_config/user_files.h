#pragma once
// The user's own files in the profile folder beside the models configuration:
// the user profile (config/user_profile.json), the global rules
// (rules/global_rules.md) and the further rule files (rules/*.md).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::agent_config {

struct UserProfileFile {
  std::string path;                     // display form
  std::optional<std::string> contents;  // the cleaned document; none without a file
};

struct GlobalRulesFile {
  std::string path;  // display form
  std::string contents;
};

struct RuleFile {
  std::string name;     // the file name, invalid UTF-8 replaced
  std::string content;  // trimmed
};

MIREL_RECORD(UserProfileFile, "UserProfileFile", field(&UserProfileFile::path, "path", required),
             field(&UserProfileFile::contents, "contents", optional));
MIREL_RECORD(GlobalRulesFile, "GlobalRulesFile", field(&GlobalRulesFile::path, "path", required),
             field(&GlobalRulesFile::contents, "contents", required));
MIREL_RECORD(RuleFile, "RuleFile", field(&RuleFile::name, "name", required),
             field(&RuleFile::content, "content", required));

Result<std::filesystem::path> user_profile_path();
Result<std::filesystem::path> global_rules_path();

// Keeps only a well-formed `accountKey` and `avatarDataUrl` and an `updatedAt`
// (0 when unusable); answers the pretty document with a final newline.
Result<std::string> sanitize_user_profile(std::string_view text);

// The cleaned profile; none when the file does not exist. Never writes.
Result<UserProfileFile> read_user_profile();

// Cleans `contents` and stores it. The file is replaced atomically and is
// private to the user (it holds the account key).
Result<UserProfileFile> write_user_profile(std::string_view contents);

// The decoded text; creates an empty file (and the folder) when missing.
Result<std::string> read_global_rules(const std::filesystem::path& path);

// Stores `text` (with a final line feed unless empty) in the encoding the file
// already has; answers the stored text. The file is replaced atomically.
Result<std::string> write_global_rules(const std::filesystem::path& path, std::string_view text);

Result<GlobalRulesFile> read_global_rules_file();
Result<GlobalRulesFile> write_global_rules_file(std::string_view contents);

// The non-empty *.md files of `folder` (not global_rules.md, no folders or
// links), ordered by file name; creates the folder when missing.
Result<std::vector<RuleFile>> load_rule_files(const std::filesystem::path& folder);

}  // namespace mirel::agent_config
