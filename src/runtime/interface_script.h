// The document-start script that gives every app page window.__ZORVEL_RUNTIME__, bound to
// the page's window label, and the helpers the backends use to answer it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hollet::runtime {

// The name of the script message handler pages post to.
inline constexpr std::string_view kMessageHandler = "zorvel";
// The event the runtime sends a window's page when the window's inner size changes.
inline constexpr std::string_view kResizedEvent = "zorvel://resized";
// The attribute that marks an element as a window drag region.
inline constexpr std::string_view kDragRegionAttribute = "data-zorvel-drag-region";

std::string build_interface_script(std::string_view window_label);

// Scripts the backend runs in a page to deliver a reply or an event; JSON texts as given.
std::string reply_script(std::uint64_t call_id, bool ok, std::string_view json);
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace hollet::runtime
