// Shared pieces of the bridge tests: a bridge with its data directory in a temp folder, messages
// that pass validation, and a raw loopback client for the server tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/temp_dir.h"
#include "main/bridge/bridge_app.h"
#include "main/bridge/bridge_state.h"
#include "main/bridge/listener.h"

namespace hollet::testing {

inline constexpr const char* kOrigin = "https://norvessa.example";
inline constexpr const char* kToken = "042137";

// Member order matters: app's initialiser reads temp and its callback counts into events, so both
// come before it. The callback holds this, so the object must stay where it was built. Pauses
// between retries do nothing unless a test replaces app.data.sleep.
struct BridgeFixture {
  TempDir temp;
  std::atomic<int> events{0};
  bridge::BridgeState state = bridge::make_bridge_state(kToken);
  bridge::BridgeApp app{
      .data = {.dir = files::fixed_app_data_dir(temp.path()), .sleep = [](std::chrono::milliseconds) {}},
      .website_origin = kOrigin,
      .emit_command_ready = [this] { events.fetch_add(1); },
  };

  std::filesystem::path file(const char* name) const { return temp.path() / name; }
};

// Two calls with the same arguments give equal messages, since sentAt is fixed; tests compare
// restored or drained items on that basis.
inline nlohmann::json message(const std::string& id, nlohmann::json command = {{"type", "clear-map-routes"}}) {
  return {{"protocolVersion", 1},
          {"messageId", id},
          {"sentAt", 1700000000000ULL},
          {"source", "norvessa-web"},
          {"command", std::move(command)}};
}

// Connects to 127.0.0.1:port; -1 on failure.
inline int connect_loopback(std::uint16_t port) {
  // A failed socket() gives -1 and connect() fails on that too, so the one check below covers
  // both.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test program; the rest is then dropped
// silently.
inline void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Returns once the peer closes or recv() fails, with whatever had arrived by then.
inline std::string read_until_eof(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// The server on an ephemeral loopback port, on its own thread, stopped at the end.
class RunningBridge {
 public:
  explicit RunningBridge(BridgeFixture& fixture,
                         std::chrono::milliseconds read_timeout = std::chrono::milliseconds(300),
                         bridge::BridgeServerOptions options = {})
      : fixture_(fixture), options_(std::move(options)) {
    // Port 0 lets the kernel pick a free port, so the real number is read back from the bound
    // socket. This and read_timeout override what the caller put in options.
    options_.port = 0;
    options_.read_timeout = read_timeout;
    auto bound = bridge::bind_bridge_listener(options_, fixture.app.data.sleep);
    EXPECT_TRUE(bound) << bound.error();
    listener_ = std::move(*bound);
    port_ = bridge::bound_port(listener_);
    fixture.state.active->store(true);
    // Started last, since the thread uses the listener, the options and the stop flag.
    thread_ = std::thread(
        [this] { bridge::serve_bridge_listener(listener_, fixture_.state, fixture_.app, options_, &stop_); });
  }
  // The flag is set before the shutdown, so a server woken by it already finds the flag set. The
  // join keeps the members, and the fixture behind the reference, in use no longer than they live.
  ~RunningBridge() {
    stop_.store(true);
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

  // One whole exchange: send the bytes, then read the answer until the server closes.
  std::string exchange(const std::string& request) const {
    const int fd = connect_loopback(port_);
    send_all(fd, request);
    std::string answer = read_until_eof(fd);
    ::close(fd);
    return answer;
  }

 private:
  BridgeFixture& fixture_;
  bridge::BridgeServerOptions options_;
  bridge::Socket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hollet::testing
