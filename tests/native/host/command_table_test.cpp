#include "main/commands/command_table.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace hollet {
namespace {

// A body reads its arguments from its command's record, by key. A key the row does not declare,
// misspelt or belonging to another command, does not compile; nor does the caller's label for a
// command that does not take the calling window.
template <CommandId Id, FixedString Key>
concept Readable = requires(const ArgsOf<Id>& args) {
  args.template get<Key>();
};
template <CommandId Id>
concept KnowsCaller = requires(const ArgsOf<Id>& args) {
  args.caller();
};

static_assert(Readable<CommandId::save_backup, "suggestedName">);
static_assert(!Readable<CommandId::save_backup, "suggestedname">);
static_assert(!Readable<CommandId::save_backup, "path">);
static_assert(!Readable<CommandId::save_backup, "app">);  // every body is handed the application itself
static_assert(Readable<CommandId::set_window_lock, "lock">);
static_assert(!Readable<CommandId::set_tray_enabled, "lock">);
static_assert(KnowsCaller<CommandId::bridge_set_snapshot>);
static_assert(!KnowsCaller<CommandId::bridge_info>);
static_assert(!KnowsCaller<CommandId::open_simulator_window>);

// The bridge's file writers among them: a failing disk retries for seconds, never on the UI thread.
TEST(CommandTable, EveryNameIsFoundAndOnlyTheSevenAsyncCommandsLeaveTheUiThread) {
  const std::set<std::string> async = {"set_hud_shape",        "set_window_lock",       "sync_game_clock",
                                       "open_settings_window", "open_simulator_window", "bridge_repair",
                                       "bridge_ack_commands"};
  std::set<std::string> names;
  for (const CommandEntry& entry : all_commands()) {
    names.insert(std::string(entry.name));
    const CommandEntry* found = find_command(entry.name);
    ASSERT_NE(found, nullptr) << entry.name;
    EXPECT_EQ(found, &entry);
    EXPECT_EQ(&command_entry(entry.id), &entry);
    EXPECT_EQ(entry.runs == RunsOn::WorkerPool, async.contains(std::string(entry.name))) << entry.name;
  }
  EXPECT_EQ(names.size(), 24u);
}

TEST(CommandTable, NearMissesMatchNothing) {
  for (const char* name : {"Save_backup", "SAVE_BACKUP", "save_backup ", " save_backup", "save-backup", "bridge_info\n",
                           "bridge_inf", "bridge_infoo", "", "x", "set_window_lock_", "reset_notification_statuses",
                           "show_reset_notificatio", "plugin:window|start_dragging"}) {
    EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  }
  // An embedded NUL is part of the name, not its end.
  EXPECT_EQ(find_command(std::string_view("bridge_info\0", 12)), nullptr);
}

// The order of taking decides which error a call with several bad arguments gets.
TEST(CommandTable, ArgumentsAreTakenInTheDocumentedOrder) {
  auto keys = [](std::string_view name) {
    std::string out;
    for (const ArgEntry& arg : find_command(name)->args) out += std::string(arg.key) + ",";
    return out;
  };
  EXPECT_EQ(keys("save_backup"), "app,contents,suggestedName,");
  EXPECT_EQ(keys("set_window_lock"), "app,window,lock,enabled,");
  EXPECT_EQ(keys("bridge_ack_commands"), "app,window,state,results,");
  EXPECT_EQ(keys("open_simulator_window"), "app,lock,simulator,title,");
  EXPECT_EQ(keys("simulator_window_event"), "window,event,details,");
  EXPECT_EQ(keys("show_reset_notification"), "window,title,body,");
  EXPECT_EQ(keys("startup_status"), "");
}

}  // namespace
}  // namespace hollet
