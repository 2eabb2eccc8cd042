// The pairing code and the link status. The code is six decimal digits drawn from the kernel's
// random source, kept in "bridge-pairing-token" so that it survives restarts, and renewed only
// when the player re-pairs. Keys are compared in constant time. The code is a secret: it is
// never written to standard error or any log.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/app_facts.h"
#include "main/bridge/bridge_json.h"
#include "main/bridge/bridge_state.h"
#include "main/files/app_data_files.h"

namespace hollet::bridge {

inline constexpr const char* kPairingTokenFile = "bridge-pairing-token";
inline constexpr std::size_t kPairingTokenDigits = 6;
inline constexpr std::uint32_t kPairingTokenModulus = 1'000'000;
inline constexpr int kPairingReadAttempts = 20;
inline constexpr std::uint16_t kBridgePort = facts::kBridgePort;
// The website counts as connected this long after its last accepted keyed request.
inline constexpr std::uint64_t kClientConnectedWindowMs = 40'000;

inline constexpr const char* kPairingPersistError = "Could not read or persist the pairing code: ";
inline constexpr std::string_view kBridgePortUnavailablePrefix =
    "The local bridge port is unavailable. Restart the Tavrin after closing the app using port ";

// The code for one drawn value: value modulo 1,000,000, zero-padded to six digits.
std::string pairing_token_from_value(std::uint32_t value);
std::string generate_pairing_token();

// True when the text is exactly six ASCII digits.
bool is_pairing_token(std::string_view text);

std::expected<std::string, std::string> load_or_create_pairing_token(const files::AppData& app);

// Compares the key with the installed code in constant time; no key, or a broken lock, is false.
bool pairing_token_matches(const BridgeState& state, const std::string* key);

// True when the key is the code the last re-pairing replaced in this run.
bool is_replaced_pairing_token(const BridgeState& state, std::string_view key);

void mark_bridge_client_seen(const BridgeState& state, std::uint64_t now_ms = unix_time_ms());
bool bridge_client_is_connected(const BridgeState& state, std::uint64_t now_ms = unix_time_ms());

struct BridgeStatus {
  std::string token;
  bool active = false;
  bool connected = false;
  std::string status;  // "waiting", "connected", "disconnected" or "error"
  std::uint16_t port = kBridgePort;
  std::uint64_t last_client_seen_ms = 0;
};

BridgeStatus bridge_status_of(const BridgeState& state, std::uint64_t now_ms = unix_time_ms());

// Keys in the record's declared order: token, active, connected, status, port, last_client_seen_ms.
nlohmann::ordered_json serialize_bridge_status(const BridgeStatus& status);

// Re-pairing: a new code, written with empty queue and ledger files, then installed.
std::expected<BridgeStatus, std::string> bridge_repair(const files::AppData& app, const BridgeState& state);

}  // namespace hollet::bridge
