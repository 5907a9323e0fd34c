#include "core/agent_config/prompt_defaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "core/json/value.h"

#include "base/build_info.h"
#include "base/semver.h"
#include "core/agent_config/config_io.h"
#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "platform/file_lock.h"

namespace mirel::agent_config {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kStateSchemaVersion = 2;
constexpr std::string_view kFreshPackageVersion = "0.0.0-0";
constexpr int kBackupNameAttempts = 1000;
constexpr std::string_view kStateFile = ".defaults-state.json";
constexpr std::string_view kLockFile = ".defaults-sync.lock";
constexpr std::string_view kPromptLabel = "agent prompt";
constexpr std::string_view kBackupLabel = "agent prompt backup";
constexpr std::string_view kRollbackLabel = "agent prompt rollback";
constexpr std::string_view kStateLabel = "agent prompt defaults state";

struct DefaultsState {
  std::uint64_t schema_version = kStateSchemaVersion;
  std::string package_version = std::string(kFreshPackageVersion);
  std::map<std::string, std::string> applied_defaults;

  friend bool operator==(const DefaultsState&, const DefaultsState&) = default;
};

struct PromptChangeRecord {
  fs::path target;
  std::string written_hash;
  std::optional<std::string> previous_bytes;
};

struct MovedBackup {
  fs::path path;
  std::string bytes;
};

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts) out.append(part);
  return out;
}

Failure embedded_only(std::string message) { return fail_with_code(std::string(kEmbeddedOnlyCode), std::move(message)); }


bool hashes_equal(std::string_view a, std::string_view b) { return ascii_lowercase(a) == ascii_lowercase(b); }

bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Renames without ever replacing an existing file.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

std::string backup_name(std::string_view file, std::int64_t ms, std::string_view hash8, int attempt,
                        std::string_view kind) {
  std::string name = concat({file, ".", std::to_string(ms < 0 ? 0 : ms), ".", hash8});
  if (attempt > 0) name += "." + std::to_string(attempt);
  return concat({name, ".", kind});
}

std::string join_paths(const std::vector<fs::path>& paths, bool names_only) {
  std::string out;
  for (const auto& path : paths) {
    if (!out.empty()) out += ",";
    out += path_text_lossy(names_only ? path.filename() : path);
  }
  return out;
}

// ---- Writing, verifying and backing up files --------------------------------

