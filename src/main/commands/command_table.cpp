// The rows as plain data and the by-length index, both built at compile time.
#include "main/commands/command_table.h"

#include <array>

namespace hollet {
namespace {

// Flattens the typed rows into one constant array of plain entries, then indexes that array by
// name length. The index holds positions in the array, and find_command compares bytes just within
// the bucket of the wanted length. Entries sit at the number of their CommandId, so command_entry
// reads its row without a search.
template <class Row>
constexpr CommandEntry entry_of() {
  return {Row::id, Row::name, Row::Args::entries, Row::runs};
}

constexpr auto kCommands = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<CommandEntry, kCommandCount>{entry_of<std::tuple_element_t<I, CommandRows>>()...};
}
(std::make_index_sequence<kCommandCount>{});

constexpr std::size_t kMinNameLength = 11;
constexpr std::size_t kMaxNameLength = 25;
constexpr std::size_t kMaxPerLength = 3;

struct LengthBucket {
  std::array<unsigned char, kMaxPerLength> index{};
  unsigned char count = 0;
};
using LengthIndex = std::array<LengthBucket, kMaxNameLength - kMinNameLength + 1>;

consteval LengthIndex build_length_index() {
  LengthIndex buckets{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const std::size_t length = kCommands[i].name.size();
    // A throw reached in a consteval function stops the build, so a new name outside the limits
    // cannot go unindexed.
    if (length < kMinNameLength || length > kMaxNameLength) throw "name length out of range";
    LengthBucket& bucket = buckets[length - kMinNameLength];
    if (bucket.count == kMaxPerLength) throw "too many names of one length";
    // "bridge_info" has 11 bytes and lands in bucket 0; "reset_notification_status" has 25 and
    // lands in bucket 14.
    bucket.index[bucket.count++] = static_cast<unsigned char>(i);
  }
  return buckets;
}

constexpr LengthIndex kByLength = build_length_index();

}  // namespace

std::span<const CommandEntry> all_commands() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  // Must come before the subtraction below: sizes are unsigned, so a shorter name would wrap round
  // to a huge index.
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  const LengthBucket& bucket = kByLength[name.size() - kMinNameLength];
  for (unsigned char k = 0; k < bucket.count; ++k) {
    const CommandEntry& entry = kCommands[bucket.index[k]];
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const CommandEntry& command_entry(CommandId id) { return kCommands[static_cast<std::size_t>(id)]; }

}  // namespace hollet
