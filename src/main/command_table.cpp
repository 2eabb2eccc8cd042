// Constant command table and the by-length index built from it at compile time.
#include "command_table.h"

#include <array>

namespace hollet {
namespace {

using enum ArgKind;

// In these rows the order is the order of taking, and so of error reporting. The key names the
// argument in errors; for Text, OptionalText, Bool, JsonValue, Results and Shape it is also the
// key the body uses to fetch the value, so renaming one means changing the body too. The other
// kinds come from the runtime, not from the page's JSON.
constexpr ArgEntry kSaveBackup[] = {{"app", App}, {"contents", Text}, {"suggestedName", Text}};
constexpr ArgEntry kBridgeInfo[] = {{"state", State}};
constexpr ArgEntry kSetHudShape[] = {{"window", CallingWindow}, {"shape", Shape}};
constexpr ArgEntry kBridgeRepair[] = {{"app", App}, {"state", State}};
constexpr ArgEntry kSetWindowLock[] = {{"app", App}, {"window", CallingWindow}, {"lock", Lock}, {"enabled", Bool}};
constexpr ArgEntry kCloseHollet[] = {{"app", App}, {"window", CallingWindow}, {"tray", Tray}};
constexpr ArgEntry kSyncGameClock[] = {{"service", Text}};
constexpr ArgEntry kSetTrayEnabled[] = {{"app", App}, {"tray", Tray}, {"enabled", Bool}};
constexpr ArgEntry kSetStartupEnabled[] = {{"enabled", Bool}};
constexpr ArgEntry kOpenSitePath[] = {{"path", Text}};
constexpr ArgEntry kBridgeAck[] = {{"app", App}, {"window", CallingWindow}, {"state", State}, {"results", Results}};
constexpr ArgEntry kBridgeSetSnapshot[] = {{"window", CallingWindow}, {"state", State}, {"snapshot", JsonValue}};
constexpr ArgEntry kOpenSettings[] = {{"app", App}, {"lock", Lock}};
// Shared by four commands, so an argument added here becomes required for hide_settings_window,
// request_keyboard_focus, close_simulator_window and reset_notification_status alike.
constexpr ArgEntry kWindowOnly[] = {{"window", CallingWindow}};
constexpr ArgEntry kOpenSimulator[] = {{"app", App}, {"lock", Lock}, {"simulator", JsonValue}, {"title", Text}};
constexpr ArgEntry kWindowAndLock[] = {{"window", CallingWindow}, {"lock", Lock}};
constexpr ArgEntry kWindowAndState[] = {{"window", CallingWindow}, {"state", State}};
// "details" is the only optional text in the table; its body has to read it with optional_text().
constexpr ArgEntry kSimulatorEvent[] = {{"window", CallingWindow}, {"event", Text}, {"details", OptionalText}};
constexpr ArgEntry kShowNotification[] = {{"window", CallingWindow}, {"title", Text}, {"body", Text}};

using enum CommandId;
// A kUi body runs inside the page call handler and holds up the UI thread until it returns, so
// slow work belongs in kPool. A kPool body runs on another thread, possibly beside other bodies.
constexpr auto kUi = RunsOn::UiThread;
constexpr auto kPool = RunsOn::WorkerPool;

// The bridge commands that rewrite its files run on the pool: on a failing disk a write retries
// for seconds, which must not stall the UI thread.
constexpr std::array<CommandEntry, kCommandCount> kCommands = {{
    {save_backup, "save_backup", kSaveBackup, kUi},
    {bridge_info, "bridge_info", kBridgeInfo, kUi},
    {set_hud_shape, "set_hud_shape", kSetHudShape, kPool},
    {bridge_repair, "bridge_repair", kBridgeRepair, kPool},
    {startup_status, "startup_status", {}, kUi},
    {open_dashboard, "open_dashboard", {}, kUi},
    {open_site_path, "open_site_path", kOpenSitePath, kUi},
    {set_window_lock, "set_window_lock", kSetWindowLock, kPool},
    {close_hollet, "close_hollet", kCloseHollet, kUi},
    {sync_game_clock, "sync_game_clock", kSyncGameClock, kPool},
    {set_tray_enabled, "set_tray_enabled", kSetTrayEnabled, kUi},
    {set_startup_enabled, "set_startup_enabled", kSetStartupEnabled, kUi},
    {bridge_ack_commands, "bridge_ack_commands", kBridgeAck, kPool},
    {bridge_set_snapshot, "bridge_set_snapshot", kBridgeSetSnapshot, kUi},
    {open_settings_window, "open_settings_window", kOpenSettings, kPool},
    {hide_settings_window, "hide_settings_window", kWindowOnly, kUi},
    {open_simulator_window, "open_simulator_window", kOpenSimulator, kPool},
    {settings_window_ready, "settings_window_ready", kWindowAndLock, kUi},
    {bridge_drain_commands, "bridge_drain_commands", kWindowAndState, kUi},
    {request_keyboard_focus, "request_keyboard_focus", kWindowOnly, kUi},
    {close_simulator_window, "close_simulator_window", kWindowOnly, kUi},
    {simulator_window_event, "simulator_window_event", kSimulatorEvent, kUi},
    {show_reset_notification, "show_reset_notification", kShowNotification, kUi},
    {reset_notification_status, "reset_notification_status", kWindowOnly, kUi},
}};

// The bounds are the shortest and longest names in use: "save_backup" has 11 characters,
// "reset_notification_status" 25. A new command outside them stops the build in build_length_index
// until they are widened.
constexpr std::size_t kMinNameLength = 11;
constexpr std::size_t kMaxNameLength = 25;
// Reached by lengths 14, 19, 21 and 22, so a fourth name of one of these lengths needs a larger
// value.
constexpr std::size_t kMaxPerLength = 3;

// Positions in kCommands of the names sharing one length. Slots from `count` on hold 0, which is
// also the position of save_backup, so readers must stop at `count`.
struct LengthBucket {
  std::array<unsigned char, kMaxPerLength> index{};
  unsigned char count = 0;
};
using LengthIndex = std::array<LengthBucket, kMaxNameLength - kMinNameLength + 1>;

consteval LengthIndex build_length_index() {
  LengthIndex buckets{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const std::size_t length = kCommands[i].name.size();
    // This function runs only at compile time, where reaching a throw is a build error; nothing
    // can be thrown while the program runs.
    if (length < kMinNameLength || length > kMaxNameLength) throw "name length out of range";
    LengthBucket& bucket = buckets[length - kMinNameLength];
    if (bucket.count == kMaxPerLength) throw "too many names of one length";
    // Positions are added in table order: length 15 lands in bucket 4 with 7 (set_window_lock) and
    // then 9 (sync_game_clock).
    bucket.index[bucket.count++] = static_cast<unsigned char>(i);
  }
  return buckets;
}

constexpr LengthIndex kByLength = build_length_index();

// command_entry and the table of bodies use the id as an array index. A row moved without its
// enumerator would pair a name with another command's body, so the assertion below stops such a
// build.
consteval bool ids_follow_table_order() {
  for (std::size_t i = 0; i < kCommands.size(); ++i)
    if (static_cast<std::size_t>(kCommands[i].id) != i) return false;
  return true;
}
static_assert(ids_follow_table_order());

}  // namespace

// The span covers constant static data in id order and stays valid for the whole run.
std::span<const CommandEntry> all_commands() { return kCommands; }

// Compares at most three names, byte for byte. "sync_game_clock" goes to bucket 15 - 11 = 4,
// differs from set_window_lock and matches at position 9. The returned pointer stays valid for the
// whole run, which lets a pool task keep it after the call has been moved.
const CommandEntry* find_command(std::string_view name) {
  // Has to come first: for a shorter name the unsigned subtraction below would wrap and index far
  // outside the array. An empty name ends here too.
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  const LengthBucket& bucket = kByLength[name.size() - kMinNameLength];
  for (unsigned char k = 0; k < bucket.count; ++k) {
    const CommandEntry& entry = kCommands[bucket.index[k]];
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// No range check: the id must be one of the enumerators, not a number cast from outside.
const CommandEntry& command_entry(CommandId id) { return kCommands[static_cast<std::size_t>(id)]; }

}  // namespace hollet
