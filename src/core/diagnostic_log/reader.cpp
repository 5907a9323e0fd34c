#include "core/diagnostic_log/reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <queue>
#include <tuple>

#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "base/utf.h"
#include "core/diagnostic_log/paths.h"
#include "core/diagnostic_log/record.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;

struct Candidate {
  fs::path path;
  std::string_view label;
  std::chrono::nanoseconds modified{0};
  bool session_filter = false;
};

struct KeptLine {
  std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> key;  // time, file rank, line number
  std::string text;
  bool operator>(const KeptLine& other) const { return key > other.key; }
};

struct ReadState {
  const DiagnosticReadLimits& limits;
  std::string_view session_id;
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t bytes_read = 0;
  bool truncated = false;
  std::priority_queue<KeptLine, std::vector<KeptLine>, std::greater<>> kept;  // smallest key on top
  std::size_t kept_bytes = 0;
  SessionRuntimeLogMetadata metadata;
};

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// Reads pieces of at most `max` bytes that end at a line feed where one comes
// first, through a buffer of 8,192 bytes.
class PieceReader {
 public:
  explicit PieceReader(int fd) : fd_(fd) {}

  // An empty piece is the end of the file; false is a read error.
  bool read_piece(std::string& piece, std::size_t max) {
    piece.clear();
    while (piece.size() < max) {
      if (begin_ == end_) {
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0) {
          if (errno == EINTR) continue;
          return false;
        }
        if (n == 0) return true;
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      std::size_t take = std::min(end_ - begin_, max - piece.size());
      const void* lf = std::memchr(buffer_ + begin_, '\n', take);
      if (lf) take = static_cast<std::size_t>(static_cast<const char*>(lf) - (buffer_ + begin_)) + 1;
      piece.append(buffer_ + begin_, take);
      begin_ += take;
      if (lf) return true;
    }
    return true;
  }

 private:
  int fd_;
  char buffer_[8192];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Decimal digits after at most one "+", fitting in 64 unsigned bits.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool add_diagnostic_source_file(std::vector<Candidate>& candidates, const fs::path& path, std::string_view label,
                                bool session_filter, SessionRuntimeLogMetadata& metadata) {
  auto info = inspect_diagnostic_file(path);
  if (!info.ok()) {
    ++metadata.read_errors;
    return false;
  }
  if (!info->has_value()) return false;
  candidates.push_back({path, label, (*info)->modified, session_filter});
  return true;
}

void list_store_bucket(const fs::path& logs_folder, ReadState& state, std::vector<Candidate>& candidates) {
  auto& metadata = state.metadata;
  auto root = resolve_diagnostic_root(logs_folder, false);
  if (!root.ok()) {
    ++metadata.read_errors;
    return;
  }
  if (!root->has_value()) return;
  // A stray object in a marker's place is counted but does not hide the
  // session's segments; the writer steps around it the same way.
  for (const char* name : {"retention.json", "retention-tray.json"}) {
    auto retention = inspect_diagnostic_file(**root / name);
    if (!retention.ok()) {
      ++metadata.read_errors;
      continue;
    }
    if (retention->has_value()) {
      metadata.retention_applied = true;
      break;
    }
  }
  auto bucket = resolve_diagnostic_bucket(**root, state.session_id, false);
  if (!bucket.ok()) {
    ++metadata.read_errors;
    return;
  }
  if (!bucket->has_value()) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((*bucket)->c_str()), ::closedir);
  if (!dir) {
    ++metadata.read_errors;
    return;
  }
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) ++metadata.read_errors;
      return;
    }
    const std::string_view name = entry->d_name;
    if (is_diagnostic_segment_name(utf8_lossy(name))) {
      add_diagnostic_source_file(candidates, **bucket / std::string(name), "v2", false, metadata);
    }
    if (candidates.size() >= state.limits.candidate_files) {
      metadata.scan_limited = true;
      return;
    }
  }
}

Status list_earlier_logs(const fs::path& logs_folder, ReadState& state, std::vector<Candidate>& candidates) {
  auto& metadata = state.metadata;
  auto logs = ensure_diagnostic_directory(logs_folder, false);
  MIREL_TRY(logs);
  if (!*logs) return {};
  bool added = false;
  auto sessions = ensure_diagnostic_directory(logs_folder / "sessions", false);
  if (!sessions.ok()) {
    ++metadata.read_errors;
  } else if (*sessions) {
    added = add_diagnostic_source_file(candidates, logs_folder / "sessions" / (std::string(state.session_id) + ".log"),
                                       "legacy-session", false, metadata);
  }
  if (added) return {};
  auto again = ensure_diagnostic_directory(logs_folder, false);
  MIREL_TRY(again);
  if (*again) add_diagnostic_source_file(candidates, logs_folder / "debug.log", "legacy-global", true, metadata);
  return {};
}

