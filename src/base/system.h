// Small POSIX helpers shared by the runtime and the host.
#pragma once

#include <string>
#include <string_view>

namespace hollet::base {

// The system's text for an errno value, e.g. "No such file or directory".
std::string errno_text(int err);

// "what: " followed by the text for err.
std::string errno_text(std::string_view what, int err);

// Sends every byte on a socket, retrying after signals and never raising SIGPIPE.
// False when the peer is gone or the socket fails first.
bool send_all(int fd, std::string_view data);

// Names the calling thread for debuggers and `top`; Linux keeps the first 15 bytes.
// Best effort: a name that cannot be set changes nothing else.
void set_thread_name(std::string_view name);

// Writes one line to standard error; nothing when there is none.
void print_error(std::string_view line);

}  // namespace hollet::base
