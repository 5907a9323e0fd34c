#pragma once
// Starts the loopback provider of tests/peers/sse_provider.py with a script
// (a JSON value {"responses": [...]}) on a random port, and stops it again.

#include <string>

#include "core/json/value.h"

#include "support/python_peer.h"
#include "support/temp_dir.h"

namespace mirel::testing {

class SsePeer {
 public:
  explicit SsePeer(const mirel::json::Value& script);

  int port() const { return peer_.port(); }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Every request the peer answered so far: [{method, path, headers, body}].
  mirel::json::Value requests() const;

 private:
  TempDir script_dir_;  // before the peer: it holds the script the peer reads at start
  PythonPeer peer_;
};

}  // namespace mirel::testing