void keep_line(ReadState& state, const Candidate& candidate, std::uint64_t rank, std::uint64_t line_number,
               std::string_view piece) {
  const bool invalid = !is_valid_utf8(piece);
  std::string line = invalid ? utf8_lossy(piece) : std::string(piece);
  if (invalid) ++state.metadata.read_errors;
  const auto named = extract_diagnostic_session_id(line);
  const bool keep = candidate.session_filter ? named == state.session_id
                                             : (!named || *named == state.session_id);
  if (!keep) return;
  state.kept_bytes += line.size();
  state.kept.push({{diagnostic_line_time_ms(line), rank, line_number}, std::move(line)});
  while (state.kept_bytes > state.limits.kept_bytes || state.kept.size() > state.limits.kept_lines) {
    state.kept_bytes -= state.kept.top().text.size();
    state.kept.pop();
    state.truncated = true;
  }
}

// Reads one candidate; true when it reached its end (or the deadline).
bool read_candidate(ReadState& state, const Candidate& candidate, std::uint64_t rank) {
  auto& metadata = state.metadata;
  const int fd = ::open(candidate.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ++metadata.read_errors;
    return false;
  }
  FileCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ++metadata.read_errors;
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t budget_left = state.limits.read_bytes - state.bytes_read;
  bool skip = false;
  if (size > budget_left) {
    // Only the newest part of an oversized file is read.
    const auto start = static_cast<off_t>(size - budget_left);
    char before = '\n';
    if (start > 0 && ::pread(fd, &before, 1, start - 1) != 1) {
      ++metadata.read_errors;
      return false;
    }
    skip = before != '\n';
    metadata.scan_limited = true;
    if (::lseek(fd, start, SEEK_SET) < 0) {
      ++metadata.read_errors;
      return false;
    }
  }
  PieceReader reader(fd);
  std::string piece;
  std::uint64_t line_number = 0;
  while (true) {
    if (!reader.read_piece(piece, state.limits.line_bytes + 1)) {
      ++metadata.read_errors;
      return false;
    }
    if (piece.empty()) return true;
    state.bytes_read += piece.size();
    ++line_number;
    const bool ends_line = piece.back() == '\n';
    if (ends_line && piece.size() <= state.limits.line_bytes && !skip) {
      keep_line(state, candidate, rank, line_number, piece);
    } else {
      state.truncated = true;
      skip = !ends_line;  // the rest of this line comes next
    }
    if (std::chrono::steady_clock::now() >= state.deadline) {
      metadata.scan_limited = true;
      return true;
    }
  }
}

}  // namespace

std::uint64_t diagnostic_line_time_ms(std::string_view line) {
  const auto pieces = diagnostic_text::split_white_space(line);
  for (std::string_view piece : pieces) {
    if (!piece.starts_with("logTimeMs=")) continue;
    if (auto ms = parse_u64(piece.substr(10))) return *ms;
  }
  if (pieces.size() >= 3) {
    if (auto seconds = parse_u64(pieces[2])) return *seconds > UINT64_MAX / 1000 ? UINT64_MAX : *seconds * 1000;
  }
  return 0;
}

Result<SessionRuntimeLog> read_session_diagnostic_logs(const fs::path& logs_folder, std::string_view session_id,
                                                       const DiagnosticReadLimits& limits) {
  if (!is_diagnostic_session_id(session_id)) return fail_with_code("invalid_input", "Invalid AI session id");
  ReadState state{limits, session_id, {}, 0, false, {}, 0, {}};
  std::vector<Candidate> candidates;
  list_store_bucket(logs_folder, state, candidates);
  MIREL_TRY(list_earlier_logs(logs_folder, state, candidates));
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path > b.path;
  });

  state.deadline = std::chrono::steady_clock::now() + limits.read_time;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (state.bytes_read >= limits.read_bytes || std::chrono::steady_clock::now() >= state.deadline) {
      state.metadata.scan_limited = true;
      break;
    }
    const Candidate& candidate = candidates[i];
    if (!read_candidate(state, candidate, candidates.size() - (i + 1))) continue;
    ++state.metadata.files_read;
    auto& sources = state.metadata.sources;
    if (std::find(sources.begin(), sources.end(), candidate.label) == sources.end()) {
      sources.emplace_back(candidate.label);
    }
  }

  SessionRuntimeLog log;
  if (!state.kept.empty()) {
    std::string contents;
    contents.reserve(state.kept_bytes);
    while (!state.kept.empty()) {
      contents += state.kept.top().text;
      state.kept.pop();
    }
    log.contents = std::move(contents);
  }
  log.truncated = state.truncated || state.metadata.scan_limited;
  log.metadata = std::move(state.metadata);
  return log;
}

Result<SessionRuntimeLog> read_session_runtime_log(std::string_view session_id) {
  const bool flushed = flush_diagnostic_log(std::chrono::seconds(1));
  auto home = resolve_agent_home_dir();
  MIREL_TRY(home);
  auto log = read_session_diagnostic_logs(*home / "logs", session_id);
  if (!log.ok()) {
    return fail(Error(log.error().code, "Unable to read session diagnostics: " + log.error().message));
  }
  log->metadata.flush_timed_out = !flushed;
  const DiagnosticLossCounters counters = diagnostic_loss_counters();
  log->metadata.writer_dropped_records = counters.dropped_records;
  log->metadata.writer_failed_batches = counters.failed_batches;
  return log;
}

}  // namespace mirel
