#pragma once
// Starts one of the loopback peers of tests/peers/ (a Python script that prints "PORT n" once it
// listens) with its arguments, and stops it again. Each peer gets a private temporary folder.

#include <string>
#include <vector>

#include <sys/types.h>

#include "core/json/value.h"

#include "support/temp_dir.h"

namespace mirel::testing {

class PythonPeer {
 public:
  // `script`: a file name under tests/peers/. "{dir}" in an argument becomes the peer's folder.
  PythonPeer(const std::string& script, std::vector<std::string> arguments);
  ~PythonPeer();
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  int port() const { return port_; }
  std::string dir() const { return dir_.path().string(); }

 private:
  void stop();

  pid_t pid_ = -1;
  int port_ = 0;
  TempDir dir_;
};

// What a peer that records its requests answers at GET {origin}/__requests.
mirel::json::Value recorded_peer_requests(const std::string& origin);

// A self-signed certificate for 127.0.0.1 (PEM files cert.pem and key.pem in `dir`), made with
// the openssl tool. False when it could not be made.
bool make_loopback_certificate(const std::string& dir);

}  // namespace mirel::testing
