// The bridge thread's event loop. Every connection is read as its bytes arrive (non-blocking
// sockets, epoll), so a client that is slow, silent or lingering never delays another; the routes
// still run one request at a time on this thread, so what they and their locks promise holds.
// The one exception is a command post's intake: writing the queue file may retry for seconds on a
// failing disk, so it runs on a thread of its own, one intake at a time in arrival order, while
// its connection waits and every other request is still answered here.
//
// Per connection: each read may wait at most the read timeout (2 s) for its next bytes, and the
// whole request at most kRequestTimeout. After the response the connection closes at once when
// the client sent exactly one whole request and nothing waits unread. Otherwise the writing side
// is shut down and the connection lingers up to kLingerTime for the client's hang-up, reading and
// dropping what it still sends, so closing with unread input never turns into a reset that
// destroys the response.
// At kMaxConnections open, the oldest connection still being read makes room for the new one.
#include "main/bridge/connection_loop.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "main/bridge/response_writer.h"
#include "main/bridge/routes.h"

namespace hollet::bridge {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxEvents = 64;
// Accepting stops after this many per wake-up: under a steady stream of new connections the
// accept loop would otherwise never end, and connections already open would wait for it.
constexpr int kMaxAcceptsPerWake = 8;
constexpr std::chrono::milliseconds kAcceptErrorPause{10};
constexpr std::chrono::milliseconds kStopPollInterval{200};
constexpr std::size_t kMaxLingerBytes = 1 << 20;

enum class Phase { Reading, Routing, Writing, Lingering };

struct Connection {
  Socket socket;
  Phase phase = Phase::Reading;
  Clock::time_point started;
  Clock::time_point deadline;  // of the current read, write or linger
  std::string received;
  std::string reply;
  std::size_t sent = 0;
  std::size_t lingered = 0;
  std::uint32_t events = 0;   // what epoll waits for on it; 0 while not registered
  bool may_send_more = true;  // false once exactly one whole request was read
};

using Connections = std::list<Connection>;

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Runs command intakes in arrival order on its own thread (started with the first one) and hands
// each response back to the loop, whose epoll hears of it through an eventfd.
class IntakeWorker {
 public:
  using Done = std::pair<Connection*, BridgeResponse>;

