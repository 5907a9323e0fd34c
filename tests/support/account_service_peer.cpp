#include "support/account_service_peer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace mirel::testing {
namespace {
// Debian's interpreter: the peer needs the python3-websockets package.
constexpr const char* kPython = "/usr/bin/python3";
}  // namespace

AccountServicePeer::AccountServicePeer(std::string cert, std::string key) : tls_(!cert.empty()) {
  char dir_template[] = "/tmp/mirel_account_peer_XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = dir_template;
  std::string log = dir_ + "/received.log";
  std::string peer = std::string(MIREL_SOURCE_DIR) + "/tests/peers/account_service.py";

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (tls_) {
      ::execl(kPython, kPython, peer.c_str(), "--log", log.c_str(), "--cert", cert.c_str(), "--key", key.c_str(),
               static_cast<char*>(nullptr));
    } else {
      ::execl(kPython, kPython, peer.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  FILE* out = ::fdopen(pipe_fds[0], "r");
  char line[128] = {};
  bool started = out != nullptr && std::fgets(line, sizeof line, out) != nullptr && std::sscanf(line, "PORT %d", &port_) == 1;
  if (out != nullptr) std::fclose(out);
  if (!started) {
    stop();
    throw std::runtime_error("the account service peer did not start");
  }
}

AccountServicePeer::~AccountServicePeer() { stop(); }

void AccountServicePeer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::remove((dir_ + "/received.log").c_str());
  ::rmdir(dir_.c_str());
}

std::string AccountServicePeer::url(const std::string& script) const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + "/" + script;
}

std::vector<std::string> AccountServicePeer::received() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ + "/received.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace mirel::testing
