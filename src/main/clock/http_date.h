// A strict reader of HTTP dates: the three forms a recipient must accept (IMF-fixdate,
// the obsolete RFC 850 form and the asctime form), always in GMT. The weekday must match
// the date; nothing around the value is trimmed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace hollet::clock {

// Seconds since 1970-01-01 00:00:00 UTC; negative for earlier dates.
std::expected<std::int64_t, std::string> parse_http_date(std::string_view text);

}  // namespace hollet::clock
