// The bridge over real loopback sockets: exact bytes on the wire, the reader's refusals, and the
// listener's binding rules.
#include "main/bridge/listener.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/time.h>

#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>

#include "bridge_test_support.h"

namespace hollet::bridge {
namespace {

using testing::BridgeFixture;
using testing::RunningBridge;

const std::string kCors =
    "Access-Control-Allow-Origin: http://localhost:3000\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-VELMORA-Hollet-Key\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Access-Control-Max-Age: 600\r\n"
    "Vary: Origin\r\n";

std::string fixed_headers(std::size_t length) {
  return "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n";
}

TEST(BridgeServer, AnswersWithExactBytes) {
  BridgeFixture fixture;
  RunningBridge server(fixture);
  EXPECT_EQ(server.exchange("OPTIONS /x HTTP/1.1\r\nOrigin: http://localhost:3000\r\n\r\n"),
            "HTTP/1.1 204 No Content\r\n" + fixed_headers(0) + kCors + "\r\n");
  EXPECT_EQ(server.exchange("GET /v1/status HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n"),
            "HTTP/1.1 403 Forbidden\r\n" + fixed_headers(18) + "\r\n{\"error\":\"origin\"}");
  EXPECT_EQ(server.exchange("POST /v1/pair HTTP/1.1\r\nOrigin: http://localhost:3000\r\n"
                            "X-VELMORA-Hollet-Key: 042137\r\nContent-Length: 3\r\n\r\nabc"),
            "HTTP/1.1 200 OK\r\n" + fixed_headers(15) + kCors + "\r\n{\"paired\":true}");
  // Reader failures come before the origin is looked at: no CORS block.
  EXPECT_EQ(server.exchange("GET /v1/status HTTP/1.1\r\nOrigin: http://localhost:3000\r\nContent-Length: x\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\n" + fixed_headers(19) + "\r\n{\"error\":\"request\"}");
}

TEST(BridgeServer, PostedCommandTravelsEndToEnd) {
  BridgeFixture fixture;
  RunningBridge server(fixture);
  const std::string body = testing::message("wire-1").dump();
  const std::string request =
      "POST /v1/commands HTTP/1.1\r\nOrigin: https://www.norvessa.example\r\n"
      "X-VELMORA-Hollet-Key: 042137\r\nContent-Type: text/plain\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body + "TRAILING GARBAGE";
  const std::string answer = server.exchange(request);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 202 Accepted\r\n")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"accepted\":true,\"messageId\":\"wire-1\",\"protocolVersion\":1}")) << answer;
  EXPECT_NE(answer.find("Access-Control-Allow-Origin: https://www.norvessa.example\r\n"), std::string::npos);
  EXPECT_EQ(fixture.events.load(), 1);
}

TEST(BridgeServer, ReaderRefusalsOverTheWire) {
  BridgeFixture fixture;
  RunningBridge server(fixture, std::chrono::milliseconds(200));
  const std::string bad = "HTTP/1.1 400 Bad Request\r\n" + fixed_headers(19) + "\r\n{\"error\":\"request\"}";
  const std::string origin = "Origin: http://localhost:3000\r\n";
  EXPECT_EQ(server.exchange(std::string(70000, 'a')), bad);                     // no head end
  EXPECT_EQ(server.exchange("GET /\xC3 HTTP/1.1\r\n" + origin + "\r\n"), bad);  // head not UTF-8
  EXPECT_EQ(server.exchange("POST / HTTP/1.1\r\nContent-Length: 600000\r\n" + origin + "\r\n"), bad);
  // Declares more body than it sends and keeps the connection open: refused at the read time-out.
  EXPECT_EQ(server.exchange("POST /v1/pair HTTP/1.1\r\n" + origin + "Content-Length: 10\r\n\r\nabc"), bad);
  // An early end of stream.
  const int fd = testing::connect_loopback(server.port());
  testing::send_all(fd, "GET /v1/status HTTP/1.1\r\n");
  ::shutdown(fd, SHUT_WR);
  EXPECT_EQ(testing::read_until_eof(fd), bad);
  ::close(fd);
  // The server is still serving afterwards.
  EXPECT_TRUE(server.exchange("OPTIONS / HTTP/1.1\r\n" + origin + "\r\n").starts_with("HTTP/1.1 204 "));
}

TEST(BridgeServer, StalledBodyIsRefusedAtTheProductionReadTimeout) {
  BridgeFixture fixture;
  RunningBridge server(fixture, kReadTimeout);
  EXPECT_EQ(server.exchange("POST /v1/pair HTTP/1.1\r\nOrigin: http://localhost:3000\r\nContent-Length: 10\r\n\r\nabc"),
            "HTTP/1.1 400 Bad Request\r\n" + fixed_headers(19) + "\r\n{\"error\":\"request\"}");
}

TEST(BridgeServer, ClientThatKeepsTheConnectionOpenGetsItsAnswer) {
  BridgeFixture fixture;
  RunningBridge server(fixture, std::chrono::seconds(30));
  const int fd = testing::connect_loopback(server.port());
  testing::send_all(fd, "GET /v1/status HTTP/1.1\r\nOrigin: http://localhost:3000\r\n\r\n");
  // No shutdown from the client: the answer and the close arrive without waiting for a time-out.
  const std::string answer = testing::read_until_eof(fd);
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

// Descriptors open in this process, the bridge thread's included.
std::ptrdiff_t open_descriptors() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

TEST(BridgeServer, OnlyAClientWithBytesPastItsRequestIsLingeredFor) {
  BridgeFixture fixture;
  bridge::BridgeServerOptions options;
  options.linger_time = std::chrono::seconds(30);  // a lingering connection stays in view
  RunningBridge server(fixture, std::chrono::seconds(30), options);
  const std::string status = "GET /v1/status HTTP/1.1\r\nOrigin: http://localhost:3000\r\n\r\n";
  ASSERT_TRUE(server.exchange(status).starts_with("HTTP/1.1 200 OK\r\n"));  // whatever a first request opens
  const auto before = open_descriptors();

  // One whole request and nothing more: answered and closed at once, the client's socket still open.
  const int clean = testing::connect_loopback(server.port());
  testing::send_all(clean, status);
  EXPECT_TRUE(testing::read_until_eof(clean).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(open_descriptors(), before + 1) << "the server closed its side whole";

  // Bytes past the request: the server keeps its side until the hang-up, so the close is no reset.
  const int extra = testing::connect_loopback(server.port());
  testing::send_all(extra, status + "EXTRA");
  EXPECT_TRUE(testing::read_until_eof(extra).starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(open_descriptors(), before + 3) << "the server lingers for this client";
  ::close(clean);
  ::close(extra);
}

TEST(BridgeServer, UnreadBytesFromTheClientDoNotResetTheConnection) {
  BridgeFixture fixture;
  RunningBridge server(fixture);
  // Far more bytes than the request declares: the server reads what it needs, answers and ends
  // the connection with an orderly close, not a reset that could destroy the answer in transit.
  const int fd = testing::connect_loopback(server.port());
  testing::send_all(fd,
                    "POST /v1/pair HTTP/1.1\r\nOrigin: http://localhost:3000\r\nX-VELMORA-Hollet-Key: 042137\r\n"
                    "Content-Length: 0\r\n\r\n" +
                        std::string(200000, 'z'));
  std::string answer;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  const int err = errno;
  ::close(fd);
  EXPECT_EQ(n, 0) << std::strerror(err);
  EXPECT_TRUE(answer.ends_with("{\"paired\":true}")) << answer.substr(0, 80);
}

// A client socket whose reads give up after a bound, so a server that stalls fails the test
// instead of hanging it.
int bounded_client(std::uint16_t port) {
  const int fd = testing::connect_loopback(port);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

TEST(BridgeServer, NoConnectionHoldsUpAnother) {
  BridgeFixture fixture;
  // Read time-outs far past the client's bound: only serving connections side by side passes.
  RunningBridge server(fixture, std::chrono::seconds(60));
  const std::string status = "GET /v1/status HTTP/1.1\r\nOrigin: http://localhost:3000\r\n\r\n";
  const int idle = bounded_client(server.port());
  const int slow = bounded_client(server.port());
  testing::send_all(slow, "GET /v1/status HTTP/1.1\r\nOri");
  const int lingering = bounded_client(server.port());
  testing::send_all(lingering, status);
  char first[16];
  ASSERT_GT(::recv(lingering, first, sizeof first, 0), 0);  // answered, and kept open by the client

  const int fd = bounded_client(server.port());
  testing::send_all(fd, status);
  const std::string answer = testing::read_until_eof(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  // The slow head still completes and is answered.
  testing::send_all(slow, "gin: http://localhost:3000\r\n\r\n");
  EXPECT_TRUE(testing::read_until_eof(slow).starts_with("HTTP/1.1 200 OK\r\n"));
  for (int open : {idle, slow, lingering, fd}) ::close(open);
}

// A command whose queue-file write keeps retrying (a failing disk) holds up no other request: a
// keyed status is answered meanwhile, and the command's own 202 comes once its write went through.
TEST(BridgeServer, AStatusIsAnsweredWhileACommandsWriteRetries) {
  BridgeFixture fixture;
  const auto blocker = fixture.file("bridge-pending-commands.json");
  std::filesystem::create_directory(blocker);  // the file's rename fails until it goes
  std::mutex mutex;
  std::condition_variable changed;
  bool retrying = false;
  bool repaired = false;
  fixture.app.data.sleep = [&](std::chrono::milliseconds) {
    std::unique_lock<std::mutex> held(mutex);
    if (retrying) return;
    retrying = true;
    changed.notify_all();
    // The bound only keeps a server that waits for this write from hanging the test.
    changed.wait_for(held, std::chrono::seconds(20), [&] { return repaired; });
  };
  RunningBridge server(fixture);
  const std::string body = testing::message("slow-disk").dump();
  std::atomic<bool> command_answered{false};
  std::string command_answer;
  std::thread poster([&] {
    command_answer = server.exchange(
        "POST /v1/commands HTTP/1.1\r\nOrigin: http://localhost:3000\r\nX-VELMORA-Hollet-Key: 042137\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    command_answered.store(true);
  });
  {
    std::unique_lock<std::mutex> held(mutex);
    changed.wait(held, [&] { return retrying; });
  }
  const std::string status = server.exchange(
      "GET /v1/status HTTP/1.1\r\nOrigin: http://localhost:3000\r\nX-VELMORA-Hollet-Key: 042137\r\n\r\n");
  EXPECT_FALSE(command_answered.load()) << "the status waited for the command's write";
  EXPECT_TRUE(status.starts_with("HTTP/1.1 200 OK\r\n")) << status;
  EXPECT_NE(status.find("\"paired\":true"), std::string::npos) << status;

  std::filesystem::remove(blocker);
  {
    std::lock_guard<std::mutex> held(mutex);
    repaired = true;
  }
  changed.notify_all();
  poster.join();
  EXPECT_TRUE(command_answer.starts_with("HTTP/1.1 202 Accepted\r\n")) << command_answer;
  EXPECT_EQ(testing::read_file(blocker), "[" + body + "]");
  EXPECT_EQ(fixture.events.load(), 1);
}

TEST(BridgeServer, ATrickleIsCutOffAtTheRequestLimit) {
  BridgeFixture fixture;
  bridge::BridgeServerOptions options;
  options.request_timeout = std::chrono::milliseconds(600);
  RunningBridge server(fixture, std::chrono::milliseconds(400), options);
  const int fd = bounded_client(server.port());
  // One byte every 100 ms never waits a whole read time-out, yet the request as a whole is refused.
  std::string answer;
  const std::string head = "GET /v1/status HTTP/1.1\r\nOrigin: http://localhost:3000\r\nX-Pad: ";
  testing::send_all(fd, head);
  for (int i = 0; i < 40 && answer.empty(); ++i) {
    if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1) break;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) answer = testing::read_until_eof(fd);
  }
  ::close(fd);
  EXPECT_EQ(answer, "HTTP/1.1 400 Bad Request\r\n" + fixed_headers(19) + "\r\n{\"error\":\"request\"}");
}

TEST(BridgeServer, AtTheConnectionCapTheOldestStalledReadMakesRoom) {
  BridgeFixture fixture;
  bridge::BridgeServerOptions options;
  options.max_connections = 2;
  RunningBridge server(fixture, std::chrono::seconds(60), options);
  const int oldest = bounded_client(server.port());
  testing::send_all(oldest, "GET /v1/sta");
  const int second = bounded_client(server.port());
  testing::send_all(second, "GET /v1/sta");
  // Once the server has taken both, a third connection pushes the oldest out.
  const std::string status = "GET /v1/status HTTP/1.1\r\nOrigin: http://localhost:3000\r\n\r\n";
  EXPECT_TRUE(server.exchange(status).starts_with("HTTP/1.1 200 OK\r\n"));
  char byte;
  EXPECT_EQ(::recv(oldest, &byte, 1, 0), 0) << "the oldest stalled read was closed";
  testing::send_all(second, "tus HTTP/1.1\r\nOrigin: http://localhost:3000\r\n\r\n");
  EXPECT_TRUE(testing::read_until_eof(second).starts_with("HTTP/1.1 200 OK\r\n"));
  ::close(oldest);
  ::close(second);
}

TEST(BridgeListener, BusyPortIsRetriedOnlyForAddressInUse) {
  BridgeFixture fixture;
  RunningBridge server(fixture);
  BridgeServerOptions options;
  options.port = server.port();
  options.bind_attempts = 3;
  std::vector<std::chrono::milliseconds> pauses;
  auto busy = bind_bridge_listener(options, [&](std::chrono::milliseconds p) { pauses.push_back(p); });
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), std::strerror(EADDRINUSE));
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500)));

