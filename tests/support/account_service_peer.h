#pragma once
// Starts the loopback account service of tests/peers/account_service.py on a random port and
// stops it again. The URL path picks the peer's script for each connection (see the peer).

#include <string>
#include <vector>

#include <sys/types.h>

namespace mirel::testing {

class AccountServicePeer {
 public:
  // With `cert` and `key` (PEM files) the peer speaks wss.
  AccountServicePeer(std::string cert = {}, std::string key = {});
  ~AccountServicePeer();
  AccountServicePeer(const AccountServicePeer&) = delete;
  AccountServicePeer& operator=(const AccountServicePeer&) = delete;

  int port() const { return port_; }
  // "ws://127.0.0.1:<port>/<script>" (wss with a certificate).
  std::string url(const std::string& script) const;
  // Every text message the peer received, in order.
  std::vector<std::string> received() const;

 private:
  void stop();

  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::string dir_;
};

}  // namespace mirel::testing