// Writes all bytes and flushes them to disk; the errno of the failure, else 0.
int write_all_and_sync(int fd, std::string_view bytes) {
  for (std::size_t written = 0; written < bytes.size();) {
    ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno != EINTR) return errno;
    if (count > 0) written += static_cast<std::size_t>(count);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

Status write_new_prompt_file(const fs::path& path, std::string_view bytes, std::string_view label) {
  if (!path.has_parent_path()) return fail(concat({label, " file has no parent directory"}));
  if (auto created = create_folders(path.parent_path()); !created.ok()) {
    return fail(concat({"Unable to create ", label, " directory: ", created.error().message}));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(concat({"Unable to create ", label, " file: ", os_error_text(errno)}));
  int error_number = write_all_and_sync(fd, bytes);
  ::close(fd);
  if (error_number != 0) {
    ::unlink(path.c_str());
    return fail(concat({"Unable to write ", label, " file: ", os_error_text(error_number)}));
  }
  return {};
}

Status verify_written_file_hash(const fs::path& path, std::string_view expected, std::string_view label) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return fail(concat({"Unable to verify ", label, ": ", bytes.error().message}));
  std::string actual = sha256_hex(*bytes);
  if (!hashes_equal(actual, expected)) {
    return fail(concat({label, " hash mismatch after write: expected=", expected, " actual=", actual}));
  }
  return {};
}

Status restore_moved_backup(const fs::path& target, const fs::path& backup) {
  if (path_exists(target)) return fail("Target was recreated after backup; preserving both the new target and backup");
  if (rename_no_replace(backup, target) != 0) return fail("Unable to restore moved backup: " + os_error_text(errno));
  return {};
}

Result<MovedBackup> move_prompt_into_backup(const fs::path& folder, const fs::path& target, std::string_view file,
                                            std::string_view current_bytes, std::string_view kind,
                                            const PromptDefaultsContext& context) {
  const fs::path backups = folder / "backups";
  if (auto created = create_folders(backups); !created.ok()) {
    return fail("Unable to create agent prompt backup directory: " + created.error().message);
  }
  const std::int64_t ms = context.now_ms();
  const std::string hash8 = sha256_hex(current_bytes).substr(0, 8);
  for (int attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    const fs::path candidate = backups / backup_name(file, ms, hash8, attempt, kind);
    if (path_exists(candidate)) continue;
    if (rename_no_replace(target, candidate) != 0) {
      int error_number = errno;
      if (error_number == EEXIST || path_exists(candidate)) continue;
      return fail("Unable to atomically move prompt into backup: " + os_error_text(error_number));
    }
    auto read_back = read_file_bytes(candidate);
    if (!read_back.ok()) {
      auto restored = restore_moved_backup(target, candidate);
      return fail(concat({"Prompt was moved to backup ", path_text_lossy(candidate),
                          ", but the backup could not be verified: ", read_back.error().message,
                          restored.ok() ? "" : "; restore failed: " + restored.error().message}));
    }
    return MovedBackup{candidate, std::move(*read_back)};
  }
  return fail("Unable to allocate a unique agent prompt backup file name");
}

Result<fs::path> back_up_invalid_defaults_state(const fs::path& agents, const fs::path& state_path,
                                                std::string_view state_bytes, std::string_view kind,
                                                const PromptDefaultsContext& context) {
  const fs::path backups = agents / "backups";
  if (auto created = create_folders(backups); !created.ok()) {
    return fail("Unable to create agent prompt backup directory: " + created.error().message);
  }
  const std::int64_t ms = context.now_ms();
  const std::string full_hash = sha256_hex(state_bytes);
  for (int attempt = 0; attempt < kBackupNameAttempts; ++attempt) {
    const fs::path candidate = backups / backup_name(kStateFile, ms, full_hash.substr(0, 8), attempt, kind);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail("Unable to create agent prompt backup: " + os_error_text(errno));
    }
    int error_number = write_all_and_sync(fd, state_bytes);
    ::close(fd);
    if (error_number != 0) {
      ::unlink(candidate.c_str());
      return fail("Unable to write agent prompt backup: " + os_error_text(error_number));
    }
    if (auto verified = verify_written_file_hash(candidate, full_hash, kBackupLabel); !verified.ok()) {
      ::unlink(candidate.c_str());
      return verified.failure();
    }
    if (::unlink(state_path.c_str()) != 0) {
      return fail(concat({"Agent prompt defaults state backup was created at ", path_text_lossy(candidate),
                          ", but the invalid state could not be removed: ", os_error_text(errno)}));
    }
    return candidate;
  }
  return fail("Unable to allocate a unique agent prompt backup file name");
}

// ---- Undo --------------------------------------------------------------------

Status roll_back_prompt_change(const PromptChangeRecord& record, const PromptDefaultsContext& context) {
  auto current = read_file_bytes(record.target);
  if (!current.ok()) {
    if (current.error().code != kNotFoundCode) {
      return fail("Unable to inspect target before rollback: " + current.error().message);
    }
    if (!record.previous_bytes) return {};
    return fail("Target disappeared after synchronization; refusing an unsafe rollback");
  }
  if (!hashes_equal(sha256_hex(*current), record.written_hash)) {
    return fail("Target changed after synchronization; refusing to overwrite it during rollback");
  }
  if (!record.target.has_parent_path()) return fail("Agent prompt rollback target has no parent directory");
  const std::string file = record.target.filename().string();
  if (file.empty() || !is_valid_utf8(file)) return fail("Agent prompt rollback target has no valid file name");
  auto safety = move_prompt_into_backup(record.target.parent_path(), record.target, file, *current, "rollback", context);
  MIREL_TRY(safety);
  if (!hashes_equal(sha256_hex(safety->bytes), record.written_hash)) {
    auto restored = restore_moved_backup(record.target, safety->path);
    return fail(concat({"Target changed while rollback was starting; preserved the latest bytes",
                        restored.ok() ? "" : "; restore failed: " + restored.error().message}));
  }
  if (record.previous_bytes) {
    if (auto written = write_new_prompt_file(record.target, *record.previous_bytes, kRollbackLabel); !written.ok()) {
      auto restored = restore_moved_backup(record.target, safety->path);
      return fail(written.error().message + (restored.ok() ? "" : "; restore failed: " + restored.error().message));
    }
  }
  write_diagnostic_log("WARN", "Agent prompt rollback safety backup retained path=" + path_text_lossy(safety->path));
  return {};
}