  pauses.clear();
  options.bind_attempts = 0;  // treated as one attempt
  EXPECT_FALSE(bind_bridge_listener(options, [&](std::chrono::milliseconds p) { pauses.push_back(p); }));
  EXPECT_TRUE(pauses.empty());

  options.port = 0;
  options.host = "10.255.255.1";  // not a local address: any failure but "in use" ends at once
  options.bind_attempts = 24;
  EXPECT_FALSE(bind_bridge_listener(options, [&](std::chrono::milliseconds p) { pauses.push_back(p); }));
  EXPECT_TRUE(pauses.empty());
}

TEST(BridgeListener, SpawnedThreadMarksActiveOrReportsBindFailure) {
  BridgeFixture fixture;
  BridgeServerOptions options;
  options.port = 0;
  ASSERT_TRUE(spawn_bridge_thread(fixture.state, fixture.app, options));
  for (int i = 0; i < 500 && !fixture.state.active->load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(fixture.state.active->load());
  // The name is cut to the system's 15 characters.
  bool named = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    named = named || testing::read_file(task.path() / "comm") == "hollet-local-br\n";
  }
  EXPECT_TRUE(named);

  // A port held by a live listener: the thread stays inactive and writes one line.
  BridgeFixture holder_fixture;
  RunningBridge holder(holder_fixture);
  BridgeFixture second;
  options.port = holder.port();
  options.bind_attempts = 1;
  ::testing::internal::CaptureStderr();
  run_bridge_server(second.state, second.app, options);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("Local hollet bridge is unavailable: ") + std::strerror(EADDRINUSE) + "\n");
  EXPECT_FALSE(second.state.active->load());
}

}  // namespace
}  // namespace hollet::bridge
