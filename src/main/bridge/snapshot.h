// The page's latest published snapshot and its revision. The host never looks inside it; it only
// requires a JSON object whose compact text is at most kMaxSnapshotBytes. The revision is changed
// and read under the snapshot's lock, so a state reply always pairs a snapshot with its own
// revision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/bridge/bridge_state.h"

namespace hollet::bridge {

inline constexpr std::size_t kMaxSnapshotBytes = 524'288;
inline constexpr const char* kSnapshotWindowError = "Only the main Tavrin window may publish Hollet state.";
inline constexpr const char* kSnapshotObjectError = "Hollet snapshot must be an object.";
inline constexpr const char* kSnapshotTooLargeError = "Hollet snapshot is too large.";

// Stores the snapshot when it differs from the stored one; the revision after the call.
std::expected<std::uint64_t, std::string> bridge_set_snapshot(std::string_view window, const BridgeState& state,
                                                              nlohmann::json snapshot);

nlohmann::json poisoned_snapshot_placeholder();

struct SnapshotRead {
  nlohmann::json state;
  std::uint64_t revision = 0;
};

// A copy of the stored snapshot with its revision; the placeholder when the lock is broken.
SnapshotRead clone_bridge_snapshot(const BridgeState& state);

}  // namespace hollet::bridge
