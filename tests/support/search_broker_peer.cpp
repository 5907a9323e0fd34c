#include "support/search_broker_peer.h"

namespace mirel::testing {

SearchBrokerPeer::SearchBrokerPeer(const mirel::json::Value& script, int health_status)
    : peer_("search_broker.py", {"--script", script_dir_.write("script.json", script.dump()).string(),
                                 "--health-status", std::to_string(health_status)}) {}

std::string SearchBrokerPeer::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

mirel::json::Value SearchBrokerPeer::requests() const { return recorded_peer_requests(origin()); }

}  // namespace mirel::testing
