// The durable queue of accepted website messages and the ledger of command receipts. Each list
// lives in BridgeState behind its own lock and is mirrored whole in a file of the application
// data directory, rewritten after every change. A change holds BridgeState::list_writes from
// reading the list until the new list is stored, and stores it only once its file is written, so
// the file always follows the list; the list locks are held only to copy or swap, so readers
// never wait for the disk's retries. Whoever holds both list locks takes them through
// lock_queue_and_receipts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/bridge/bridge_state.h"
#include "main/files/app_data_files.h"

namespace hollet::bridge {

inline constexpr const char* kPendingCommandsFile = "bridge-pending-commands.json";
inline constexpr const char* kCommandReceiptsFile = "bridge-command-receipts.json";
inline constexpr std::size_t kMaxPendingCommands = 100;
inline constexpr std::size_t kMaxCommandReceipts = 100;
inline constexpr std::size_t kMaxCommandResults = 100;
inline constexpr std::size_t kReceiptErrorMaxChars = 240;
inline constexpr std::size_t kReceiptMessageIdMaxBytes = 160;
inline constexpr int kQueueReadAttempts = 20;

inline constexpr const char* kQueueRestoreError = "Could not restore pending website commands: ";
inline constexpr const char* kAckWindowError = "Only the main Tavrin window may acknowledge website commands.";
inline constexpr const char* kTooManyResultsError = "Too many command results were supplied.";

enum class EnqueueOutcome { AlreadyPending, QueueFull, StorageFailed, Queued };

using PendingGuard = PoisonableLock<JsonList>::Guard;
using ReceiptsGuard = PoisonableLock<JsonList>::Guard;

// Both list locks, in the one order every holder uses: pending_commands, then command_receipts.
struct QueueAndReceipts {
  std::expected<PendingGuard, std::string> pending;
  std::expected<ReceiptsGuard, std::string> receipts;
};
QueueAndReceipts lock_queue_and_receipts(const BridgeState& state);

// Held by whoever changes a list and its file (BridgeState::list_writes).
using ListWrites = std::unique_lock<CountedMutex>;
ListWrites lock_list_writes(const BridgeState& state);

std::expected<void, std::string> save_pending_commands(const files::AppData& app, const JsonList& list);
std::expected<void, std::string> save_command_receipts(const files::AppData& app, const JsonList& list);

// The stored queue; `website_origin` is what the command check needs for simulator addresses.
std::expected<JsonList, std::string> load_pending_commands(const files::AppData& app, std::string_view website_origin);
std::expected<JsonList, std::string> load_command_receipts(const files::AppData& app);

// One stored queue item as it is kept, or nothing when it does not restore.
std::optional<nlohmann::json> restore_pending_command_step(nlohmann::json item, std::string_view website_origin);

// The "messageId" text of a message, empty when it is not a string.
std::string message_id_of(const nlohmann::json& message);

// Admits one accepted message: decides under the queue lock, writes the file without it, and
// appends once the file holds the message. The caller holds `writes` throughout. A queue lock
// marked broken is a storage failure.
EnqueueOutcome enqueue_bridge_message(nlohmann::json message, std::string_view message_id, const files::AppData& app,
                                      const BridgeState& state, const ListWrites& writes);

// A copy of the first receipt whose "messageId" equals the id.
std::optional<nlohmann::json> find_command_receipt(std::string_view message_id, const JsonList& receipts);

void remove_receipts_for_message(JsonList& receipts, std::string_view message_id);

// The whole queue for the window "main"; an empty array for every other window.
std::expected<nlohmann::json, std::string> bridge_drain_commands(std::string_view window, const BridgeState& state);

// Moves acknowledged messages from the queue to the ledger and writes both files; the count of
// messages acknowledged. `results` is the page's array of CommandResult objects.
std::expected<std::uint64_t, std::string> bridge_ack_commands(const files::AppData& app, std::string_view window,
                                                              const BridgeState& state, const nlohmann::json& results);

}  // namespace hollet::bridge
