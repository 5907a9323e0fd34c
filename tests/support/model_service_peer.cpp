#include "support/model_service_peer.h"

#include <fstream>
#include <stdexcept>

#include "core/http/http_client.h"

namespace mirel::testing {

ModelServicePeer::ModelServicePeer(const mirel::json::Value& script) {
  // Scripts carry whole catalogs: too long for a command-line argument.
  std::string script_path = (script_dir_ / "script.json").string();
  std::ofstream(script_path) << script.dump();
  peer_ = std::make_unique<PythonPeer>("model_service.py", std::vector<std::string>{"--script", script_path});
}

std::string ModelServicePeer::origin() const { return "http://127.0.0.1:" + std::to_string(peer_->port()); }

mirel::json::Value ModelServicePeer::requests() const {
  auto client = http::Client::create({});
  if (!client) throw std::runtime_error(client.error().message);
  http::Request request;
  request.url = origin() + "/__requests";
  auto response = http::fetch(**client, request);
  if (!response) throw std::runtime_error(response.error().message);
  return mirel::json::Value::parse(response->body);
}

}  // namespace mirel::testing