std::string roll_back_prompt_changes(const std::string& message, const std::vector<PromptChangeRecord>& journal,
                                     const PromptDefaultsContext& context) {
  std::vector<std::string> failures;
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
    if (auto undone = roll_back_prompt_change(*it, context); !undone.ok()) {
      failures.push_back(path_text_lossy(it->target) + ": " + undone.error().message);
    }
  }
  if (failures.empty()) return message + "; prompt target changes were rolled back";
  std::string joined;
  for (const auto& failure : failures) joined += (joined.empty() ? "" : "; ") + failure;
  return message + "; prompt rollback failed: " + joined;
}

// ---- The state file ------------------------------------------------------------

std::string state_json_error(const mirel::json::Value& value) {
  if (!value.contains("packageVersion")) return "missing field `packageVersion`";
  if (!value["packageVersion"].is_string()) return "invalid type: " + value["packageVersion"].dump() + ", expected a string";
  if (value.contains("appliedDefaults")) {
    const auto& applied = value["appliedDefaults"];
    if (applied.is_null()) return {};
    if (!applied.is_object()) return "invalid type: " + applied.dump() + ", expected a map";
    for (const auto& [key, hash] : applied.items()) {
      if (!hash.is_string()) return "invalid type: " + hash.dump() + ", expected a string at `" + key + "`";
    }
  }
  return {};
}

