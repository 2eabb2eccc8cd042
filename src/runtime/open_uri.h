// Opening an address in the desktop's default browser. The address travels to `xdg-open` as
// one argument of an argument vector, never through a shell, and the browser is not waited
// for: a reaper thread collects the child so no zombie stays behind.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace hollet::runtime {

// Starts `xdg-open URI` (found on PATH) with the environment the program was started with and
// its standard descriptors. Fails with the system's error text when the process cannot be started.
std::expected<void, std::string> open_uri_in_browser(const std::string& uri);

// Whether `uri` is a page of the website at `origin` ("https://host") or of its www form:
// the origin itself, or the origin followed by a path, query or fragment. Only such
// addresses leave the web view for the browser when a page asks for a new window.
bool is_website_address(std::string_view uri, std::string_view origin);

}  // namespace hollet::runtime
