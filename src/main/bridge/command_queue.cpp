// Loaders repair what they cannot use: an unreadable queue is retried, an invalid queue or ledger
// is replaced by "[]" (one bad item loses the whole stored list, as it cannot be trusted).
// Acknowledgement works on copies of both lists so that a failed write leaves memory untouched;
// the copies are stored only after both files are written, so the lists are never locked while a
// write retries.
#include "main/bridge/command_queue.h"
#include "base/app_facts.h"

#include <algorithm>

#include "base/utf8.h"
#include "main/bridge/bridge_json.h"
#include "main/bridge/validation/record_validators.h"
#include "main/bridge/validation/validate_bridge_command.h"
#include "main/bridge/validation/website_message.h"

namespace hollet::bridge {
namespace {

constexpr const char* kEmptyList = "[]";

// The list becomes text before the file is touched, so one that cannot be serialised leaves the
// stored file as it was.
std::expected<void, std::string> save_list(const files::AppData& app, const char* file_name, const JsonList& list) {
  auto text = to_compact_json(nlohmann::json(list));
  if (!text) return std::unexpected(text.error());
  auto path = files::app_data_file_path(app, file_name);
  if (!path) return std::unexpected(path.error());
  return files::write_file_with_retry(*path, *text, app.sleep);
}

// The empty list is returned only after "[]" is on disk. If that write fails, the load fails too,
// so no caller starts from an empty list while the unusable file remains.
std::expected<JsonList, std::string> reset_to_empty(const files::AppData& app, const std::filesystem::path& path) {
  if (auto written = files::write_file_with_retry(path, kEmptyList, app.sleep); !written) {
    return std::unexpected(written.error());
  }
  return JsonList{};
}

// All four fields must be present with the right type, even "error", which bridge_ack_commands
// stores as an empty string when there is none. Extra keys are tolerated.
bool is_valid_receipt(const nlohmann::json& item) {
  if (!item.is_object()) return false;
  const auto id = item.find("messageId");
  if (id == item.end() || !id->is_string()) return false;
  const auto& id_text = id->get_ref<const std::string&>();
  // This limit counts bytes, unlike the one on the error text: an id of 80 two-byte characters
  // just fits, one of 81 does not.
  if (id_text.empty() || id_text.size() > kReceiptMessageIdMaxBytes) return false;
  const auto applied = item.find("applied");
  if (applied == item.end() || !applied->is_boolean()) return false;
  const auto error = item.find("error");
  if (error == item.end() || !error->is_string()) return false;
  // Counted in code points, the same unit bridge_ack_commands cuts by, so an error it shortened to
  // 240 characters passes here even if it takes 720 bytes.
  if (base::count_code_points(error->get_ref<const std::string&>()) > kReceiptErrorMaxChars) return false;
  const auto at = item.find("acknowledgedAt");
  return at != item.end() && is_unsigned_integer(*at);
}

// The ids must be equal byte for byte. An item without a string id matches nothing, not even an
// empty id.
bool has_message_id(const nlohmann::json& item, std::string_view id) {
  if (!item.is_object()) return false;
  const auto found = item.find("messageId");
  return found != item.end() && found->is_string() && found->get_ref<const std::string&>() == id;
}

}  // namespace

std::expected<void, std::string> save_pending_commands(const files::AppData& app, const JsonList& list) {
  return save_list(app, kPendingCommandsFile, list);
}

std::expected<void, std::string> save_command_receipts(const files::AppData& app, const JsonList& list) {
  return save_list(app, kCommandReceiptsFile, list);
}

// Accepts two shapes: the legacy wrapper, checked field by field here and kept unchanged, and the
// current message, which parse_bridge_message checks and returns in the form to keep.
std::optional<nlohmann::json> restore_pending_command_step(nlohmann::json item, std::string_view website_origin) {
  if (item.is_object()) {
    const auto version = item.find("protocolVersion");
    const auto legacy = item.find("legacy");
    // Both marks are needed: version 0 with "legacy" false goes to the normal parser. The integer
    // test also keeps out 0.0, which would compare equal to 0.
    const bool is_legacy_wrapper = version != item.end() && version->is_number_integer() && *version == 0 &&
                                   legacy != item.end() && legacy->is_boolean() && legacy->get<bool>();
    if (is_legacy_wrapper) {
      const auto id = item.find("messageId");
      const auto sent = item.find("sentAt");
      const auto command = item.find("command");
      // Each iterator is compared with end() before it is dereferenced, so the order of these
      // tests matters.
      const bool valid = id != item.end() && id->is_string() &&
                         is_valid_message_id(id->get_ref<const std::string&>()) && sent != item.end() &&
                         sent->is_number_integer() && *sent > 0 && command != item.end() &&
                         validate_bridge_command(*command, website_origin);
      // A wrapper that fails its checks is rejected here and gets no second chance as a current
      // message.
      if (!valid) return std::nullopt;
      return item;
    }
  }
  auto parsed = parse_bridge_message(std::move(item), website_origin);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::expected<JsonList, std::string> load_pending_commands(const files::AppData& app, std::string_view website_origin) {
  auto path = files::app_data_file_path(app, kPendingCommandsFile);
  if (!path) return std::unexpected(path.error());
  std::string text;
  for (int attempt = 1;; ++attempt) {
    auto read = files::read_utf8_file(*path);
    if (read) {
      text = std::move(*read);
      break;
    }
    // No file yet means an empty queue; nothing is written and no retry is spent.
    if (read.error().not_found) return JsonList{};
    // Tested before the pause, so a file that stays unreadable costs 20 reads and 19 pauses. The
    // error then goes to the caller and the file is left alone, since its content may still be
    // good.
    if (attempt == kQueueReadAttempts) return std::unexpected(kQueueRestoreError + read.error().text);
    app.sleep(files::kRetryPause);
  }
  auto parsed = parse_json_document(text);
  // Exactly 100 items still load; 101 count as an invalid file.
  if (!parsed || !parsed->is_array() || parsed->size() > kMaxPendingCommands) return reset_to_empty(app, *path);
  JsonList restored;
  restored.reserve(parsed->size());
  for (auto& item : *parsed) {
    auto kept = restore_pending_command_step(std::move(item), website_origin);
    if (!kept) return reset_to_empty(app, *path);
    restored.push_back(std::move(*kept));
  }
  return restored;
}

std::expected<JsonList, std::string> load_command_receipts(const files::AppData& app) {
  auto path = files::app_data_file_path(app, kCommandReceiptsFile);
  if (!path) return std::unexpected(path.error());
  // Unlike the queue, the ledger is read once; any failure other than a missing file is returned
  // at once, without a reset.
  auto read = files::read_utf8_file(*path);
  if (!read) {
    if (read.error().not_found) return JsonList{};
    return std::unexpected(read.error().text);
  }
  auto parsed = parse_json_document(*read);
  if (!parsed || !parsed->is_array() || parsed->size() > kMaxCommandReceipts) return reset_to_empty(app, *path);
  for (const auto& item : *parsed) {
    if (!is_valid_receipt(item)) return reset_to_empty(app, *path);
  }
  return parsed->get<JsonList>();
}

std::string message_id_of(const nlohmann::json& message) {
  if (!message.is_object()) return {};
  const auto id = message.find("messageId");
  return id != message.end() && id->is_string() ? id->get<std::string>() : std::string();
}

// The ListWrites argument is not read; it makes each caller hand over the lock that keeps the
// copied list current until it is stored.
EnqueueOutcome enqueue_bridge_message(nlohmann::json message, std::string_view message_id, const files::AppData& app,
                                      const BridgeState& state, const ListWrites&) {
  JsonList next;
  {
    auto pending = state.pending_commands->lock();
    if (!pending) return EnqueueOutcome::StorageFailed;
    // Duplicates are looked for before the size is checked, so resending a queued message to a
    // full queue yields AlreadyPending, not QueueFull.
    for (const auto& queued : **pending) {
      if (has_message_id(queued, message_id)) return EnqueueOutcome::AlreadyPending;
    }
    if ((*pending)->size() >= kMaxPendingCommands) return EnqueueOutcome::QueueFull;
    next = **pending;
  }
  next.push_back(std::move(message));
  // On failure the extended copy is dropped and the list in memory stays without the message.
  if (!save_pending_commands(app, next)) return EnqueueOutcome::StorageFailed;
  // Nobody else changed the list meanwhile: every change holds list_writes.
  auto pending = state.pending_commands->lock();
  if (!pending) return EnqueueOutcome::StorageFailed;
  **pending = std::move(next);
  return EnqueueOutcome::Queued;
}

std::optional<nlohmann::json> find_command_receipt(std::string_view message_id, const JsonList& receipts) {
  for (const auto& receipt : receipts) {
    if (has_message_id(receipt, message_id)) return receipt;
  }
  return std::nullopt;
}

// Removes every match, not just the first.
void remove_receipts_for_message(JsonList& receipts, std::string_view message_id) {
  std::erase_if(receipts, [&](const nlohmann::json& r) { return has_message_id(r, message_id); });
}

QueueAndReceipts lock_queue_and_receipts(const BridgeState& state) {
  // Braced initialisation runs left to right: the queue's lock is always taken first.
  return {state.pending_commands->lock(), state.command_receipts->lock()};
}

ListWrites lock_list_writes(const BridgeState& state) { return ListWrites(*state.list_writes); }

// Despite its name this removes nothing: messages stay queued, and are returned again by the next
// call, until bridge_ack_commands takes them out.
std::expected<nlohmann::json, std::string> bridge_drain_commands(std::string_view window, const BridgeState& state) {
  if (window != facts::kMainWindowLabel) return nlohmann::json::array();
  auto pending = state.pending_commands->lock();
  if (!pending) return std::unexpected(pending.error());
  return nlohmann::json(**pending);
}

std::expected<std::uint64_t, std::string> bridge_ack_commands(const files::AppData& app, std::string_view window,
                                                              const BridgeState& state, const nlohmann::json& results) {
  if (window != facts::kMainWindowLabel) return std::unexpected(std::string(kAckWindowError));
  if (!results.is_array()) return std::unexpected(std::string("Command results must be a list."));
  if (results.size() > kMaxCommandResults) return std::unexpected(std::string(kTooManyResultsError));

  // Taken before the list locks and held to the end, so no enqueue can slip a message in between
  // the copy and the final swap, which would erase it.
  const ListWrites writes = lock_list_writes(state);
  JsonList queue;
  JsonList ledger;
  {
    auto [pending, receipts] = lock_queue_and_receipts(state);
    if (!pending) return std::unexpected(pending.error());
    if (!receipts) return std::unexpected(receipts.error());
    queue = **pending;
    ledger = **receipts;
  }
  std::uint64_t acknowledged = 0;
  for (const auto& result : results) {
    // A malformed result is skipped and not counted; the others in the same call still take
    // effect.
    if (!result.is_object()) continue;
    const auto id = result.find("messageId");
    const auto applied = result.find("applied");
    if (id == result.end() || !id->is_string() || applied == result.end() || !applied->is_boolean()) continue;
    const std::string& message_id = id->get_ref<const std::string&>();
    const auto error = result.find("error");
    // A missing or non-string error becomes empty text, and a longer one is cut to 240 characters,
    // because a receipt breaking either rule would make the next load discard the whole ledger.
    const std::string error_text =
        error != result.end() && error->is_string()
            ? std::string(base::first_code_points(error->get_ref<const std::string&>(), kReceiptErrorMaxChars))
            : std::string();
    const auto queued = std::find_if(queue.begin(), queue.end(),
                                     [&](const nlohmann::json& m) { return has_message_id(m, message_id); });
    // Only queued messages can be acknowledged. If one call names the same id twice, the first
    // result wins: it removes the message, the second finds nothing, and the count rises by one.
    if (queued == queue.end()) continue;
    queue.erase(queued);
    // Older receipts for this id go first, so the new one is its sole receipt and sits at the end,
    // keeping the ledger in order of acknowledgement.
    remove_receipts_for_message(ledger, message_id);
    nlohmann::json receipt;
    receipt["acknowledgedAt"] = unix_time_ms();
    receipt["applied"] = applied->get<bool>();
    receipt["error"] = error_text;
    receipt["messageId"] = message_id;
    ledger.push_back(std::move(receipt));
    ++acknowledged;
  }
  // Drops from the front, where the oldest receipts are: 100 stored plus 3 new make 103, so the
  // first 3 go. A longer file would be reset to "[]" by load_command_receipts.
  if (ledger.size() > kMaxCommandReceipts) {
    ledger.erase(ledger.begin(), ledger.begin() + static_cast<std::ptrdiff_t>(ledger.size() - kMaxCommandReceipts));
  }
  // The ledger is written before the queue. If the second write fails, the message is still queued
  // and can be acknowledged again; in the reverse order a failure could leave it in neither file.
  if (auto saved = save_command_receipts(app, ledger); !saved) return std::unexpected(saved.error());
  if (auto saved = save_pending_commands(app, queue); !saved) return std::unexpected(saved.error());
  // Both lists change under both locks, so whoever holds the pair sees a message either queued or
  // acknowledged, not halfway.
  auto [pending, receipts] = lock_queue_and_receipts(state);
  if (!pending) return std::unexpected(pending.error());
  if (!receipts) return std::unexpected(receipts.error());
  **receipts = std::move(ledger);
  **pending = std::move(queue);
  return acknowledged;
}

}  // namespace hollet::bridge
