// The game clock sample: a HEAD request to an official game page, whose Date header is the
// server's clock, and the local time the answer arrived. The page derives its offset.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::clock {

// A request that has not finished by then takes the failure path (the device clock).
inline constexpr std::chrono::milliseconds kClockRequestTimeout{10'000};

inline constexpr std::string_view kUnofficialServiceError =
    "Automatic clock sync is available only for official services.";
inline constexpr std::string_view kMissingDateError = "The official server did not return a clock header.";
inline constexpr std::string_view kBeforeEpochError = "The clock reads a time before 1970.";
inline constexpr std::string_view kInvisibleHeaderError = "The clock header is not visible ASCII text.";

struct ClockSample {
  std::uint64_t server_epoch_ms = 0;
  std::uint64_t received_epoch_ms = 0;
};

// The three official pages, from the application configuration.
struct OfficialClockServices {
  std::string korea;
  std::string global;
  std::string taiwan;
};

// Service key, matched byte for byte, to its address; none for an unknown key.
std::optional<std::string> official_clock_address(const OfficialClockServices& services, std::string_view service);

// The configured addresses of this build.
const OfficialClockServices& configured_clock_services();

struct ClockRequestOptions {
  std::chrono::milliseconds timeout = kClockRequestTimeout;
  std::optional<std::string> ca_file;  // tests only: trust this certificate instead of the system's
};

// The first Date header of a response head's lines (names compared without case).
std::optional<std::string> find_date_header(std::string_view head);

// The Date value to epoch milliseconds, with the errors of each step.
std::expected<std::uint64_t, std::string> date_header_epoch_ms(std::string_view value);

std::expected<ClockSample, std::string> sample_game_clock(const std::string& address,
                                                          const ClockRequestOptions& options = {});

// {"serverEpochMs": ..., "receivedEpochMs": ...} in that order.
nlohmann::ordered_json serialize_clock_sample(const ClockSample& sample);

}  // namespace hollet::clock
