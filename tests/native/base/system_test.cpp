/*
 * Checks the base helpers against real system objects instead of mocks. The socket tests each
 * build a connected SocketPair, whose members own one end apiece; closing an end is how a test
 * makes the other see end of stream or a missing peer. The remaining tests compare error texts
 * with strerror and read a thread's name back from the system.
 */
#include "base/system.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace hollet::base {
namespace {

struct SocketPair {
  UniqueFd a, b;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    a = UniqueFd(fds[0]);
    b = UniqueFd(fds[1]);
  }
};

TEST(SendAll, DeliversMoreThanOneSocketBufferInOrder) {
  SocketPair pair;
  std::string data(4 << 20, '\0');
  // The pattern repeats only every 256 bytes, as 7 is odd, so most lost or shifted pieces show up
  // in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string received;
  // The reader must run alongside the sender: 4 MiB is meant to exceed the socket buffer, and a
  // blocking send would wait forever with nobody reading.
  std::thread reader([&] {
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(pair.b.fd(), chunk, sizeof chunk, 0)) > 0) received.append(chunk, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(send_all(pair.a.fd(), data));
  // Closing the sending end makes recv return 0, which ends the reader's loop; without it the join
  // would not return.
  pair.a.close();
  reader.join();
  EXPECT_EQ(received, data);
}

TEST(SendAll, FailsWithoutASignalWhenThePeerIsGone) {
  SocketPair pair;
  pair.b.close();
  EXPECT_FALSE(send_all(pair.a.fd(), "hello"));  // SIGPIPE would end the test binary
  // An empty text succeeds even with the peer gone, since there is nothing to send.
  EXPECT_TRUE(send_all(pair.a.fd(), ""));
}

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  SocketPair pair;
  const int raw = pair.a.fd();
  UniqueFd moved(std::move(pair.a));
  EXPECT_FALSE(pair.a.valid());
  EXPECT_EQ(moved.fd(), raw);
  EXPECT_EQ(moved.close(), 0);
  EXPECT_FALSE(moved.valid());
  EXPECT_EQ(moved.close(), 0);  // nothing left to close
  // The descriptor is really closed: the peer reads end of stream.
  char byte;
  EXPECT_EQ(::recv(pair.b.fd(), &byte, 1, 0), 0);
}

TEST(ErrnoText, IsTheSystemTextWithAnOptionalPrefix) {
  EXPECT_EQ(errno_text(ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(errno_text("could not open /x", EACCES), std::string("could not open /x: ") + std::strerror(EACCES));
}

TEST(ThreadName, KeepsTheFirstFifteenBytes) {
  std::string name;
  // A thread of its own keeps the test runner's thread from being renamed.
  std::thread([&] {
    set_thread_name("hollet-local-bridge");
    char buffer[32] = {};
    ASSERT_EQ(::pthread_getname_np(::pthread_self(), buffer, sizeof buffer), 0);
    name = buffer;
  }).join();
  // Linux holds 16 bytes for a name, the closing zero included, so the 19 characters lose their
  // last four, "idge".
  EXPECT_EQ(name, "hollet-local-br");
}

}  // namespace
}  // namespace hollet::base
