#pragma once
// Starts the loopback update service of tests/peers/model_service.py with a
// script ({"routes": {path: route}}) on a random port, and stops it again.

#include <sys/types.h>

#include <string>

#include <nlohmann/json.hpp>

namespace mirel::testing {

class ModelServicePeer {
 public:
  explicit ModelServicePeer(const nlohmann::json& script);
  ~ModelServicePeer();
  ModelServicePeer(const ModelServicePeer&) = delete;
  ModelServicePeer& operator=(const ModelServicePeer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Every GET answered so far: [{method, path, headers}] with lower-case header names.
  nlohmann::json requests() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string script_dir_;
};

}  // namespace mirel::testing
