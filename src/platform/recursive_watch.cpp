#include "platform/recursive_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "platform/named_worker.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace mirel::platform {
namespace {

constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Deeper trees are not entered: a walk of outside input stays bounded.
constexpr int kMaxDepth = 64;

WatchEventKind kind_of(std::uint32_t mask) {
  if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) return WatchEventKind::create;
  if ((mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) != 0) return WatchEventKind::remove;
  if ((mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) != 0) return WatchEventKind::modify;
  if ((mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) != 0) return WatchEventKind::access;
  return WatchEventKind::other;
}

}  // namespace

struct RecursiveWatch::State {
  WatchCallback callback;
  SkipFolder skip;
  UniqueFd inotify;
  UniqueFd wake;
  std::mutex lock;  // guards `folders`
  std::unordered_map<int, std::filesystem::path> folders;
  std::unique_ptr<NamedWorker> thread;

  bool skipped(const std::filesystem::path& folder) const {
    return skip && skip(folder.filename().string());
  }

  // Adds one folder; false (with errno set) when inotify refuses it.
  bool add_one(const std::filesystem::path& folder, bool follow_link) {
    const std::uint32_t mask = kChangeMask | (follow_link ? 0u : IN_DONT_FOLLOW);
    const int wd = inotify_add_watch(inotify.get(), folder.c_str(), mask);
    if (wd < 0) return false;
    std::lock_guard guard(lock);
    folders[wd] = folder;
    return true;
  }

  // Adds the folders below `top` (not `top` itself). `found` collects what the walk met, for
  // folders that arrived with content already in them.
  void add_below(const std::filesystem::path& top, std::vector<std::filesystem::path>* found) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        top, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::filesystem::path& path = it->path();
      if (found != nullptr) found->push_back(path);
      std::error_code type_error;
      if (!it->is_directory(type_error) || it->is_symlink(type_error)) continue;
      if (skipped(path) || it.depth() >= kMaxDepth) {
        it.disable_recursion_pending();
        continue;
      }
      if (!add_one(path, false)) {
        const int code = errno;
        if (code != ENOENT && code != ENOTDIR) {
          callback(fail("Unable to watch " + path.string() + ": " + system_error_text(code)));
        }
        it.disable_recursion_pending();
      }
    }
  }

  void handle(const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      callback(WatchEvent{WatchEventKind::other, {}});
      return;
    }
    std::filesystem::path folder;
    {
      std::lock_guard guard(lock);
      auto it = folders.find(event.wd);
      if (it == folders.end()) return;
      folder = it->second;
      if ((event.mask & IN_IGNORED) != 0) {
        folders.erase(it);
        return;
      }
    }
    const std::filesystem::path path = event.len > 0 ? folder / event.name : folder;
    WatchEvent out{kind_of(event.mask), {path}};
    if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && !skipped(path)) {
      if (add_one(path, false)) add_below(path, &out.paths);
    }
    callback(std::move(out));
  }

  void run() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    std::array<pollfd, 2> fds{pollfd{inotify.get(), POLLIN, 0}, pollfd{wake.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        callback(fail("Unable to wait for file changes: " + last_system_error_text()));
        return;
      }
      // On stop, what the kernel queued before it is still delivered.
      const bool stopping = (fds[1].revents & POLLIN) != 0;
      if (!read_queued(buffer) || stopping) return;
    }
  }

  // Delivers every queued notification; false after a read error.
  bool read_queued(std::array<char, 64 * 1024>& buffer) {
    for (;;) {
      const ssize_t count = ::read(inotify.get(), buffer.data(), buffer.size());
      if (count < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        callback(fail("Unable to read file changes: " + last_system_error_text()));
        return false;
      }
      for (ssize_t offset = 0; offset < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        handle(*event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
};

RecursiveWatch::RecursiveWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<RecursiveWatch>> RecursiveWatch::create(WatchCallback callback, SkipFolder skip) {
  auto state = std::make_unique<State>();
  state->callback = std::move(callback);
  state->skip = std::move(skip);
  state->inotify.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state->inotify) return fail(last_system_error_text());
  state->wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake) return fail(last_system_error_text());
  auto worker = NamedWorker::start("file change watch");
  if (!worker) return fail(worker.error().message);
  State* raw = state.get();
  (*worker)->post([raw] { raw->run(); });
  state->thread = std::move(*worker);
  return std::unique_ptr<RecursiveWatch>(new RecursiveWatch(std::move(state)));
}

RecursiveWatch::~RecursiveWatch() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(state_->wake.get(), &one, sizeof one);
  state_->thread->stop();
}

Status RecursiveWatch::watch(const std::filesystem::path& root) {
  if (!state_->add_one(root, true)) return fail(last_system_error_text());
  state_->add_below(root, nullptr);
  return {};
}

}  // namespace mirel::platform
