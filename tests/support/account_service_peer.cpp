#include "support/account_service_peer.h"

#include <fstream>

namespace mirel::testing {

AccountServicePeer::AccountServicePeer(const std::string& cert, const std::string& key) : tls_(!cert.empty()) {
  std::vector<std::string> arguments = {"--log", "{dir}/received.log"};
  if (tls_) arguments.insert(arguments.end(), {"--cert", cert, "--key", key});
  peer_ = std::make_unique<PythonPeer>("account_service.py", std::move(arguments));
}

std::string AccountServicePeer::url(const std::string& script) const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(peer_->port()) + "/" + script;
}

std::vector<std::string> AccountServicePeer::received() const {
  std::vector<std::string> lines;
  std::ifstream in(peer_->dir() + "/received.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace mirel::testing
