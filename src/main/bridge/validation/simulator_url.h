// Web addresses of simulators. The text is parsed as an absolute URL the way browsers do (scheme
// and host lower-cased, dot segments resolved, the default port dropped, IPv4 numbers in any of
// their forms normalised) and accepted only on the website's own https host or on http loopback
// ("localhost", "127.0.0.1"), with a path below "/simulators/" or exactly "/build-planner".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hollet::bridge {

// A parsed http(s) address.
struct WebAddress {
  std::string scheme;  // "http" or "https"
  std::string username;
  std::string password;
  std::string host;                     // lower-case domain or dotted IPv4
  std::optional<std::uint16_t> port;    // none when absent or the scheme's default
  std::string path;                     // begins with "/"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;
};

// The website's host in its bare form: "https://www.norvessa.example" -> "norvessa.example".
std::string_view website_host_of(std::string_view website_origin);

// Parses an absolute http or https address; none for any other scheme or a parse failure.
std::optional<WebAddress> parse_web_address(std::string_view text);

// The parsed address when the text is an accepted simulator address, otherwise none.
std::optional<WebAddress> validate_simulator_url(std::string_view text, std::string_view website_origin);

}  // namespace hollet::bridge
