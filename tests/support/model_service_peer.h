#pragma once
// Starts the loopback update service of tests/peers/model_service.py with a
// script ({"routes": {path: route}}) on a random port, and stops it again.

#include <memory>
#include <string>

#include "core/json/value.h"

#include "support/python_peer.h"
#include "support/temp_dir.h"

namespace mirel::testing {

class ModelServicePeer {
 public:
  explicit ModelServicePeer(const mirel::json::Value& script);

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Every GET answered so far: [{method, path, headers}] with lower-case header names.
  mirel::json::Value requests() const;

 private:
  TempDir script_dir_;
  std::unique_ptr<PythonPeer> peer_;
};

}  // namespace mirel::testing
