#include "support/sse_peer.h"

#include <stdexcept>

#include "core/http/http_client.h"

namespace mirel::testing {

SsePeer::SsePeer(const mirel::json::Value& script)
    : peer_("sse_provider.py", {"--script", script_dir_.write("script.json", script.dump()).string()}) {}

std::string SsePeer::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

mirel::json::Value SsePeer::requests() const {
  static auto client = http::Client::create({});
  http::Request request;
  request.url = origin() + "/__requests";
  auto response = http::fetch(**client, request);
  if (!response) throw std::runtime_error(response.error().message);
  return mirel::json::Value::parse(response->body);
}

}  // namespace mirel::testing
