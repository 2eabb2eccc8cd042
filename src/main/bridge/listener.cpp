// Connections are closed gracefully: after the response the writing side is shut down and unread
// bytes are drained for a moment, so that closing a socket with unread input does not turn into a
// reset that destroys the response before the client read it.
#include "main/bridge/listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "base/system.h"

namespace hollet::bridge {
namespace {

constexpr int kListenBacklog = 64;
constexpr std::chrono::milliseconds kDrainTime{200};
constexpr std::size_t kMaxDrainBytes = 1 << 20;
constexpr std::chrono::milliseconds kAcceptErrorPause{10};

void close_gracefully(const Socket& connection) {
  ::shutdown(connection.fd(), SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
  char sink[4096];
  std::size_t drained = 0;
  while (drained < kMaxDrainBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd waiting{connection.fd(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready <= 0) return;
    const ssize_t n = ::recv(connection.fd(), sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) return;
    drained += static_cast<std::size_t>(n);
  }
}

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

std::expected<Socket, std::string> bind_bridge_listener(const BridgeServerOptions& options, const files::Sleeper& sleep) {
  const unsigned attempts = options.bind_attempts == 0 ? 1 : options.bind_attempts;
  for (unsigned attempt = 1;; ++attempt) {
    int err = 0;
    auto listener = bind_once(options, &err);
    if (listener || err != EADDRINUSE || attempt >= attempts) return listener;
    (sleep ? sleep : files::Sleeper(files::sleep_for))(kBindPause);
  }
}

std::uint16_t bound_port(const Socket& listener) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

void handle_bridge_connection(Socket connection, const BridgeState& state, const BridgeApp& app, KeyThrottle& throttle,
                              std::chrono::milliseconds read_timeout) {
  const auto request = read_bridge_request(connection.fd(), read_timeout);
  const BridgeResponse response = request ? route_bridge_request(*request, state, app, throttle)
                                          : BridgeResponse{400, R"({"error":"request"})", std::nullopt};
  write_bridge_response(connection.fd(), response);
  close_gracefully(connection);
}

void serve_bridge_listener(const Socket& listener, const BridgeState& state, const BridgeApp& app,
                           const BridgeServerOptions& options, const std::atomic<bool>* stop) {
  KeyThrottle throttle;
  for (;;) {
    Socket connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (stop != nullptr && stop->load()) return;
    if (!connection.valid()) {
      // Dropped; a short pause keeps a persistent failure (no descriptors left) from spinning.
      if (errno != EINTR) std::this_thread::sleep_for(kAcceptErrorPause);
      continue;
    }
    handle_bridge_connection(std::move(connection), state, app, throttle, options.read_timeout);
  }
}

void run_bridge_server(BridgeState state, BridgeApp app, BridgeServerOptions options) {
  auto listener = bind_bridge_listener(options, app.data.sleep);
  if (!listener) {
    std::fprintf(stderr, "%s%s\n", kBridgeUnavailablePrefix, listener.error().c_str());
    return;
  }
  state.active->store(true);
  serve_bridge_listener(*listener, state, app, options);
}

std::expected<void, std::string> spawn_bridge_thread(const BridgeState& state, const BridgeApp& app,
                                                     BridgeServerOptions options) {
  state.active->store(false);
  try {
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
