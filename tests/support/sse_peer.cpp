#include "support/sse_peer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "core/http/http_client.h"

namespace mirel::testing {

SsePeer::SsePeer(const mirel::json::Value& script) {
  char dir_template[] = "/tmp/mirel_sse_peer_XXXXXX";
  if (::mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
  script_dir_ = dir_template;
  std::string script_path = script_dir_ + "/script.json";
  std::ofstream(script_path) << script.dump();

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // The source folder comes from the build, not __FILE__: a compiler cache may make that relative.
  std::string peer = std::string(MIREL_SOURCE_DIR) + "/tests/peers/sse_provider.py";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execlp("python3", "python3", peer.c_str(), "--script", script_path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  FILE* out = ::fdopen(pipe_fds[0], "r");
  char line[128] = {};
  if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr || std::sscanf(line, "PORT %d", &port_) != 1) {
    if (out != nullptr) std::fclose(out);
    throw std::runtime_error("the SSE peer did not start");
  }
  std::fclose(out);
}

SsePeer::~SsePeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::remove((script_dir_ + "/script.json").c_str());
  ::rmdir(script_dir_.c_str());
}

std::string SsePeer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

mirel::json::Value SsePeer::requests() const {
  static auto client = http::Client::create({});
  http::Request request;
  request.url = origin() + "/__requests";
  auto response = http::fetch(**client, request);
  if (!response) throw std::runtime_error(response.error().message);
  return mirel::json::Value::parse(response->body);
}

}  // namespace mirel::testing
