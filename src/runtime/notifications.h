// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Synchronous and bounded: a call waits at most
// kNotificationCallTimeout for the bus. Errors are texts.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace hollet::runtime {

inline constexpr std::chrono::milliseconds kNotificationCallTimeout{3'000};

// A notification server answers on the session bus (it may be started on demand).
std::expected<void, std::string> notification_server_available();

// Posts one notification. `body` is sent with &, < and > escaped, since servers may read
// it as markup; the summary is plain text for every server.
std::expected<void, std::string> post_notification(std::string_view app_name, std::string_view summary,
                                                   std::string_view body);

}  // namespace hollet::runtime
