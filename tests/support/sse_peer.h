#pragma once
// Starts the loopback provider of tests/peers/sse_provider.py with a script
// (a JSON value {"responses": [...]}) on a random port, and stops it again.

#include <string>
#include <sys/types.h>

#include "core/json/value.h"

namespace mirel::testing {

class SsePeer {
 public:
  explicit SsePeer(const mirel::json::Value& script);
  ~SsePeer();
  SsePeer(const SsePeer&) = delete;
  SsePeer& operator=(const SsePeer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Every request the peer answered so far: [{method, path, headers, body}].
  mirel::json::Value requests() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string script_dir_;
};

}  // namespace mirel::testing
