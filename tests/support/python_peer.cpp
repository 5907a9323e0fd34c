#include "support/python_peer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "core/http/http_client.h"

namespace mirel::testing {
namespace {
// Debian's interpreter: the peers need Debian's python3 packages (python3-websockets).
constexpr const char* kPython = "/usr/bin/python3";
}  // namespace

PythonPeer::PythonPeer(const std::string& script, std::vector<std::string> arguments) {
  const std::string dir = dir_.path().string();
  std::vector<std::string> command = {kPython, std::string(MIREL_SOURCE_DIR) + "/tests/peers/" + script};
  for (std::string& argument : arguments) {
    if (auto at = argument.find("{dir}"); at != std::string::npos) argument.replace(at, 5, dir);
    command.push_back(std::move(argument));
  }
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execv(kPython, argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  FILE* out = ::fdopen(pipe_fds[0], "r");
  char line[128] = {};
  bool started = out != nullptr && std::fgets(line, sizeof line, out) != nullptr && std::sscanf(line, "PORT %d", &port_) == 1;
  if (out != nullptr) std::fclose(out);
  if (!started) {
    stop();
    throw std::runtime_error("the peer " + script + " did not start");
  }
}

PythonPeer::~PythonPeer() { stop(); }

void PythonPeer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

bool make_loopback_certificate(const std::string& dir) {
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                        "subjectAltName=IP:127.0.0.1 -keyout '" + dir + "/key.pem' -out '" + dir +
                        "/cert.pem' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

mirel::json::Value recorded_peer_requests(const std::string& origin) {
  static auto client = http::Client::create({});
  http::Request request;
  request.url = origin + "/__requests";
  auto response = http::fetch(**client, request);
  if (!response) throw std::runtime_error(response.error().message);
  return mirel::json::Value::parse(response->body);
}

}  // namespace mirel::testing
