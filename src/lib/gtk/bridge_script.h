#pragma once
// The script the shell places into the top frame of its own windows' pages
// before any page script runs: the runtime marker and the bridge object the
// web UI's invoke, listen and channels go through.

#include <cstdint>
#include <string>
#include <string_view>

namespace mirel::gtk {

// Name of the script message handler that carries invoke calls.
inline constexpr std::string_view kBridgeHandlerName = "mirelIpc";

// The bridge for one window; `token` is that window's secret, which every
// invoke carries so that frames the script was not placed into cannot call.
std::string bridge_script(std::string_view window_label, std::string_view token);

// A script that hands one event to the page's listeners.
std::string event_delivery_script(std::string_view event_name, std::string_view payload_json);

// A script that hands one message to the page's channel `channel_id`.
std::string channel_delivery_script(std::uint64_t channel_id, std::string_view message_json);

}  // namespace mirel::gtk
