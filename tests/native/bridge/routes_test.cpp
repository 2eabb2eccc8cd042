/*
 * Exercises the routing of bridge requests without a socket: the helpers build a request and pass
 * it straight to route_bridge_request with the fixture's state, app and throttle. The cases pin
 * the order of the checks: origin first, then key, then method and path, then the command body.
 * Commands that pass land in the pending queue and its file and raise one event; an
 * acknowledgement turns them into receipts that answer later repeats. Several tests poison a lock
 * or block the data directory to fix what is answered when shared state cannot be used.
 */
#include "main/bridge/routes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge_test_support.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/pairing.h"
#include "main/bridge/snapshot.h"

namespace hollet::bridge {
namespace {

using testing::BridgeFixture;
using testing::kToken;

// The test framework builds a new object for each TEST_F, so queue, receipts, contact flags and
// throttle history do not carry over between tests, but they do build up across the calls within
// one test.
struct RouteTest : ::testing::Test {
  BridgeFixture bridge;
  KeyThrottle throttle;

  // Header names must be given in lowercase here, since this path skips split_bridge_request,
  // which otherwise lowercases them before the case-exact lookup.
  BridgeResponse send(const std::string& method, const std::string& path, std::vector<RequestHeader> headers,
                      std::string body = "") {
    BridgeRequest request{method, path, std::move(headers), std::move(body)};
    return route_bridge_request(request, bridge.state, bridge.app, throttle);
  }
  BridgeResponse keyed(const std::string& method, const std::string& path, std::string body = "") {
    return send(method, path, {{"origin", testing::kOrigin}, {"x-velmora-hollet-key", kToken}}, std::move(body));
  }
  BridgeResponse post_command(const nlohmann::json& body) { return keyed("POST", "/v1/commands", body.dump()); }
  // Reaches through the lock's result without checking it, so the tests call it only before they
  // poison the queue's lock.
  std::size_t pending_count() { return (*bridge.state.pending_commands->lock())->size(); }
};

TEST_F(RouteTest, AcceptedOrigins) {
  struct Case {
    const char* origin;
    bool accepted;
  };
  // The site's origin and its www form must match exactly, including case and the lack of a
  // trailing slash. For the two local hosts the prefix up to the colon decides and the port text
  // may be empty or letters, but a carriage return is refused: the accepted origin is repeated in
  // the response, where it would break the header line.
  const Case cases[] = {
      {"https://norvessa.example", true},
      {"https://www.norvessa.example", true},
      {"http://localhost:3000", true},
      {"http://localhost:", true},
      {"http://127.0.0.1:abc", true},
      {"http://localhost", false},
      {"https://norvessa.example/", false},
      {"HTTPS://NORVESSA.EXAMPLE", false},
      {"http://norvessa.example", false},
      {"https://evil.example", false},
      {"https://norvessa.example.evil.example", false},
      {"null", false},
      {"", false},
      {"http://localhost:1\rX-Injected: yes", false},
  };
  for (const auto& c : cases) {
    // A preflight carries no key and names an arbitrary path, so the result depends on the origin
    // alone.
    const BridgeResponse preflight = send("OPTIONS", "/anything", {{"origin", c.origin}});
    if (c.accepted) {
      EXPECT_EQ(preflight.status, 204) << c.origin;
      EXPECT_EQ(preflight.body, "");
      EXPECT_EQ(preflight.origin, std::optional<std::string>(c.origin));
    } else {
      EXPECT_EQ(preflight.status, 403) << c.origin;
      EXPECT_EQ(preflight.body, R"({"error":"origin"})");
      EXPECT_EQ(preflight.origin, std::nullopt);
    }
  }
  // Missing origin, and only the first origin header counts.
  EXPECT_EQ(send("GET", "/v1/status", {}).status, 403);
  EXPECT_EQ(send("OPTIONS", "/", {{"origin", "https://evil.example"}, {"origin", testing::kOrigin}}).status, 403);
}

TEST_F(RouteTest, StatusReportsPairingAndContact) {
  const auto origin_only = send("GET", "/v1/status", {{"origin", testing::kOrigin}});
  EXPECT_EQ(origin_only.status, 200);
  // The comparison is on the whole text, which works because nlohmann::json keeps object keys
  // sorted. With no key at all, status still answers 200 and merely reports paired as false.
  EXPECT_EQ(origin_only.body,
            R"({"clientConnected":false,"connected":true,"entitySchemaVersion":1,"minimumProtocolVersion":0,)"
            R"("paired":false,"protocolVersion":1,"revision":0,"tokenRequired":true,"version":1})");
  EXPECT_EQ(bridge.state.last_client_seen_ms->load(), 0u);

  // Once a key header is present it must match as text, even on status. 42137 equals 042137 as a
  // number but is refused for its lost zero, and an empty key is refused too. These few attempts
  // stay below the ten distinct failures that would also shut out the right key used further down.
  for (const char* wrong : {"", "000000", "42137", "0421370"}) {
    const auto refused = send("GET", "/v1/status", {{"origin", testing::kOrigin}, {"x-velmora-hollet-key", wrong}});
    EXPECT_EQ(refused.status, 401) << wrong;
    EXPECT_EQ(refused.body, R"({"error":"pairing"})");
    EXPECT_EQ(refused.origin, std::optional<std::string>(testing::kOrigin));
  }
  EXPECT_FALSE(bridge.state.client_seen->load());

  // The first snapshot raises the revision from 0 to 1, which the paired status below reports.
  ASSERT_TRUE(bridge_set_snapshot("main", bridge.state, {{"ready", true}}));
  const auto paired = keyed("GET", "/v1/status");
  EXPECT_EQ(paired.status, 200);
  const auto body = nlohmann::json::parse(paired.body);
  EXPECT_EQ(body["paired"], true);
  EXPECT_EQ(body["clientConnected"], true);
  EXPECT_EQ(body["revision"], 1);
  EXPECT_TRUE(bridge.state.client_seen->load());
  EXPECT_GT(bridge.state.last_client_seen_ms->load(), 0u);
}

TEST_F(RouteTest, KeyIsCheckedBeforeThePathAndRecordsContact) {
  struct Case {
    std::string method, path;
    bool with_key;
    int status;
    std::string body;
  };
  // An unknown path gives 401 without the key and 404 with it, so a caller without the key learns
  // nothing about which paths exist. Methods are case-sensitive, and a trailing slash or a query
  // makes a path unknown.
  const Case cases[] = {
      {"POST", "/v1/pair", true, 200, R"({"paired":true})"},
      {"POST", "/v1/pair", false, 401, R"({"error":"pairing"})"},
      {"GET", "/v1/nothing", false, 401, R"({"error":"pairing"})"},
      {"GET", "/v1/nothing", true, 404, R"({"error":"not-found"})"},
      {"POST", "/v1/status", true, 404, R"({"error":"not-found"})"},
      {"GET", "/v1/pair", false, 401, R"({"error":"pairing"})"},
      {"get", "/v1/state", true, 404, R"({"error":"not-found"})"},
      {"GET", "/v1/state/", true, 404, R"({"error":"not-found"})"},
      {"GET", "/v1/state?x=1", true, 404, R"({"error":"not-found"})"},
      {"GET", "/v1/state", true, 200, R"({"revision":0,"state":{"ready":false}})"},
  };
  for (const auto& c : cases) {
    // An earlier case with the key leaves this flag set, so it is cleared before each request;
    // otherwise the cases without a key would fail the last check.
    bridge.state.client_seen->store(false);
    std::vector<RequestHeader> headers = {{"origin", "http://127.0.0.1:3000"}};
    if (c.with_key) headers.emplace_back("x-velmora-hollet-key", kToken);
    const auto response = send(c.method, c.path, headers, "ignored body");
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(response.body, c.body) << c.method << " " << c.path;
    // Contact depends on the key alone: a keyed request that ends in 404 still counts.
    EXPECT_EQ(bridge.state.client_seen->load(), c.with_key) << c.method << " " << c.path;
  }
}

TEST_F(RouteTest, StateServesSnapshotInKeyOrder) {
  ASSERT_TRUE(bridge_set_snapshot(
      "main", bridge.state, nlohmann::json::parse(R"({"zeta":{"b":1,"a":"é"},"ready":true,"alpha":[{"y":0,"x":1}]})")));
  // Keys come out sorted at every level, whatever order the snapshot was given in, and the
  // accented letter is sent as its two UTF-8 bytes instead of an escape.
  EXPECT_EQ(keyed("GET", "/v1/state").body,
            "{\"revision\":1,\"state\":{\"alpha\":[{\"x\":1,\"y\":0}],\"ready\":true,\"zeta\":{\"a\":\"\xC3\xA9\","
            "\"b\":1}}}");
  bridge.state.published_snapshot->mark_poisoned();
  // With the snapshot's lock poisoned the route still answers, using the not-ready state, while
  // the revision remains 1.
  EXPECT_EQ(keyed("GET", "/v1/state").body, R"({"revision":1,"state":{"ready":false}})");
}

TEST_F(RouteTest, CommandBodiesThatAreRefused) {
  struct Case {
    std::string body;
    int status;
    std::string reply;
  };
  // Text that is refused as JSON gives 400, a wrong shape 422 and an unsupported version 426. Form
  // feed is not JSON whitespace, and a leading byte order mark is refused although nlohmann's own
  // parser would skip it. An object without protocolVersion is judged as a legacy command, hence
  // "command" for {}, while one that states version 1 is judged as a message.
  const Case cases[] = {
      {"", 400, R"({"error":"json"})"},
      {"{", 400, R"({"error":"json"})"},
      {"{} {}", 400, R"({"error":"json"})"},
      {"\f{}", 400, R"({"error":"json"})"},
      {"\xEF\xBB\xBF{}", 400, R"({"error":"json"})"},
      {" \t\r\n{}\r\n", 422, R"({"error":"command"})"},
      {std::string(128, '[') + std::string(128, ']'), 400, R"({"error":"json"})"},
      {"[1]", 422, R"({"error":"message"})"},
      {"{}", 422, R"({"error":"command"})"},
      {R"({"protocolVersion":1})", 422, R"({"error":"message"})"},
      {R"({"protocolVersion":2,"messageId":"m"})", 426,
       R"({"error":"protocol-version","minimumVersion":0,"supportedVersion":1})"},
  };
  for (const auto& c : cases) {
    const auto response = keyed("POST", "/v1/commands", c.body);
    EXPECT_EQ(response.status, c.status) << c.body.substr(0, 40);
    EXPECT_EQ(response.body, c.reply) << c.body.substr(0, 40);
    EXPECT_TRUE(response.origin.has_value());
  }
  // 127 levels are fine as JSON (the message check then refuses the array).
  EXPECT_EQ(keyed("POST", "/v1/commands", std::string(127, '[') + std::string(127, ']')).status, 422);
  EXPECT_EQ(pending_count(), 0u);
  EXPECT_EQ(bridge.events.load(), 0);
}

TEST_F(RouteTest, QueuesOnceAndAnswersRepeatsAndReceipts) {
  // Accepting a command does three things that the checks below follow: it joins the queue in
  // memory, is written to the queue file and raises one event.
  const auto first = post_command(testing::message("m-1"));
  EXPECT_EQ(first.status, 202);
  EXPECT_EQ(first.body, R"({"accepted":true,"messageId":"m-1","protocolVersion":1})");
  struct stat before {};
  ::stat(bridge.file("bridge-pending-commands.json").c_str(), &before);
  const auto repeat = post_command(testing::message("m-1"));
  struct stat after {};
  ::stat(bridge.file("bridge-pending-commands.json").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // each write replaces the file, so a repeat wrote nothing

  // A repeat of a pending id gets the same answer as the first post, so a client that lost the
  // reply can post again without queueing the command twice.
  EXPECT_EQ(repeat.status, 202);
  EXPECT_EQ(repeat.body, first.body);
  EXPECT_EQ(bridge.events.load(), 1);
  EXPECT_EQ(pending_count(), 1u);
  EXPECT_EQ(testing::read_file(bridge.file("bridge-pending-commands.json")),
            "[" + testing::message("m-1").dump() + "]");

  // An acknowledgement takes the command off the queue even when it was not applied, and the
  // outcome is kept as a receipt. From then on the same id is answered with 200 and that outcome
  // instead of 202, and is not queued again.
  ASSERT_TRUE(
      bridge_ack_commands(bridge.app.data, "main", bridge.state,
                          nlohmann::json::parse(R"([{"messageId":"m-1","applied":false,"error":"No such task"}])")));
  const auto receipt = post_command(testing::message("m-1"));
  EXPECT_EQ(receipt.status, 200);
  const auto body = nlohmann::json::parse(receipt.body);
  EXPECT_EQ(body["accepted"], true);
  EXPECT_EQ(body["applied"], false);
  EXPECT_EQ(body["error"], "No such task");
  EXPECT_EQ(body["messageId"], "m-1");
  EXPECT_GT(body["acknowledgedAt"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(pending_count(), 0u);
}

TEST_F(RouteTest, LegacyCommandIsWrappedAndAnsweredWithItsNewId) {
  const auto response = post_command({{"type", "clear-map-routes"}});
  EXPECT_EQ(response.status, 202);
  const auto body = nlohmann::json::parse(response.body);
  // The id is generated while routing, so the test takes it from the answer and compares it with
  // the queued entry.
  const std::string id = body["messageId"];
  EXPECT_TRUE(id.starts_with("legacy-")) << id;
  EXPECT_EQ(body["protocolVersion"], 1);
  const auto queued = (*bridge.state.pending_commands->lock())->front();
  EXPECT_EQ(queued["messageId"], id);
  // The queued wrapper keeps version 0 to mark the old form, although the answer to the client
  // states version 1.
  EXPECT_EQ(queued["protocolVersion"], 0);
  EXPECT_EQ(queued["legacy"], true);
}

TEST_F(RouteTest, FullQueueStillAnswersRepeatsAndReceipts) {
  {
    // The lists are filled directly, which raises no event and writes no file. The surrounding
    // block matters: both guards must be released before post_command, which needs the same locks.
    auto pending = bridge.state.pending_commands->lock();
    for (int i = 0; i < 100; ++i) (*pending)->push_back(testing::message("q-" + std::to_string(i)));
    auto receipts = bridge.state.command_receipts->lock();
    (*receipts)->push_back({{"acknowledgedAt", 5}, {"applied", true}, {"error", ""}, {"messageId", "done"}});
  }
  // The lookups for pending ids and receipts come before the capacity check. With 100 entries
  // queued, q-7 is therefore still answered 202 and done gets its receipt; only an id not seen
  // before meets the 429.
  EXPECT_EQ(post_command(testing::message("new")).status, 429);
  EXPECT_EQ(post_command(testing::message("new")).body, R"({"error":"queue-full"})");
  EXPECT_EQ(post_command(testing::message("q-7")).status, 202);
  EXPECT_EQ(post_command(testing::message("done")).body,
            R"({"accepted":true,"acknowledgedAt":5,"applied":true,"error":"","messageId":"done","protocolVersion":1})");
  EXPECT_EQ(bridge.events.load(), 0);
}

TEST_F(RouteTest, StorageFailureAndBrokenLocksAnswer503WithoutQueueing) {
  // The data directory path is occupied by a file: the queue file cannot be written.
  testing::write_file(bridge.temp.path() / "blocked", "");
  // A path below a regular file cannot be created, so the write fails. The command must then be
  // absent from memory as well and raise no event, because the client was told it was not
  // accepted.
  bridge.app.data.dir = files::fixed_app_data_dir(bridge.temp.path() / "blocked" / "data");
  const auto failed = post_command(testing::message("m-1"));
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(failed.body, R"({"error":"queue-storage"})");
  EXPECT_EQ(pending_count(), 0u);
  EXPECT_EQ(bridge.events.load(), 0);

  bridge.app.data.dir = files::fixed_app_data_dir(bridge.temp.path());
  (*bridge.state.command_receipts->lock())
      ->push_back({{"acknowledgedAt", 1}, {"applied", true}, {"error", ""}, {"messageId", "old"}});
  bridge.state.pending_commands->mark_poisoned();
  EXPECT_EQ(post_command(testing::message("m-2")).status, 503);
  EXPECT_EQ(post_command(testing::message("old")).status, 200);  // the receipt still answers

  // A second fixture is needed because the first one's queue lock is already poisoned, which would
  // hide the effect of broken receipts. The request is built by hand since keyed() is tied to the
  // first fixture.
  BridgeFixture other;
  other.state.command_receipts->mark_poisoned();
  KeyThrottle fresh;
  BridgeRequest request{"POST",
                        "/v1/commands",
                        {{"origin", testing::kOrigin}, {"x-velmora-hollet-key", kToken}},
                        testing::message("m-3").dump()};
  EXPECT_EQ(route_bridge_request(request, other.state, other.app, fresh).status, 202);  // receipt check skipped
  other.state.token->mark_poisoned();
  // An unreadable token refuses even the right key, and it does so before the queue is consulted,
  // where m-3 would have been answered as a repeat.
  EXPECT_EQ(route_bridge_request(request, other.state, other.app, fresh).status, 401);
}

// Ten distinct wrong keys within 60 s close every keyed route, the right key included, until
// the oldest leaves the window. A key repeated is no new guess, and the code the last re-pairing
// replaced (a dashboard still polling with it) is no guess at all: neither may lock the website out.
TEST_F(RouteTest, DistinctWrongKeysAreThrottledForAMinute) {
  const auto t0 = KeyThrottle::Clock::now();
  // The time is handed to the router as an offset from t0, so a minute passes without any waiting.
  const auto at = [&](int second, const std::string& key) {
    BridgeRequest request{"POST", "/v1/pair", {{"origin", testing::kOrigin}, {"x-velmora-hollet-key", key}}, ""};
    return route_bridge_request(request, bridge.state, bridge.app, throttle, t0 + std::chrono::seconds(second)).status;
  };
  // Gives 111110 to 111119 for 0 to 9: ten different keys.
  const auto wrong = [](int i) { return "1111" + std::to_string(10 + i); };
  // Requests without a key are no guesses.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(send("GET", "/v1/state", {{"origin", testing::kOrigin}}).status, 401);
  EXPECT_EQ(at(0, kToken), 200);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(at(i, wrong(i)), 401);
  EXPECT_EQ(at(9, kToken), 200);  // nine failures: still open
  EXPECT_EQ(at(10, wrong(9)), 401);
  EXPECT_EQ(at(11, kToken), 401);  // ten distinct failures within 60 s: closed
  EXPECT_EQ(at(59, kToken), 401);
  // The failures happened at seconds 0 to 8 and at 10. At 59 the first is still inside the window;
  // at 60 it no longer counts, which leaves nine. The right key's refusals at 11 and 59 did not
  // prolong the closure.
  EXPECT_EQ(at(60, kToken), 200);  // the first failure left the window
}

TEST_F(RouteTest, ARepeatedOrReplacedKeyIsNoNewGuess) {
  bridge.state.active->store(true);
  const std::string old_code = kToken;
  // Re-pairing replaces the token in the state, so the old code must be copied before this call.
  const std::string new_code = bridge_repair(bridge.app.data, bridge.state).value().token;
  const auto t0 = KeyThrottle::Clock::now();
  const auto status_at = [&](int second, const std::string& key) {
    BridgeRequest request{"GET", "/v1/status", {{"origin", testing::kOrigin}, {"x-velmora-hollet-key", key}}, ""};
    return route_bridge_request(request, bridge.state, bridge.app, throttle, t0 + std::chrono::seconds(second)).status;
  };
  const struct {
    const char* name;
    std::string stale;  // what the forgotten tab keeps sending every 5 s
  } cases[] = {{"the replaced code", old_code}, {"a wrong code, repeated", "999999"}};
  for (const auto& c : cases) {
    // A new throttle keeps the first case's history from affecting the second.
    throttle = KeyThrottle();
    int refused = 0;
    // This makes 36 stale requests, twelve in any minute. If each were counted as a guess, the
    // tenth at second 45 would close the routes and the right code would be refused from second
    // 46.
    for (int second = 0; second < 180; second += 5) {
      EXPECT_EQ(status_at(second, c.stale), 401) << c.name;
      refused += status_at(second + 1, new_code) != 200;
    }
    EXPECT_EQ(refused, 0) << c.name << ": the paired website was refused";
  }
  // Guessing still closes it: ten distinct guesses besides the replaced code.
  throttle = KeyThrottle();
  EXPECT_EQ(status_at(0, old_code), 401);
  // These answers would be 401 whether or not the throttle has closed; only the refusal of the
  // valid new code afterwards shows that it did.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(status_at(1, "99999" + std::to_string(i)), 401);
  EXPECT_EQ(status_at(2, new_code), 401);
}

}  // namespace
}  // namespace hollet::bridge
