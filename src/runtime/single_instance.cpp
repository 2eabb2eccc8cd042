// Single-instance guard over a lock file and a Unix socket in a private runtime folder.
// flock() decides who runs: the lock dies with its holder, so a crashed instance never
// blocks the next start. The holder rebinds the socket path and accepts hand-overs on its
// own thread; each hand-over is one JSON document {"args": [...], "cwd": "..."} answered
// with one byte once it was taken. Peers of another user are refused.
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/system.h"
#include "base/unique_fd.h"

namespace hollet::runtime {
namespace {

// Makes a program start either the owner of the instance or a messenger to the owner.
// acquire_instance tries the lock: the winner gets a guard with a listening socket, the loser
// sends its arguments and working directory and gets HandedOver. The owner then calls listen,
// which runs Impl::serve on a thread; connections made before that wait in the socket's backlog.
// Destroying the guard stops the thread first and removes the socket path last.
constexpr std::string_view kLockFile = "instance.lock";
constexpr std::string_view kSocketFile = "instance.sock";
// 1,048,576 bytes; a message of exactly this size is still accepted.
constexpr std::size_t kMaxHandOverBytes = 1 << 20;
// With a retry every 50 ms this allows roughly 100 connection attempts.
constexpr auto kConnectPatience = std::chrono::seconds(5);
constexpr auto kConnectRetry = std::chrono::milliseconds(50);
constexpr int kIoTimeoutSeconds = 2;

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  auto text = path.string();
  // The terminator needs room too: with the 108 bytes Linux gives sun_path, 107 characters fit and
  // 108 are refused.
  if (text.size() >= sizeof(address.sun_path)) return std::unexpected("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

void set_timeouts(int fd) {
  timeval timeout{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Reads until the peer closes its sending side. A timeout set by set_timeouts shows up as a failed
// recv and discards what had arrived.
std::optional<std::string> read_all(int fd, std::size_t limit) {
  std::string data;
  char buffer[4096];
  for (;;) {
    auto got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return data;
    data.append(buffer, static_cast<std::size_t>(got));
    if (data.size() > limit) return std::nullopt;
  }
}

std::optional<HandOver> read_hand_over(std::string_view text) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
  // none.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  HandOver hand_over;
  auto args = value.find("args");
  auto cwd = value.find("cwd");
  if (args == value.end() || !args->is_array() || cwd == value.end() || !cwd->is_string()) return std::nullopt;
  for (auto& arg : *args) {
    // One argument that is not a string rejects the whole message, so a partial argument list is
    // never passed on. An empty list is accepted.
    if (!arg.is_string()) return std::nullopt;
    hand_over.args.push_back(arg.get<std::string>());
  }
  hand_over.cwd = cwd->get<std::string>();
  return hand_over;
}

}  // namespace

struct InstanceGuard::Impl {
  base::UniqueFd lock;
  base::UniqueFd listener;
  std::filesystem::path socket_path;
  std::thread thread;

  void serve(const std::function<void(HandOver)>& on_hand_over) {
    for (;;) {
      base::UniqueFd peer(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.fd() < 0) {
        // These two concern a signal or a single lost connection. The shutdown in the destructor
        // makes accept4 fail with another error, which ends the loop.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      ucred credentials{};
      socklen_t length = sizeof credentials;
      if (::getsockopt(peer.fd(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
          credentials.uid != ::geteuid())
        continue;
      set_timeouts(peer.fd());
      auto text = read_all(peer.fd(), kMaxHandOverBytes);
      if (!text) continue;
      auto hand_over = read_hand_over(*text);
      if (!hand_over) continue;
      // Answered before the callback runs, so a slow callback does not keep the sender waiting.
      // Peers are served one at a time, and the callback runs on this thread.
      base::send_all(peer.fd(), "k");
      on_hand_over(std::move(*hand_over));
    }
  }
};

InstanceGuard::InstanceGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

InstanceGuard::~InstanceGuard() {
  // Wakes a blocked accept4; without it the join below could wait forever. The join also waits for
  // a running callback, so the callback must not destroy the guard. The path is unlinked while the
  // lock is still held, before a successor can bind its own socket there.
  if (impl_->listener.valid()) ::shutdown(impl_->listener.fd(), SHUT_RDWR);
  if (impl_->thread.joinable()) impl_->thread.join();
  ::unlink(impl_->socket_path.c_str());
}

void InstanceGuard::listen(std::function<void(HandOver)> on_hand_over) {
  if (impl_->thread.joinable()) return;
  // The raw pointer stays valid because the destructor joins the thread before impl_ is released.
  impl_->thread = std::thread([impl = impl_.get(), callback = std::move(on_hand_over)] { impl->serve(callback); });
}

std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string> acquire_instance(
    const std::filesystem::path& folder, const HandOver& mine) {
  auto lock_path = folder / std::string(kLockFile);
  auto socket_path = folder / std::string(kSocketFile);
  // Checked before the lock, so a path that is too long fails alike for owner and messenger and
  // leaves no file behind.
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());

  // The folder must already exist. O_CLOEXEC matters because a child program that inherited the
  // descriptor would keep the lock after this process ended.
  base::UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd() < 0) return std::unexpected(base::errno_text("could not open " + lock_path.string(), errno));

  // Only the lock holder may remove the old socket path, and it has to, since bind fails on an
  // existing one.
  if (::flock(lock.fd(), LOCK_EX | LOCK_NB) == 0) {
    ::unlink(socket_path.c_str());
    base::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) return std::unexpected(base::errno_text("could not create the instance socket", errno));
    if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
      return std::unexpected(base::errno_text("could not bind " + socket_path.string(), errno));
    ::chmod(socket_path.c_str(), 0600);
    if (::listen(listener.fd(), 8) != 0)
      return std::unexpected(base::errno_text("could not listen on the instance socket", errno));
    auto impl = std::make_unique<InstanceGuard::Impl>();
    impl->lock = std::move(lock);
    impl->listener = std::move(listener);
    impl->socket_path = socket_path;
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(std::move(impl)));
  }
  if (errno != EWOULDBLOCK) return std::unexpected(base::errno_text("could not lock " + lock_path.string(), errno));

  // Another instance holds the lock; it may still be binding its socket.
  nlohmann::json message{{"args", mine.args}, {"cwd", mine.cwd}};
  // Arguments and paths may not be valid UTF-8; the default handler would throw, this one
  // substitutes U+FFFD.
  auto text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    base::UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (peer.fd() < 0) break;
    if (::connect(peer.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      set_timeouts(peer.fd());
      // The owner reads to the end of input, so the sending side must be shut down; otherwise it
      // would time out and drop the message.
      if (base::send_all(peer.fd(), text)) {
        ::shutdown(peer.fd(), SHUT_WR);
        char ack = 0;
        (void)::recv(peer.fd(), &ack, 1, 0);
      }
      // One connection is the only try, even if sending failed, so the owner never receives the
      // same hand-over twice.
      break;
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
  // The running instance exists whether or not it took the message: this start ends.
  return HandedOver{};
}

}  // namespace hollet::runtime
