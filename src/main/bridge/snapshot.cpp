// The new snapshot is measured outside the lock; the lock covers only the comparison, the move
// and the revision step (or the copy on the reading side).
#include "main/bridge/snapshot.h"

#include "base/app_facts.h"
#include "main/bridge/bridge_json.h"

namespace hollet::bridge {

std::expected<std::uint64_t, std::string> bridge_set_snapshot(std::string_view window, const BridgeState& state,
                                                              nlohmann::json snapshot) {
  if (window != facts::kMainWindowLabel) return std::unexpected(std::string(kSnapshotWindowError));
  if (!snapshot.is_object()) return std::unexpected(std::string(kSnapshotObjectError));
  auto text = to_compact_json(snapshot);
  if (!text) return std::unexpected(text.error());
  if (text->size() > kMaxSnapshotBytes) return std::unexpected(std::string(kSnapshotTooLargeError));
  text->clear();
  text->shrink_to_fit();

  auto stored = state.published_snapshot->lock();
  if (!stored) return std::unexpected(stored.error());
  if (**stored == snapshot) return state.snapshot_revision->load();
  **stored = std::move(snapshot);
  return state.snapshot_revision->fetch_add(1) + 1;
}

nlohmann::json poisoned_snapshot_placeholder() { return nlohmann::json{{"ready", false}}; }

SnapshotRead clone_bridge_snapshot(const BridgeState& state) {
  auto stored = state.published_snapshot->lock();
  if (!stored) return SnapshotRead{poisoned_snapshot_placeholder(), state.snapshot_revision->load()};
  return SnapshotRead{**stored, state.snapshot_revision->load()};
}

}  // namespace hollet::bridge