// Loads the stored state, backing up and replacing an invalid one.
Result<DefaultsState> load_state(const fs::path& agents, const PromptDefaultsContext& context) {
  const fs::path state_path = agents / kStateFile;
  auto bytes = read_file_bytes(state_path);
  if (!bytes.ok()) {
    if (bytes.error().code == kNotFoundCode) return DefaultsState{};
    return fail("Unable to read agent prompt defaults state: " + bytes.error().message);
  }
  auto back_up = [&](std::string_view kind, const std::function<std::string(const fs::path&)>& warning)
      -> Result<DefaultsState> {
    auto backup = back_up_invalid_defaults_state(agents, state_path, *bytes, kind, context);
    MIREL_TRY(backup);
    write_diagnostic_log("WARN", warning(*backup));
    return DefaultsState{};
  };

  auto parsed = parse_json_text(*bytes);
  if (!parsed.ok()) {
    return back_up("corrupt", [&](const fs::path& p) {
      return "Invalid Agent prompt defaults state backed up path=" + path_text_lossy(p) + " error=" + parsed.error().message;
    });
  }
  const mirel::json::Value& value = *parsed;
  auto schema = value.is_object() ? value.find("schemaVersion") : value.end();
  if (!value.is_object() || schema == value.end() || !schema->is_number_unsigned() ||
      schema->get<std::uint64_t>() > 0xFFFFFFFFull) {
    return back_up("corrupt", [&](const fs::path& p) {
      return "Invalid Agent prompt defaults schema backed up path=" + path_text_lossy(p);
    });
  }
  const std::uint64_t schema_version = schema->get<std::uint64_t>();
  if (schema_version > kStateSchemaVersion) {
    return embedded_only("Agent prompt defaults state schema " + std::to_string(schema_version) +
                         " is newer than supported schema " + std::to_string(kStateSchemaVersion));
  }
  if (schema_version < kStateSchemaVersion) {
    return back_up("unsupported", [&](const fs::path& p) {
      return "Unsupported Agent prompt defaults state backed up path=" + path_text_lossy(p) +
             " schema=" + std::to_string(schema_version);
    });
  }
  std::string record_error = state_json_error(value);
  if (auto duplicate = first_duplicate_key(*bytes); record_error.empty() && duplicate) {
    record_error = "duplicate field `" + *duplicate + "`";
  }
  if (!record_error.empty()) {
    return back_up("corrupt", [&](const fs::path& p) {
      return "Invalid Agent prompt defaults state backed up path=" + path_text_lossy(p) + " error=" + record_error;
    });
  }
  DefaultsState state;
  state.schema_version = schema_version;
  state.package_version = value["packageVersion"].get<std::string>();
  if (auto applied = value.find("appliedDefaults"); applied != value.end() && applied->is_object()) {
    for (const auto& [key, hash] : applied->items()) state.applied_defaults[key] = hash.get<std::string>();
  }
  for (const auto& [key, hash] : state.applied_defaults) {
    if (!is_hex_digest(hash)) {
      return back_up("corrupt", [&](const fs::path& p) {
        return "Invalid Agent prompt defaults hashes backed up path=" + path_text_lossy(p);
      });
    }
  }
  if (!parse_semantic_version(state.package_version)) {
    return back_up("corrupt", [&](const fs::path& p) {
      return "Invalid Agent prompt defaults package version backed up path=" + path_text_lossy(p) +
             " error=unexpected character in version " + state.package_version;
    });
  }
  if (compare_semantic_versions(state.package_version, context.packaged_version) > 0) {
    return embedded_only("Agent prompt defaults were applied by newer Mirel AI version " + state.package_version +
                         "; current version " + context.packaged_version + " will not replace them");
  }
  return state;
}

Status save_state(const fs::path& agents, const DefaultsState& state) {
  nlohmann::ordered_json value;
  value["schemaVersion"] = state.schema_version;
  value["packageVersion"] = state.package_version;
  value["appliedDefaults"] = nlohmann::ordered_json::object();
  for (const auto& [key, hash] : state.applied_defaults) value["appliedDefaults"][key] = hash;
  std::string text;
  try {
    text = value.dump(2, ' ', false, mirel::json::Value::error_handler_t::strict) + "\n";
  } catch (const std::exception& error) {
    return fail(concat({"Unable to serialize agent prompt defaults state: ", error.what()}));
  }
  const fs::path path = agents / kStateFile;
  if (auto created = create_folders(agents); !created.ok()) {
    return fail(concat({"Unable to create ", kStateLabel, " directory: ", created.error().message}));
  }
  auto replaced = replace_file_atomically(path, text, 0644);
  if (replaced.ok()) return {};
  const Error& error = replaced.error();
  if (error.code == kStageCreateTemp) return fail(concat({"Unable to create temporary ", kStateLabel, " file: ", error.message}));
  if (error.code == kStageWrite) return fail(concat({"Unable to write temporary ", kStateLabel, " file: ", error.message}));
  return fail(concat({"Unable to replace ", kStateLabel, " file: ", error.message}));
}

// ---- The sync --------------------------------------------------------------------

std::mutex sync_mutex;
bool sync_poisoned = false;  // guarded by sync_mutex

// The cross-process lock: bounded retries, so a stuck holder delays a sync by
// at most attempts x interval.
Result<platform::FileLock> take_lock_file(const fs::path& path, const PromptDefaultsContext& context) {
  for (int attempt = 0; attempt < context.lock_attempts; ++attempt) {
    auto lock = platform::FileLock::try_acquire(path);
    if (!lock.ok()) return fail("Unable to open Agent prompt synchronization lock: " + lock.error().message);
    if (*lock) return std::move(**lock);
    std::this_thread::sleep_for(context.lock_interval);
  }
  const std::string refusal = context.lock_attempts > 0 ? os_error_text(EWOULDBLOCK) : "unknown lock error";
  return fail("Timed out waiting for Agent prompt synchronization lock: " + refusal);
}

