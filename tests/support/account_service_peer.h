#pragma once
// The loopback account service of tests/peers/account_service.py on a random port. The URL path
// picks the peer's script for each connection (see the peer).

#include <memory>
#include <string>
#include <vector>

#include "support/python_peer.h"

namespace mirel::testing {

class AccountServicePeer {
 public:
  // With `cert` and `key` (PEM files) the peer speaks wss.
  explicit AccountServicePeer(const std::string& cert = {}, const std::string& key = {});

  // "ws://127.0.0.1:<port>/<script>" (wss with a certificate).
  std::string url(const std::string& script) const;
  // Every text message the peer received, in order.
  std::vector<std::string> received() const;

 private:
  bool tls_;
  std::unique_ptr<PythonPeer> peer_;
};

}  // namespace mirel::testing