  IntakeWorker(const BridgeState& state, const BridgeApp& app)
      : state_(state), app_(app), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  IntakeWorker(const IntakeWorker&) = delete;
  IntakeWorker& operator=(const IntakeWorker&) = delete;
  ~IntakeWorker() {
    {
      std::lock_guard<std::mutex> held(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  int wake_fd() const { return wake_.fd(); }

  void submit(Connection* connection, CommandIntake intake) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      jobs_.emplace_back(connection, std::move(intake));
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    ready_.notify_one();
  }

  std::vector<Done> take_done() {
    std::uint64_t count = 0;
    (void)::read(wake_.fd(), &count, sizeof count);
    std::lock_guard<std::mutex> held(mutex_);
    return std::exchange(done_, {});
  }

 private:
  void work() {
    std::unique_lock<std::mutex> held(mutex_);
    for (;;) {
      ready_.wait(held, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      auto [connection, intake] = std::move(jobs_.front());
      jobs_.pop_front();
      held.unlock();
      BridgeResponse response = run_command_intake(intake, state_, app_);
      held.lock();
      done_.emplace_back(connection, std::move(response));
      const std::uint64_t one = 1;
      (void)::write(wake_.fd(), &one, sizeof one);
    }
  }

  const BridgeState& state_;
  const BridgeApp& app_;
  Socket wake_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<Connection*, CommandIntake>> jobs_;
  std::vector<Done> done_;
  bool stopping_ = false;
  std::thread thread_;
};

class ConnectionLoop {
 public:
  ConnectionLoop(const Socket& listener, const BridgeState& state, const BridgeApp& app,
                 const BridgeServerOptions& limits, const std::atomic<bool>* stop)
      : listener_(listener),
        state_(state),
        app_(app),
        limits_(limits),
        stop_(stop),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        intake_(state, app) {}

  void run() {
    if (epoll_.fd() < 0 || intake_.wake_fd() < 0) return;
    set_nonblocking(listener_.fd());
    epoll_event listening{};
    listening.events = EPOLLIN;  // data.ptr stays null: the listener is no connection
    (void)::epoll_ctl(epoll_.fd(), EPOLL_CTL_ADD, listener_.fd(), &listening);
    epoll_event intake_done{};
    intake_done.events = EPOLLIN;
    intake_done.data.ptr = &intake_;
    (void)::epoll_ctl(epoll_.fd(), EPOLL_CTL_ADD, intake_.wake_fd(), &intake_done);
    epoll_event events[kMaxEvents];
    while (!stopped()) {
      const int ready = ::epoll_wait(epoll_.fd(), events, kMaxEvents, wait_ms());
      if (stopped()) return;
      for (int i = 0; i < ready; ++i) {
        auto* connection = static_cast<Connection*>(events[i].data.ptr);
        if (connection == nullptr) {
          accept_some();
        } else if (events[i].data.ptr == &intake_) {
          for (auto& [waiting, response] : intake_.take_done()) send_response(*waiting, response);
        } else if (connection->socket.valid()) {  // not closed earlier in this batch
          on_ready(*connection, events[i].events);
        }
      }
      expire(Clock::now());
      sweep();
    }
  }

 private:
  bool stopped() const { return stop_ != nullptr && stop_->load(); }

  static void set_nonblocking(int fd) { (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

  // Registers the connection with epoll on its first wait, and changes what it waits for later.
  void wait_for(Connection& connection, std::uint32_t events) {
    if (connection.events == events) return;
    epoll_event event{};
    event.events = events;
    event.data.ptr = &connection;
    const int operation = connection.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    (void)::epoll_ctl(epoll_.fd(), operation, connection.socket.fd(), &event);
    connection.events = events;
  }

  int wait_ms() const {
    auto wait = stop_ != nullptr ? kStopPollInterval : std::chrono::milliseconds(-1);
    const auto now = Clock::now();
    for (const Connection& connection : connections_) {
      if (connection.phase == Phase::Routing) continue;  // no deadline while its intake runs
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
      const auto bounded = std::max(left, std::chrono::milliseconds(0));
      if (wait.count() < 0 || bounded < wait) wait = bounded;
    }
    return static_cast<int>(wait.count());
  }

  void accept_some() {
    for (int accepted = 0; accepted < kMaxAcceptsPerWake; ++accepted) {
      const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors or similar: a short pause keeps it from spinning.
        if (!would_block(errno)) std::this_thread::sleep_for(kAcceptErrorPause);
        return;
      }
      if (open_ >= limits_.max_connections) make_room();
      ++open_;
      const auto now = Clock::now();
      Connection& connection = connections_.emplace_back();
      connection.socket = Socket(fd);
      connection.started = now;
      connection.deadline = now + limits_.read_timeout;
      // The request is usually there already: serve it before epoll ever hears of the socket.
      read_more(connection);
    }
  }

  // Full: the oldest connection still being read (the likeliest to be stalled) is dropped.
  void make_room() {
    Connection* oldest = nullptr;
    for (Connection& connection : connections_) {
      if (!connection.socket.valid()) continue;
      if (connection.phase == Phase::Lingering) {
        finish(connection);
        return;
      }
      if (connection.phase == Phase::Reading && (oldest == nullptr || connection.started < oldest->started)) {
        oldest = &connection;
      }
    }
    if (oldest != nullptr) finish(*oldest);
  }

  void on_ready(Connection& connection, std::uint32_t events) {
    switch (connection.phase) {
      case Phase::Reading:
        return read_more(connection);
      case Phase::Routing:
        return;
      case Phase::Writing:
        return write_more(connection);
      case Phase::Lingering:
        return linger(connection, events);
    }
  }

  void read_more(Connection& connection) {
    char chunk[kReadChunkBytes];
    for (;;) {
      const ssize_t n = ::recv(connection.socket.fd(), chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && would_block(errno)) break;
      if (n <= 0) return respond(connection, std::nullopt);  // hung up or failed before a whole request
      connection.received.append(chunk, static_cast<std::size_t>(n));
      const Frame frame = frame_bridge_request(connection.received);
      if (frame.state == FrameState::Bad) return respond(connection, std::nullopt);
      if (frame.state == FrameState::Complete) {
        connection.may_send_more = connection.received.size() > frame.length;
        return respond(connection, split_bridge_request(std::string_view(connection.received).substr(0, frame.length)));
      }
    }
    // Each read waits at most the read timeout, the whole request at most the request timeout.
    connection.deadline = std::min(Clock::now() + limits_.read_timeout, connection.started + limits_.request_timeout);
    wait_for(connection, EPOLLIN | EPOLLRDHUP);
  }

  void respond(Connection& connection, const std::optional<BridgeRequest>& request) {
    if (!request) return send_response(connection, BridgeResponse{400, R"({"error":"request"})", std::nullopt});
    auto routed = route_bridge_request_deferring(*request, state_, app_, throttle_);
    if (auto* response = std::get_if<BridgeResponse>(&routed)) return send_response(connection, *response);
    // The client's further bytes or hang-up are looked at once the answer is ready.
    if (connection.events != 0) (void)::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, connection.socket.fd(), nullptr);
    connection.events = 0;
    connection.phase = Phase::Routing;
    connection.received.clear();
    connection.received.shrink_to_fit();
    intake_.submit(&connection, std::get<CommandIntake>(std::move(routed)));
  }

  void send_response(Connection& connection, const BridgeResponse& response) {
    connection.reply = format_bridge_response(response);
    connection.received.clear();
    connection.received.shrink_to_fit();
    connection.phase = Phase::Writing;
    connection.deadline = Clock::now() + limits_.read_timeout;
    write_more(connection);
    if (connection.socket.valid() && connection.phase == Phase::Writing) wait_for(connection, EPOLLOUT);
  }

  void write_more(Connection& connection) {
    while (connection.sent < connection.reply.size()) {
      const ssize_t n = ::send(connection.socket.fd(), connection.reply.data() + connection.sent,
                               connection.reply.size() - connection.sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && would_block(errno)) return;
      if (n < 0) return finish(connection);  // the client is gone; nothing more to tell it
      connection.sent += static_cast<std::size_t>(n);
    }
    if (!connection.may_send_more && nothing_unread(connection)) return finish(connection);
    ::shutdown(connection.socket.fd(), SHUT_WR);
    connection.phase = Phase::Lingering;
    connection.deadline = Clock::now() + limits_.linger_time;
    wait_for(connection, EPOLLIN | EPOLLRDHUP);
    linger(connection, EPOLLIN);
  }

  // With no byte waiting unread, a close sends a plain FIN and the response arrives whole.
  static bool nothing_unread(const Connection& connection) {
    char byte;
    const ssize_t n = ::recv(connection.socket.fd(), &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && would_block(errno));
  }

  // Reads and drops what the client still sends until it hangs up.
  void linger(Connection& connection, std::uint32_t) {
    char sink[4096];
    for (;;) {
      const ssize_t n = ::recv(connection.socket.fd(), sink, sizeof sink, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && would_block(errno)) return;
      if (n <= 0) return finish(connection);
      connection.lingered += static_cast<std::size_t>(n);
      if (connection.lingered > kMaxLingerBytes) return finish(connection);
    }
  }

  void finish(Connection& connection) {
    if (connection.events != 0) (void)::epoll_ctl(epoll_.fd(), EPOLL_CTL_DEL, connection.socket.fd(), nullptr);
    connection.socket = Socket();
    --open_;
  }

  void expire(Clock::time_point now) {
    for (Connection& connection : connections_) {
      if (!connection.socket.valid() || connection.phase == Phase::Routing || connection.deadline > now) continue;
      if (connection.phase == Phase::Reading) {
        respond(connection, std::nullopt);
      } else {
        finish(connection);
      }
    }
  }

  void sweep() {
    connections_.remove_if([](const Connection& connection) { return !connection.socket.valid(); });
  }

  const Socket& listener_;
  const BridgeState& state_;
  const BridgeApp& app_;
  BridgeServerOptions limits_;
  const std::atomic<bool>* stop_;
  Socket epoll_;
  KeyThrottle throttle_;
  Connections connections_;
  std::size_t open_ = 0;
  IntakeWorker intake_;  // declared last: stopped before the connections it points at go
};

}  // namespace

void run_connection_loop(const Socket& listener, const BridgeState& state, const BridgeApp& app,
                         const BridgeServerOptions& limits, const std::atomic<bool>* stop) {
  ConnectionLoop(listener, state, app, limits, stop).run();
}

}  // namespace hollet::bridge
