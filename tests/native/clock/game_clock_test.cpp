// The clock request against a local HTTPS server whose certificate only this test trusts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../support/temp_dir.h"
#include "main/clock/game_clock.h"

namespace hollet::clock {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1, made once for the test run.
class TestCertificate {
 public:
  // Runs the openssl tool through the shell and keeps just its success, which the tests assert
  // before they start a server. The address is also given as a subject alternative name, because a
  // client checks an IP address against that entry. The quotes keep a path with spaces in one
  // piece.
  TestCertificate() {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key().string() + "' -out '" + cert().string() + "' 2>/dev/null";
    ok_ = std::system(command.c_str()) == 0;
  }
  bool ok() const { return ok_; }
  std::filesystem::path key() const { return dir_.path() / "key.pem"; }
  std::filesystem::path cert() const { return dir_.path() / "cert.pem"; }

 private:
  testing::TempDir dir_;
  bool ok_ = false;
};

// Built on the first call and then shared, so the key is generated once however many servers are
// started.
const TestCertificate& certificate() {
  static const TestCertificate made;
  return made;
}

// Serves one fixed response head to every connection; with `silent` it accepts connections
// and never answers them, not even the TLS handshake.
class HttpsServer {
 public:
  // Binds port 0, which lets the system choose a free port, and reads the chosen one back for
  // url(). Listening starts before the constructor returns, so a client may connect at once, even
  // if the thread has not reached accept yet.
  HttpsServer(std::string head, bool silent = false) : head_(std::move(head)), silent_(silent) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, certificate().cert().c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, certificate().key().c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, since serve() uses the context and the listener set up above.
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpsServer() {
    // The flag is set before the listener is shut down, and the shutdown wakes a thread blocked in
    // accept. The context is freed only after the join, because serve() may still be using it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/ko-kr/"; }
  std::string last_request() const { return request_; }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      // A failed accept is the normal way out: it is what the destructor's shutdown causes.
      if (client < 0) return;
      // Keeping the connection open is the point. Closing it would give the client a connection
      // error at once instead of making it wait for its timeout.
      if (silent_) {
        held_.push_back(client);
        continue;
      }
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      if (SSL_accept(ssl) == 1) {
        char buffer[4096];
        std::string request;
        // One read may return just part of the request, so bytes are gathered until the blank line
        // that ends the head. A HEAD request has no body to read after it.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        // Stored before the answer is sent, so a test that already holds its sample finds the
        // request it caused.
        request_ = request;
        SSL_write(ssl, head_.data(), static_cast<int>(head_.size()));
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(client);
    }
    for (const int client : held_) ::close(client);
  }

  std::string head_;
  bool silent_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::string request_;
  std::vector<int> held_;
};

// Names the test's own certificate as the one to trust, which is what lets the self-signed server
// pass verification.
ClockRequestOptions trusting_test_certificate(std::chrono::milliseconds timeout = 5s) {
  return {timeout, certificate().cert().string()};
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

TEST(GameClock, AnyStatusWithADateGivesASampleFromAHeadRequest) {
  ASSERT_TRUE(certificate().ok());
  for (const char* status : {"200 OK", "404 Not Found", "500 Internal Server Error"}) {
    // The date uses the form without a zone and a lower-case header name, so this also covers that
    // header and date parsing work together on a real response.
    HttpsServer server(std::string("HTTP/1.1 ") + status +
                       "\r\ndate: Sun Nov  6 08:49:37 1994\r\nContent-Length: 0\r\n\r\n");
    const std::uint64_t before = now_ms();
    const auto sample = sample_game_clock(server.url(), trusting_test_certificate());
    ASSERT_TRUE(sample.has_value()) << status << ": " << sample.error();
    EXPECT_EQ(sample->server_epoch_ms, 784'111'777'000u);
    // The receive time must fall between a reading taken before the request and one taken after
    // it, which avoids guessing how long the request takes.
    EXPECT_GE(sample->received_epoch_ms, before);
    EXPECT_LE(sample->received_epoch_ms, now_ms());
    EXPECT_TRUE(server.last_request().starts_with("HEAD /ko-kr/ HTTP/1.1\r\n")) << server.last_request();
    // Compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(serialize_clock_sample(*sample).dump(),
              R"({"serverEpochMs":784111777000,"receivedEpochMs":)" + std::to_string(sample->received_epoch_ms) + "}");
  }
}

TEST(GameClock, FailuresCarryTheirSentence) {
  ASSERT_TRUE(certificate().ok());
  HttpsServer no_date("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(sample_game_clock(no_date.url(), trusting_test_certificate()).error(), kMissingDateError);

  HttpsServer bad_date("HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 CET\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(sample_game_clock(bad_date.url(), trusting_test_certificate()).error(),
            "The clock header is not a valid HTTP date.");

  // One second before the epoch is a well-formed date, so it must give its own error and not the
  // one for an invalid date.
  HttpsServer old_date("HTTP/1.1 200 OK\r\nDate: Wed, 31 Dec 1969 23:59:59 GMT\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(sample_game_clock(old_date.url(), trusting_test_certificate()).error(), kBeforeEpochError);

  // Without the test's certificate the system's store does not trust the server.
  HttpsServer untrusted("HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
  // The wording depends on the TLS library, so the test asks just for a failure with some text.
  const auto refused = sample_game_clock(untrusted.url(), {5s, std::nullopt});
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());

  EXPECT_FALSE(sample_game_clock("http://127.0.0.1:1/", trusting_test_certificate()).has_value());
}

TEST(GameClock, AServerThatNeverAnswersEndsAtTheTimeout) {
  ASSERT_TRUE(certificate().ok());
  HttpsServer silent("", true);
  // A short limit keeps the test quick; the server completes the TCP connection but never the
  // handshake, so the limit has to cover that stage too.
  const auto sample = sample_game_clock(silent.url(), trusting_test_certificate(300ms));
  ASSERT_FALSE(sample.has_value());
  EXPECT_NE(sample.error().find("timed out"), std::string::npos) << sample.error();
  EXPECT_EQ(ClockRequestOptions{}.timeout, 10s);
}

}  // namespace
}  // namespace hollet::clock
