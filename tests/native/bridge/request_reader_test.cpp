/*
 * Checks the framing, splitting and socket reading of bridge requests. Framing looks at a growing
 * byte buffer and answers NeedMore, Bad or Complete with a total length; splitting turns a
 * complete request into method, path, headers and body. The last test runs the reader over a
 * connected socket pair, where a cut or stalled request has to yield no request at all.
 */
#include "main/bridge/request_reader.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace hollet::bridge {
namespace {

// Each extra header must bring its own CRLF. The final CRLF here then forms the blank line that
// ends the head, also when no extra header is given.
std::string head_with(const std::string& extra_headers) {
  return "POST /v1/commands HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n";
}

TEST(FrameBridgeRequest, ContentLengthRules) {
  struct Case {
    std::string headers;
    std::string body;
    FrameState state;
  };
  // The first Content-Length decides, so a junk second one does no harm. One leading plus and
  // surrounding blanks are accepted. Without the header the body is empty, and Transfer-Encoding
  // does not change that: the request is complete at the end of its head.
  const Case cases[] = {
      {"Content-Length: 12\r\n", "123456789012", FrameState::Complete},
      {"Content-Length: +12\r\n", "123456789012", FrameState::Complete},
      {"Content-Length:    12  \r\n", "123456789012", FrameState::Complete},
      {"cOnTeNt-LeNgTh: 12\r\n", "123456789012", FrameState::Complete},
      {"Content-Length: 12\r\nContent-Length: junk\r\n", "123456789012", FrameState::Complete},
      {"Content-Length: 12\r\n", "12345", FrameState::NeedMore},
      {"", "", FrameState::Complete},
      {"Content-Length: -1\r\n", "", FrameState::Bad},
      {"Content-Length: 12abc\r\n", "", FrameState::Bad},
      {"Content-Length: \r\n", "", FrameState::Bad},
      {"Content-Length: +\r\n", "", FrameState::Bad},
      {"Content-Length: -\r\n", "", FrameState::Bad},
      {"Content-Length: ++1\r\n", "", FrameState::Bad},
      {"Content-Length: 18446744073709551616\r\n", "", FrameState::Bad},  // 2^64
      {"Content-Length: 18446744073709551615\r\n", "", FrameState::Bad},  // fits, but the sum overflows
      {"Transfer-Encoding: chunked\r\n", "", FrameState::Complete},
  };
  for (const auto& c : cases) {
    const Frame frame = frame_bridge_request(head_with(c.headers) + c.body);
    EXPECT_EQ(frame.state, c.state) << c.headers;
    if (c.state == FrameState::Complete) {
      EXPECT_EQ(frame.length, head_with(c.headers).size() + c.body.size());
    }
  }
}

// The limit covers head and body together: 300 bytes of head, 4 for the blank line and 523984 of
// body make exactly 524288. The replacement number has as many digits, so the head keeps its size
// and the total grows by just one byte.
TEST(FrameBridgeRequest, RequestLengthBoundaryFallsOn524288) {
  std::string exact = "POST /v1/commands HTTP/1.1\r\nContent-Length: 523984\r\nX-Pad: ";
  exact += std::string(300 - exact.size(), 'p');
  ASSERT_EQ(exact.size(), 300u);
  EXPECT_EQ(frame_bridge_request(exact + "\r\n\r\n" + std::string(523984, 'b')).length, 524288u);
  std::string over = exact;
  over.replace(over.find("523984"), 6, "523985");
  // Refused from the head alone, without waiting for the body.
  EXPECT_EQ(frame_bridge_request(over + "\r\n\r\n").state, FrameState::Bad);
}

TEST(FrameBridgeRequest, HeadSearchLimitAndEncoding) {
  EXPECT_EQ(frame_bridge_request("GE").state, FrameState::NeedMore);
  EXPECT_EQ(frame_bridge_request(std::string(65536, 'a')).state, FrameState::NeedMore);
  EXPECT_EQ(frame_bridge_request(std::string(65537, 'a')).state, FrameState::Bad);
  // LF-only line ends do not end the head.
  EXPECT_EQ(frame_bridge_request("GET / HTTP/1.1\nOrigin: x\n\n").state, FrameState::NeedMore);
  EXPECT_EQ(frame_bridge_request("GET /\xFF HTTP/1.1\r\n\r\n").state, FrameState::Bad);
  // Invalid bytes in the body do not matter to framing.
  EXPECT_EQ(frame_bridge_request("POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\n\xFF").state, FrameState::Complete);
}

// Runs of spaces separate the request line's parts, and a fourth part is dropped. Method case,
// query and percent escapes stay as sent. The lone LF before the CRLF does not end the head, so
// the headers after it still count.
TEST(SplitBridgeRequest, RequestLineHeadersAndBody) {
  const BridgeRequest request = split_bridge_request(
      "post   /v1/state?x=1%20   HTTP/1.1 trailing\r\n"
      "  X-VELMORA-Hollet-Key :  042137  \r\n"
      "no colon line\n"
      "\r\n"
      "Origin: http://localhost:3000\r\n"
      "origin: second\r\n"
      "Empty:\r\n"
      "\r\n"
      "body \xFF end");
  EXPECT_EQ(request.method, "post");
  EXPECT_EQ(request.path, "/v1/state?x=1%20");
  const std::vector<RequestHeader> expected = {
      {"x-velmora-hollet-key", "042137"}, {"origin", "http://localhost:3000"}, {"origin", "second"}, {"empty", ""}};
  EXPECT_EQ(request.headers, expected);
  // Lookup returns the first match and compares case exactly; since splitting lowercases the
  // stored names, callers must ask in lowercase.
  EXPECT_EQ(*request.header("origin"), "http://localhost:3000");
  EXPECT_EQ(request.header("Origin"), nullptr);
  EXPECT_EQ(request.body, "body \xEF\xBF\xBD end");

  const BridgeRequest bare = split_bridge_request("\r\n\r\n");
  EXPECT_EQ(bare.method, "");
  EXPECT_EQ(bare.path, "");
}

// The socket reader over a connected pair: what it returns for whole, torn and stalled requests.
TEST(ReadBridgeRequest, OverSocketPairs) {
  // With close_writer false the stream stays open, so an incomplete request can end only by the
  // 100 ms time-out, not by an end of stream.
  const auto read_with = [](const std::string& bytes, bool close_writer) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread writer([&] {
      // Written in small pieces so the reader sees several reads.
      for (std::size_t i = 0; i < bytes.size(); i += 7) testing::send_all(fds[1], bytes.substr(i, 7));
      if (close_writer) ::shutdown(fds[1], SHUT_WR);
    });
    auto request = read_bridge_request(fds[0], std::chrono::milliseconds(100));
    // Joining comes before the closes, because the writer uses the descriptors and the captured
    // bytes by reference and may still be sending extra bytes.
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return request;
  };
  const std::string post = "POST /v1/commands HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  auto whole = read_with(post + "EXTRA BYTES", false);  // kept open, extra bytes ignored
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, "hello");
  EXPECT_FALSE(read_with(post.substr(0, post.size() - 2), true));   // early end of stream
  EXPECT_FALSE(read_with(post.substr(0, post.size() - 2), false));  // stalls: read time-out
  EXPECT_FALSE(read_with("", true));
}

}  // namespace
}  // namespace hollet::bridge
