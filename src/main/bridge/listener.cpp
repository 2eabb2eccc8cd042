/*
 * Opens the bridge's IPv4 listening socket and serves it from a detached background thread.
 * spawn_bridge_thread clears the active flag and starts the thread, where run_bridge_server binds
 * the port, sets the flag and enters the connection loop. Binding happens on that thread, so a
 * successful spawn says nothing about the port: a bind failure is printed to stderr and the flag
 * stays false.
 */
#include "main/bridge/listener.h"

#include "main/bridge/connection_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/system.h"

namespace hollet::bridge {
namespace {

constexpr int kListenBacklog = 64;

// The error number is passed out beside the text because bind_bridge_listener decides by it
// whether to retry. A host that is not a dotted IPv4 address, such as "localhost", gives EINVAL
// and so is not retried.
std::expected<Socket, std::string> bind_once(const BridgeServerOptions& options, int* err) {
  *err = 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  if (::inet_pton(AF_INET, options.host.c_str(), &address.sin_addr) != 1) {
    *err = EINVAL;
    return std::unexpected("Invalid bridge address " + options.host);
  }
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.fd() < 0) {
    *err = errno;
    return std::unexpected(base::errno_text(*err));
  }
  // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
  const int on = 1;
  (void)::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd(), kListenBacklog) != 0) {
    *err = errno;
    return std::unexpected(base::errno_text(*err));
  }
  return listener;
}

}  // namespace

std::expected<Socket, std::string> bind_bridge_listener(const BridgeServerOptions& options,
                                                        const files::Sleeper& sleep) {
  // Zero attempts count as one.
  const unsigned attempts = options.bind_attempts == 0 ? 1 : options.bind_attempts;
  for (unsigned attempt = 1;; ++attempt) {
    int err = 0;
    auto listener = bind_once(options, &err);
    // Only a port in use is worth waiting for. With 3 attempts there are at most 2 pauses, and the
    // third result is returned whatever it is.
    if (listener || err != EADDRINUSE || attempt >= attempts) return listener;
    (sleep ? sleep : files::Sleeper(files::sleep_for))(kBindPause);
  }
}

// Tells which port the system chose when port 0 was requested; 0 means the query failed.
std::uint16_t bound_port(const Socket& listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

void serve_bridge_listener(const Socket& listener, const BridgeState& state, const BridgeApp& app,
                           const BridgeServerOptions& options, const std::atomic<bool>* stop) {
  run_connection_loop(listener, state, app, options, stop);
}

void run_bridge_server(BridgeState state, BridgeApp app, BridgeServerOptions options) {
  auto listener = bind_bridge_listener(options, app.data.sleep);
  if (!listener) {
    std::fprintf(stderr, "%s%s\n", kBridgeUnavailablePrefix, listener.error().c_str());
    return;
  }
  // Set only once the socket listens, so clients that see the flag can already connect.
  state.active->store(true);
  serve_bridge_listener(*listener, state, app, options);
}

std::expected<void, std::string> spawn_bridge_thread(const BridgeState& state, const BridgeApp& app,
                                                     BridgeServerOptions options) {
  // Cleared before the thread exists; done later, it could overwrite the true that the thread
  // stores.
  state.active->store(false);
  try {
    // Everything is captured by value, as the detached thread can outlive the caller's objects.
    std::thread thread([state, app, options = std::move(options)]() mutable {
      // A name that cannot be set is no reason not to serve.
      base::set_thread_name(kBridgeThreadName);
      run_bridge_server(std::move(state), std::move(app), std::move(options));
    });
    thread.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace hollet::bridge
