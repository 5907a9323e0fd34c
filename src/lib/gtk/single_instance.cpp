#include "lib/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "core/agent_home.h"
#include "core/diagnostic_log/diagnostic_log.h"
#include "platform/file_lock.h"

namespace mirel::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr int kPeerTimeoutMs = 3000;

std::string system_error(int error) { return std::strerror(error); }

// Message: u32 count, then count × (u32 length, bytes); the working directory
// and the startup-notification id first, then the arguments.
std::string encode(const SecondLaunch& launch) {
  std::string out;
  auto put = [&out](std::uint32_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); };
  put(static_cast<std::uint32_t>(launch.arguments.size() + 2));
  for (const std::string* head : {&launch.working_directory, &launch.startup_id}) {
    put(static_cast<std::uint32_t>(head->size()));
    out += *head;
  }
  for (const std::string& argument : launch.arguments) {
    put(static_cast<std::uint32_t>(argument.size()));
    out += argument;
  }
  return out;
}

std::optional<SecondLaunch> decode(std::string_view bytes) {
  std::size_t at = 0;
  auto take = [&](std::uint32_t& n) {
    if (bytes.size() - at < sizeof n) return false;
    std::memcpy(&n, bytes.data() + at, sizeof n);
    at += sizeof n;
    return true;
  };
  std::uint32_t count = 0;
  if (!take(count) || count < 2) return std::nullopt;
  std::vector<std::string> parts;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!take(length) || bytes.size() - at < length) return std::nullopt;
    parts.emplace_back(bytes.substr(at, length));
    at += length;
  }
  if (at != bytes.size()) return std::nullopt;
  SecondLaunch launch;
  launch.working_directory = std::move(parts[0]);
  launch.startup_id = std::move(parts[1]);
  launch.arguments.assign(std::make_move_iterator(parts.begin() + 2), std::make_move_iterator(parts.end()));
  return launch;
}

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int rc;
  do rc = ::poll(&p, 1, timeout_ms);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The peer's process id when it runs as this user.
std::optional<pid_t> same_user_peer(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != ::geteuid()) return std::nullopt;
  return cred.pid;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return fail("Single-instance socket path is too long: " + path.native());
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Reads one whole launch message (the peer shuts its side down after writing).
std::optional<SecondLaunch> read_launch(int fd) {
  std::string data;
  char buffer[4096];
  while (data.size() <= kMaxMessageBytes) {
    if (!wait_for(fd, POLLIN, kPeerTimeoutMs)) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return decode(data);
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

struct SingleInstanceServer::State {
  std::optional<platform::FileLock> lock;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  fs::path socket_path;
  std::thread listener;
  std::atomic<bool> stopping{false};
};

struct SingleInstanceAccess {
  static std::unique_ptr<SingleInstanceServer> make() {
    return std::unique_ptr<SingleInstanceServer>(new SingleInstanceServer());
  }
  static void set_state(SingleInstanceServer& server, std::shared_ptr<SingleInstanceServer::State> state) {
    server.state_ = std::move(state);
  }
};

SingleInstanceServer::~SingleInstanceServer() { close(); }

void SingleInstanceServer::start(std::function<void(SecondLaunch)> on_launch) {
  auto state = state_;
  state->listener = std::thread([state, on_launch = std::move(on_launch)] {
    for (;;) {
      pollfd fds[2] = {{state->listen_fd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (state->stopping.load() || (fds[1].revents & POLLIN) != 0) return;
      const int client = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (!same_user_peer(client)) {
        write_diagnostic_log("WARN", "Refused a second launch from another user");
        ::close(client);
        continue;
      }
      std::optional<SecondLaunch> launch = read_launch(client);
      if (launch) {
        write_all(client, "1");
        on_launch(std::move(*launch));
      }
      ::close(client);
    }
  });
}

void SingleInstanceServer::close() {
  if (!state_) return;
  auto state = std::move(state_);
  state->stopping.store(true);
  if (state->wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(state->wake[1], &byte, 1);
  }
  if (state->listener.joinable()) state->listener.join();
  std::error_code ec;
  fs::remove(state->socket_path, ec);
  for (int fd : {state->listen_fd, state->wake[0], state->wake[1]}) {
    if (fd >= 0) ::close(fd);
  }
  state->lock.reset();
}

Result<fs::path> prepare_runtime_folder(const fs::path& fallback) {
  fs::path folder = fallback;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) folder = fs::path(runtime) / "mirel_ai";
  }
  // The fallback lies in the profile folder: made private, no link followed. Failures show below.
  (void)create_private_folders(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("Unable to create the runtime folder " + folder.native() + ": " + system_error(errno));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("The runtime folder is not a folder: " + folder.native());
  }
  if (info.st_uid != ::geteuid()) return fail("The runtime folder belongs to another user: " + folder.native());
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail("Unable to restrict the runtime folder " + folder.native() + ": " + system_error(errno));
  }
  return folder;
}

Result<SingleInstanceClaim> claim_single_instance(const fs::path& folder, std::string_view identifier,
                                                  const SecondLaunch& self,
                                                  const std::function<void(pid_t)>& before_forward) {
  const fs::path lock_path = folder / (std::string(identifier) + "-sim.lock");
  const fs::path socket_path = folder / (std::string(identifier) + "-sic.sock");
  auto address = socket_address(socket_path);
  if (!address) return address.failure();

  auto lock = platform::FileLock::try_acquire(lock_path);
  if (!lock) return fail("Unable to open the single-instance lock " + lock_path.native() + ": " + lock.error().message);

  if (lock->has_value()) {
    auto server = SingleInstanceAccess::make();
    auto state = std::make_shared<SingleInstanceServer::State>();
    state->lock = std::move(*lock);
    state->socket_path = socket_path;
    ::unlink(socket_path.c_str());  // left by an instance that crashed; we hold the lock now
    state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listen_fd < 0 || ::pipe2(state->wake, O_CLOEXEC) != 0 ||
        ::bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(state->listen_fd, 8) != 0) {
      const std::string error = system_error(errno);
      for (int fd : {state->listen_fd, state->wake[0], state->wake[1]}) {
        if (fd >= 0) ::close(fd);
      }
      return fail("Unable to listen for second launches on " + socket_path.native() + ": " + error);
    }
    ::chmod(socket_path.c_str(), 0600);
    SingleInstanceAccess::set_state(*server, std::move(state));
    SingleInstanceClaim claim;
    claim.server = std::move(server);
    return claim;
  }

  // Another instance holds the lock; it may still be opening its socket.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      char ack = 0;
      const std::optional<pid_t> peer = same_user_peer(fd);
      if (peer && before_forward) before_forward(*peer);
      const bool delivered = peer && write_all(fd, encode(self)) && ::shutdown(fd, SHUT_WR) == 0 &&
                             wait_for(fd, POLLIN, kPeerTimeoutMs) && ::recv(fd, &ack, 1, 0) == 1 && ack == '1';
      ::close(fd);
      if (delivered) {
        SingleInstanceClaim claim;
        claim.forwarded = true;
        return claim;
      }
      break;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  write_diagnostic_log("WARN", "Another instance holds the single-instance lock but did not take this launch");
  return SingleInstanceClaim{};
}

}  // namespace mirel::gtk
