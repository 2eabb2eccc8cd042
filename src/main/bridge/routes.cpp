// Command intake holds the list writers' lock (as the acknowledgement does) while it decides
// "already acknowledged", "already pending" and "append", so a retry that races the page's
// acknowledgement can neither be queued twice nor lost.
#include "main/bridge/routes.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "main/bridge/bridge_json.h"
#include "main/bridge/command_queue.h"
#include "main/bridge/pairing.h"
#include "main/bridge/snapshot.h"
#include "main/bridge/validation/record_validators.h"
#include "main/bridge/validation/website_message.h"

namespace hollet::bridge {
namespace {

// Both prefixes end in the colon, so a local origin has to name a port; without one it is accepted
// only if it fits the configured website origin.
constexpr std::string_view kLocalhostOrigin = "http://localhost:";
constexpr std::string_view kLoopbackOrigin = "http://127.0.0.1:";

BridgeResponse reply(std::uint16_t status, std::string body, const std::string& origin) {
  return BridgeResponse{status, std::move(body), origin};
}

BridgeResponse reply_json(std::uint16_t status, const nlohmann::json& body, const std::string& origin) {
  auto text = to_compact_json(body);
  return reply(status, text ? std::move(*text) : std::string(R"({"error":"request"})"), origin);
}

nlohmann::json receipt_reply(const nlohmann::json& receipt, const std::string& message_id) {
  // A stored receipt may lack a member or hold another type there. Each value is therefore checked
  // before get, which would throw on a type mismatch, and falls back to 0, false or an empty text.
  const auto member = [&](const char* key) -> const nlohmann::json* {
    const auto found = receipt.find(key);
    return found == receipt.end() ? nullptr : &*found;
  };
  const auto* at = member("acknowledgedAt");
  const auto* applied = member("applied");
  const auto* error = member("error");
  return nlohmann::json{
      {"accepted", true},
      {"acknowledgedAt", at != nullptr && is_unsigned_integer(*at) ? at->get<std::uint64_t>() : 0},
      {"applied", applied != nullptr && applied->is_boolean() ? applied->get<bool>() : false},
      {"error", error != nullptr && error->is_string() ? error->get<std::string>() : std::string()},
      {"messageId", message_id},
      {"protocolVersion", 1},
  };
}

BridgeResponse accepted_reply(const std::string& message_id, const std::string& origin) {
  return reply_json(202, {{"accepted", true}, {"messageId", message_id}, {"protocolVersion", 1}}, origin);
}

}  // namespace

BridgeResponse run_command_intake(const CommandIntake& intake, const BridgeState& state, const BridgeApp& app) {
  const std::string& origin = intake.origin;
  auto body = parse_json_document(intake.body);
  if (!body) return reply(400, R"({"error":"json"})", origin);
  auto message = parse_bridge_message(std::move(*body), app.website_origin);
  if (!message) {
    if (message.error() == MessageRefusal::ProtocolVersion) {
      return reply_json(426, {{"error", "protocol-version"}, {"minimumVersion", 0}, {"supportedVersion", 1}}, origin);
    }
    return reply_json(422, {{"error", std::string(refusal_code(message.error()))}}, origin);
  }
  // The id is taken now because message is moved from in the enqueue call below, while the replies
  // after it still need the id.
  const std::string message_id = message_id_of(*message);

  const ListWrites writes = lock_list_writes(state);
  std::optional<nlohmann::json> receipt;
  // The receipts lock lasts only for this if statement, while writes is held to the end of the
  // function. A receipt means that the command was already acknowledged, so a retry gets the
  // stored outcome with 200 instead of being queued again.
  if (auto receipts = state.command_receipts->lock()) receipt = find_command_receipt(message_id, **receipts);
  if (receipt) return reply_json(200, receipt_reply(*receipt, message_id), origin);

  switch (enqueue_bridge_message(std::move(*message), message_id, app.data, state, writes)) {
    case EnqueueOutcome::AlreadyPending:
      return accepted_reply(message_id, origin);
    case EnqueueOutcome::QueueFull:
      return reply(429, R"({"error":"queue-full"})", origin);
    case EnqueueOutcome::StorageFailed:
      return reply(503, R"({"error":"queue-storage"})", origin);
    case EnqueueOutcome::Queued:
      if (app.emit_command_ready) {
        try {
          app.emit_command_ready();
        } catch (...) {
          // The page also drains on a timer; a lost event only delays it.
        }
      }
      return accepted_reply(message_id, origin);
  }
  return reply(503, R"({"error":"queue-storage"})", origin);
}

bool KeyThrottle::locked(Clock::time_point now) {
  forget_before(now);
  return failures_.size() >= kMaxKeyFailures;
}

void KeyThrottle::record_failure(std::string_view key, Clock::time_point now) {
  forget_before(now);
  // A wrong key already in the window is not counted again, nor is its time renewed, so a page
  // that keeps sending one wrong key takes up a single place of the kMaxKeyFailures allowed.
  for (const Failure& failure : failures_)
    if (failure.key == key) return;
  failures_.push_back({now, std::string(key)});
}

// Failures are appended in call order, so the front is the oldest and the loop can stop at the
// first one still inside the window. This needs now values that do not go backwards.
void KeyThrottle::forget_before(Clock::time_point now) {
  while (!failures_.empty() && now - failures_.front().at >= kKeyFailureWindow) failures_.pop_front();
}

bool is_accepted_origin(std::string_view origin, std::string_view website_origin) {
  // Control characters would let an echoed origin break the response's header lines.
  for (char c : origin) {
    // char may be signed, and a byte of 0x80 or above would then be negative and count as a
    // control character without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  if (origin.starts_with(kLocalhostOrigin) || origin.starts_with(kLoopbackOrigin)) return true;
  if (website_origin.empty()) return false;
  if (origin == website_origin) return true;
  const std::size_t scheme_end = website_origin.find("://");
  if (scheme_end == std::string_view::npos) return false;
  const std::string www_form = std::string(website_origin.substr(0, scheme_end + 3)) + "www." +
                               std::string(website_origin.substr(scheme_end + 3));
  return origin == www_form;
}

BridgeResponse route_bridge_request(const BridgeRequest& request, const BridgeState& state, const BridgeApp& app,
                                    KeyThrottle& throttle, KeyThrottle::Clock::time_point now) {
  auto routed = route_bridge_request_deferring(request, state, app, throttle, now);
  if (auto* intake = std::get_if<CommandIntake>(&routed)) return run_command_intake(*intake, state, app);
  return std::get<BridgeResponse>(std::move(routed));
}

std::variant<BridgeResponse, CommandIntake> route_bridge_request_deferring(const BridgeRequest& request,
                                                                           const BridgeState& state,
                                                                           const BridgeApp& app, KeyThrottle& throttle,
                                                                           KeyThrottle::Clock::time_point now) {
  const std::string* origin_header = request.header("origin");
  if (origin_header == nullptr || !is_accepted_origin(*origin_header, app.website_origin)) {
    // No origin is set here, so the reply has no CORS block and a browser keeps the page from
    // reading it.
    return BridgeResponse{403, R"({"error":"origin"})", std::nullopt};
  }
  const std::string& origin = *origin_header;
  // A browser's preflight does not carry the pairing key, so it has to be answered before any key
  // check.
  if (request.method == "OPTIONS") return reply(204, "", origin);

  const std::string* key = request.header(kPairingHeader);
  // A presented key is checked unless the throttle is closed; only wrong keys count as failures,
  // and the code re-pairing just replaced is a stale key, not a guess.
  const auto key_matches = [&]() {
    // While the throttle is closed the comparison is skipped, so even the right key is answered
    // with 401 and no further failure is recorded.
    if (throttle.locked(now)) return false;
    const bool matches = pairing_token_matches(state, key);
    if (!matches && key != nullptr && !is_replaced_pairing_token(state, *key)) throttle.record_failure(*key, now);
    return matches;
  };

  if (request.method == "GET" && request.path == "/v1/status") {
    // Status may be asked without a key and then reports paired as false; only a key that fails
    // the check is refused. Contact is marked before the body is built, so clientConnected already
    // includes this request.
    const bool paired = key != nullptr && key_matches();
    if (key != nullptr && !paired) return reply(401, R"({"error":"pairing"})", origin);
    if (paired) mark_bridge_client_seen(state);
    return reply_json(200,
                      {{"clientConnected", bridge_client_is_connected(state)},
                       {"connected", true},
                       {"entitySchemaVersion", 1},
                       {"minimumProtocolVersion", 0},
                       {"paired", paired},
                       {"protocolVersion", 1},
                       {"revision", state.snapshot_revision->load()},
                       {"tokenRequired", true},
                       {"version", 1}},
                      origin);
  }
  if (request.method == "POST" && request.path == "/v1/pair") {
    if (!key_matches()) return reply(401, R"({"error":"pairing"})", origin);
    mark_bridge_client_seen(state);
    return reply(200, R"({"paired":true})", origin);
  }
  // The key is checked before the remaining paths are matched, so a caller without a valid key
  // gets 401 even for an unknown path.
  if (!key_matches()) return reply(401, R"({"error":"pairing"})", origin);
  mark_bridge_client_seen(state);

  if (request.method == "GET" && request.path == "/v1/state") {
    SnapshotRead snapshot = clone_bridge_snapshot(state);
    nlohmann::json body;
    body["revision"] = snapshot.revision;
    body["state"] = std::move(snapshot.state);
    return reply_json(200, body, origin);
  }
  // The command is handed back instead of run, so the caller can choose when to do the work that
  // takes the list locks.
  if (request.method == "POST" && request.path == "/v1/commands") return CommandIntake{request.body, origin};
  return reply(404, R"({"error":"not-found"})", origin);
}

}  // namespace hollet::bridge
