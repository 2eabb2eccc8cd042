// Re-pairing holds the list writers' lock from before the queue file is emptied until both lists
// are cleared, so a command accepted meanwhile lands either before the reset (and is discarded in
// file and memory alike) or after it. The list locks are taken only to clear the lists.
#include "main/bridge/pairing.h"

#include <sys/random.h>
#include <cerrno>
#include <cstdlib>

#include "base/utf8.h"
#include "main/bridge/command_queue.h"

namespace hollet::bridge {
namespace {

// getrandom may return fewer bytes than asked for, so the loop continues at the first unfilled
// byte until the whole value is drawn. An interrupted call leaves filled unchanged and is simply
// repeated.
std::uint32_t random_u32() {
  std::uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();  // the kernel's random source is part of the platform; no weaker fallback
    }
    filled += static_cast<std::size_t>(n);
  }
  return value;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // A length mismatch seeds diff instead of returning at once, and the loop gathers byte
  // differences with OR instead of stopping at the first, so the time taken does not tell how many
  // leading digits were right. For "123456" against "12345" the five shared bytes add nothing, but
  // diff starts at 1 and the result is false.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The contact reset and the emptying of both lists, with both list locks already held.
BridgeStatus install_locked(const BridgeState& state, JsonList& pending, JsonList& receipts) {
  state.last_client_seen_ms->store(0);
  state.client_seen->store(false);
  pending.clear();
  receipts.clear();
  return bridge_status_of(state);
}

}  // namespace

std::string pairing_token_from_value(std::uint32_t value) {
  // The remainder is at most 999,999 and so never has more than six digits, which keeps the
  // padding count from going below zero. A value of 1,000,042 leaves 42 and becomes "000042".
  std::string digits = std::to_string(value % kPairingTokenModulus);
  return std::string(kPairingTokenDigits - digits.size(), '0') + digits;
}

std::string generate_pairing_token() { return pairing_token_from_value(random_u32()); }

bool is_pairing_token(std::string_view text) {
  if (text.size() != kPairingTokenDigits) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<std::string, std::string> load_or_create_pairing_token(const files::AppData& app) {
  auto path = files::app_data_file_path(app, kPairingTokenFile);
  if (!path) return std::unexpected(path.error());
  std::string last_error;
  for (int attempt = 1; attempt <= kPairingReadAttempts; ++attempt) {
    auto text = files::read_utf8_file(*path);
    if (text) {
      const std::string_view trimmed = base::trim_unicode_whitespace(*text);
      if (is_pairing_token(trimmed)) return std::string(trimmed);
    }
    // A missing file, or one that was read but holds no valid code, gets a new code. Any other
    // read error only leads to a retry, because overwriting then could destroy a valid code that
    // is unreadable for the moment.
    if (text || text.error().not_found) {
      std::string fresh = generate_pairing_token();
      auto written = files::write_file_with_retry(*path, fresh, app.sleep);
      if (written) return fresh;
      last_error = written.error();
    } else {
      last_error = text.error().text;
    }
    if (attempt < kPairingReadAttempts) app.sleep(files::kRetryPause);
  }
  return std::unexpected(kPairingPersistError + last_error);
}

bool pairing_token_matches(const BridgeState& state, const std::string* key) {
  if (key == nullptr) return false;
  auto token = state.token->lock();
  if (!token) return false;
  return constant_time_equal(**token, *key);
}

bool is_replaced_pairing_token(const BridgeState& state, std::string_view key) {
  auto replaced = state.replaced_token->lock();
  // An empty replaced code is ruled out first, because two empty strings compare as equal and an
  // empty key would otherwise pass as stale.
  return replaced && !(*replaced)->empty() && constant_time_equal(**replaced, key);
}

void mark_bridge_client_seen(const BridgeState& state, std::uint64_t now_ms) {
  state.client_seen->store(true);
  state.last_client_seen_ms->store(now_ms);
}

bool bridge_client_is_connected(const BridgeState& state, std::uint64_t now_ms) {
  const std::uint64_t seen = state.last_client_seen_ms->load();
  if (seen == 0) return false;
  // A clock set back would make the unsigned subtraction wrap to a huge number, so a now_ms at or
  // before the last contact counts as zero elapsed. With contact at 100,000 the client is
  // connected up to and including 140,000 and no longer at 140,001.
  const std::uint64_t elapsed = now_ms > seen ? now_ms - seen : 0;
  return elapsed <= kClientConnectedWindowMs;
}

BridgeStatus bridge_status_of(const BridgeState& state, std::uint64_t now_ms) {
  BridgeStatus status;
  status.active = state.active->load();
  status.connected = bridge_client_is_connected(state, now_ms);
  const bool seen = state.client_seen->load();
  if (auto token = state.token->lock()) status.token = **token;
  // An inactive bridge is "error" whatever the contact fields say. client_seen separates a client
  // whose window has run out from one that has made no contact since the last reset.
  status.status = !status.active ? "error" : status.connected ? "connected" : seen ? "disconnected" : "waiting";
  status.port = kBridgePort;
  status.last_client_seen_ms = state.last_client_seen_ms->load();
  return status;
}

nlohmann::ordered_json serialize_bridge_status(const BridgeStatus& status) {
  nlohmann::ordered_json out;
  out["token"] = status.token;
  out["active"] = status.active;
  out["connected"] = status.connected;
  out["status"] = status.status;
  out["port"] = status.port;
  out["last_client_seen_ms"] = status.last_client_seen_ms;
  return out;
}

std::expected<BridgeStatus, std::string> bridge_repair(const files::AppData& app, const BridgeState& state) {
  if (!state.active->load())
    return std::unexpected(std::string(kBridgePortUnavailablePrefix) + std::string(facts::kBridgePortText) + ".");
  std::string current;
  {
    auto token = state.token->lock();
    if (!token) return std::unexpected(token.error());
    current = **token;
  }
  // The draw is repeated until it differs from the installed code, since an equal one would leave
  // the old key working after a re-pairing.
  std::string fresh = generate_pairing_token();
  while (fresh == current) fresh = generate_pairing_token();

  auto path = files::app_data_file_path(app, kPairingTokenFile);
  if (!path) return std::unexpected(path.error());
  if (auto written = files::write_file_with_retry(*path, fresh, app.sleep); !written) {
    return std::unexpected(written.error());
  }

  const ListWrites writes = lock_list_writes(state);
  if (auto saved = save_pending_commands(app, {}); !saved) return std::unexpected(saved.error());
  if (auto saved = save_command_receipts(app, {}); !saved) return std::unexpected(saved.error());
  auto [pending, receipts] = lock_queue_and_receipts(state);
  if (!pending) return std::unexpected(pending.error());
  if (!receipts) return std::unexpected(receipts.error());
  {
    // This block ends before install_locked runs, because bridge_status_of takes the token lock
    // again to fill in the status. The outgoing code is kept in replaced_token so that a page
    // still sending it is not counted as guessing.
    auto token = state.token->lock();
    if (!token) return std::unexpected(token.error());
    **token = fresh;
    if (auto replaced = state.replaced_token->lock()) **replaced = current;
  }
  return install_locked(state, **pending, **receipts);
}

}  // namespace hollet::bridge