Status sync_locked(const PromptDefaultsContext& context) {
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  const fs::path agents = *home / "agents";
  if (auto created = create_folders(agents); !created.ok()) {
    return fail("Unable to create agents directory: " + created.error().message);
  }
  auto lock = take_lock_file(agents / kLockFile, context);
  MIREL_TRY(lock);
  auto summary = apply_prompt_defaults(agents, context);
  MIREL_TRY(summary);
  if (!summary->updated.empty() || !summary->backups.empty()) {
    write_diagnostic_log("INFO", "Agent prompt defaults synchronized updated=" + join_paths(summary->updated, true) +
                                     " backups=" + join_paths(summary->backups, false));
  }
  return {};
}

}  // namespace

std::optional<int> compare_semantic_versions(std::string_view a, std::string_view b) {
  auto left = parse_semantic_version(a);
  auto right = parse_semantic_version(b);
  if (!left || !right) return std::nullopt;
  int order = mirel::compare_semantic_versions(*left, *right);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

PromptDefaultsContext builtin_prompt_defaults_context() {
  PromptDefaultsContext context;
  context.packaged_version = std::string(app_version());
  for (const char* file : {"agent.md", "ask.md", "plan.md"}) {
    context.defaults.push_back({file, std::string(builtin_prompt_for_file(file))});
  }
  context.now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return context;
}

std::string_view builtin_mode_prompt(ConversationMode mode) {
  switch (mode) {
    case ConversationMode::Ask: return builtin_prompt_for_file("ask.md");
    case ConversationMode::Agent: return builtin_prompt_for_file("agent.md");
    case ConversationMode::Plan: return builtin_prompt_for_file("plan.md");
  }
  return builtin_prompt_for_file("agent.md");
}

Result<PromptDefaultsSummary> apply_prompt_defaults(const fs::path& agents, const PromptDefaultsContext& context) {
  if (auto created = create_folders(agents); !created.ok()) {
    return fail("Unable to create agents directory: " + created.error().message);
  }
  auto loaded = load_state(agents, context);
  MIREL_TRY(loaded);
  DefaultsState state = std::move(*loaded);
  const DefaultsState snapshot = state;

  if (compare_semantic_versions(state.package_version, context.packaged_version) == 0) {
    for (const auto& row : context.defaults) {
      const std::string packaged_hash = sha256_hex(row.text);
      const std::string conflict = "Agent prompt defaults conflict for Mirel AI version " + context.packaged_version +
                                   " file=" + row.file +
                                   ": the recorded packaged hash differs from this binary; refusing an ambiguous "
                                   "same-version replacement";
      auto recorded = state.applied_defaults.find(row.file);
      if (recorded != state.applied_defaults.end()) {
        if (!hashes_equal(recorded->second, packaged_hash)) return embedded_only(conflict);
        continue;
      }
      auto on_disk = read_file_bytes(agents / row.file);
      if (!on_disk.ok()) {
        if (on_disk.error().code == kNotFoundCode) continue;
        return fail("Unable to inspect same-version Agent prompt file " + path_text_lossy(agents / row.file) + ": " +
                    on_disk.error().message);
      }
      if (!hashes_equal(sha256_hex(*on_disk), packaged_hash)) return embedded_only(conflict);
    }
  }
  state.package_version = context.packaged_version;

  PromptDefaultsSummary summary;
  std::vector<PromptChangeRecord> journal;
  for (const auto& row : context.defaults) {
    const fs::path target = agents / row.file;
    const std::string packaged_hash = sha256_hex(row.text);
    auto recorded = state.applied_defaults.find(row.file);
    const bool recorded_current = recorded != state.applied_defaults.end() && hashes_equal(recorded->second, packaged_hash);

    Status outcome;
    auto current = read_file_bytes(target);
    if (!current.ok() && current.error().code == kNotFoundCode) {
      outcome = write_new_prompt_file(target, row.text, kPromptLabel);
      if (outcome.ok()) {
        summary.updated.push_back(target);
        journal.push_back({target, packaged_hash, std::nullopt});
      }
    } else if (!current.ok()) {
      outcome = fail("Unable to read existing prompt file: " + current.error().message);
    } else if (hashes_equal(sha256_hex(*current), packaged_hash)) {
      // Already the current default.
    } else if (recorded_current) {
      summary.preserved.push_back(target);
    } else {
      auto moved = move_prompt_into_backup(agents, target, row.file, *current, "bak", context);
      if (!moved.ok()) {
        outcome = moved.failure();
      } else if (auto written = write_new_prompt_file(target, row.text, kPromptLabel); !written.ok()) {
        auto restored = restore_moved_backup(target, moved->path);
        outcome = restored.ok() ? fail(written.error().message + "; original prompt restored")
                                : fail(written.error().message + "; original backup=" + path_text_lossy(moved->path) +
                                       "; restore skipped or failed: " + restored.error().message);
      } else if (auto verified = verify_written_file_hash(target, packaged_hash, kPromptLabel); !verified.ok()) {
        auto undone = roll_back_prompt_change({target, packaged_hash, moved->bytes}, context);
        outcome = undone.ok() ? fail(verified.error().message + "; original backup=" + path_text_lossy(moved->path) +
                                     "; original prompt restored")
                              : fail(verified.error().message + "; original backup=" + path_text_lossy(moved->path) +
                                     "; rollback failed: " + undone.error().message);
      } else {
        summary.backups.push_back(moved->path);
        summary.updated.push_back(target);
        journal.push_back({target, packaged_hash, std::move(moved->bytes)});
      }
    }
    if (!outcome.ok()) {
      return fail(roll_back_prompt_changes(row.file + ": " + outcome.error().message, journal, context));
    }
    state.applied_defaults[row.file] = packaged_hash;
  }

  if (!(state == snapshot)) {
    if (auto saved = save_state(agents, state); !saved.ok()) {
      return fail(roll_back_prompt_changes(saved.error().message, journal, context));
    }
  }
  return summary;
}

Status sync_prompt_defaults(const PromptDefaultsContext& context) {
  std::unique_lock lock(sync_mutex);
  if (sync_poisoned) return fail("Agent prompt synchronization lock is poisoned");
  try {
    return sync_locked(context);
  } catch (const std::exception& error) {
    sync_poisoned = true;
    return fail(concat({"Agent prompt synchronization failed unexpectedly: ", error.what()}));
  }
}

std::string load_mode_prompt(ConversationMode mode) {
  const std::string_view builtin = builtin_mode_prompt(mode);
  const std::string file(mode == ConversationMode::Ask ? "ask.md" : mode == ConversationMode::Plan ? "plan.md" : "agent.md");
  if (auto synced = sync_prompt_defaults(); !synced.ok()) {
    write_diagnostic_log("WARN", "Unable to synchronize Agent prompt defaults: " + synced.error().message);
    if (synced.error().code == kEmbeddedOnlyCode) return std::string(builtin);
  }
  auto home = resolve_agent_home_dir();
  if (!home.ok()) {
    write_diagnostic_log("WARN", "Agent prompt directory unavailable; using embedded default file=" + file +
                                     " error=" + home.error().message);
    return std::string(builtin);
  }
  auto decoded = read_text_file_decoded(*home / "agents" / file);
  if (!decoded.ok()) {
    write_diagnostic_log("WARN", "Agent prompt file unavailable; using embedded default file=" + file +
                                     " error=" + decoded.error().message);
    return std::string(builtin);
  }
  return std::move(decoded->text);
}

std::optional<std::string> sync_prompt_defaults_for_startup() {
  auto synced = sync_prompt_defaults();
  if (synced.ok()) return std::nullopt;
  return synced.error().message;
}

}  // namespace mirel::agent_config
