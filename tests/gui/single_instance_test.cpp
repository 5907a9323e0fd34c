#include <gtest/gtest.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lib/application.h"
#include "lib/gtk/single_instance.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mirel::gtk {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    env_.set("XDG_RUNTIME_DIR", root_.string());
  }

  fs::path folder() {
    auto prepared = prepare_runtime_folder(root_ / "fallback");
    EXPECT_TRUE(prepared.ok());
    return *prepared;
  }

  // Collects launches the server hands over.
  struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<SecondLaunch> launches;
    void push(SecondLaunch launch) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      arrived.notify_all();
    }
  };

  mirel::testing::TempDir temp_;
  fs::path root_;
  testing::ScopedEnv env_;
};

TEST_F(SingleInstanceTest, RuntimeFolderIsPrivate) {
  fs::create_directories(root_ / "mirel_ai");
  ::chmod((root_ / "mirel_ai").c_str(), 0755);
  const fs::path prepared = folder();
  EXPECT_EQ(prepared, root_ / "mirel_ai");
  struct stat info {};
  ASSERT_EQ(::stat(prepared.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  env_.unset("XDG_RUNTIME_DIR");
  auto fallback = prepare_runtime_folder(root_ / "profile" / "run");
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(*fallback, root_ / "profile" / "run");
}

TEST_F(SingleInstanceTest, SecondLaunchArrivesUnchangedInTheFirst) {
  const fs::path dir = folder();
  auto first = claim_single_instance(dir, "com.test.app", SecondLaunch{{"mirel_ai"}, "/", ""});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->server);
  Inbox inbox;
  first->server->start([&inbox](SecondLaunch launch) { inbox.push(std::move(launch)); });

  // Argument bytes are not text: they must arrive exactly as given.
  const SecondLaunch sent{
      {"/opt/mirel_ai", "src/a.c", "", "caf\xff", "--safe-mode"}, "/home/user/project dir", "launcher-7_TIME42"};
  pid_t handed_to = 0;
  auto second = claim_single_instance(dir, "com.test.app", sent, [&handed_to](pid_t target) { handed_to = target; });
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->forwarded);
  EXPECT_FALSE(second->server);
  EXPECT_EQ(handed_to, ::getpid());  // the process holding the lock (here: this one)

  std::unique_lock lock(inbox.mutex);
  ASSERT_TRUE(inbox.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !inbox.launches.empty(); }));
  EXPECT_EQ(inbox.launches[0].arguments, sent.arguments);
  EXPECT_EQ(inbox.launches[0].working_directory, sent.working_directory);
  EXPECT_EQ(inbox.launches[0].startup_id, sent.startup_id);
  lock.unlock();

  // Once the first instance gave the lock up, the next launch is a first instance again.
  first->server->close();
  auto third = claim_single_instance(dir, "com.test.app", sent);
  ASSERT_TRUE(third.ok());
  EXPECT_FALSE(third->forwarded);
  EXPECT_TRUE(third->server);
}

TEST_F(SingleInstanceTest, OtherIdentifiersDoNotMeet) {
  const fs::path dir = folder();
  auto a = claim_single_instance(dir, "com.test.a", SecondLaunch{{"x"}, "/", ""});
  auto b = claim_single_instance(dir, "com.test.b", SecondLaunch{{"x"}, "/", ""});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(a->server && b->server);
}

TEST_F(SingleInstanceTest, LockHeldWithoutAListenerStartsAnOrdinaryInstance) {
  const fs::path dir = folder();
  auto first = claim_single_instance(dir, "com.test.app", SecondLaunch{{"x"}, "/", ""});
  ASSERT_TRUE(first.ok());
  // The holder never listens: its socket is gone.
  fs::remove(dir / "com.test.app-sic.sock");
  auto second = claim_single_instance(dir, "com.test.app", SecondLaunch{{"x"}, "/", ""});
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->forwarded);
  EXPECT_FALSE(second->server);
}

// Sends one launch message over the socket from a child process, as another user when asked,
// without the launcher's own checks; the child's exit code says whether the server accepted it.
int send_raw_launch(const fs::path& socket_path, bool as_nobody) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    std::string message;
    auto put = [&message](std::uint32_t n) { message.append(reinterpret_cast<const char*>(&n), sizeof n); };
    put(3);
    for (std::string_view part : {"/", "", "--from-another-user"}) {
      put(static_cast<std::uint32_t>(part.size()));
      message += part;
    }
    // A refused peer may be disconnected before its message is all sent: that is no acknowledgement.
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) ::_exit(0);
    ::shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    char ack = 0;
    const bool acknowledged = ::poll(&p, 1, 3000) > 0 && ::recv(fd, &ack, 1, 0) == 1 && ack == '1';
    ::_exit(acknowledged ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder and socket modes keep other users out; the server's own same-user check is the
// second wall, tested here with the modes opened up and a peer of another uid.
TEST_F(SingleInstanceTest, ALaunchFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const fs::path dir = folder();
  auto first = claim_single_instance(dir, "com.test.app", SecondLaunch{{"x"}, "/", ""});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->server);
  Inbox inbox;
  first->server->start([&inbox](SecondLaunch launch) { inbox.push(std::move(launch)); });
  const fs::path socket_path = dir / "com.test.app-sic.sock";
  ::chmod(root_.c_str(), 0711);
  ::chmod(dir.c_str(), 0711);
  ::chmod(socket_path.c_str(), 0666);

  EXPECT_EQ(send_raw_launch(socket_path, true), 0) << "another user's launch was acknowledged";
  EXPECT_EQ(send_raw_launch(socket_path, false), 1) << "the same user's launch must still arrive";
  std::unique_lock lock(inbox.mutex);
  ASSERT_TRUE(inbox.arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !inbox.launches.empty(); }));
  EXPECT_EQ(inbox.launches.size(), 1u);
  lock.unlock();
  first->server->close();
}

TEST(RestartArguments, DropSafeModeButNeverTheProgramPath) {
  EXPECT_EQ(shell::restart_arguments({"--safe-mode", "/ws", "--safe-mode", "a.c", "--safe-mode=1"}),
            (std::vector<std::string>{"--safe-mode", "/ws", "a.c", "--safe-mode=1"}));
}

}  // namespace
}  // namespace mirel::gtk
