// The bodies behind the 24 commands. Each checks its caller first where the command is
// reserved for some windows, with the sentence its feature defines, then does its work.
#pragma once

#include <string>
#include <string_view>

#include "base/app_facts.h"
#include "main/command_registry.h"
#include "main/website_links.h"

namespace hollet {

inline constexpr std::string_view kMainWindowLabel = facts::kMainWindowLabel;
inline constexpr std::string_view kSettingsWindowLabel = facts::kSettingsWindowLabel;
inline constexpr std::string_view kSimulatorLabelPrefix = "simulator-";

// Caller sentences of the reserved commands.
inline constexpr std::string_view kOutlineCallerError = "Only the main window may update its outline";
inline constexpr std::string_view kPinningCallerError = "Only the main window may change overlay pinning";
inline constexpr std::string_view kSettingsCallerError = "This command is only available to the settings window.";
inline constexpr std::string_view kSimulatorCallerError = "This command is only available to simulator windows.";
inline constexpr std::string_view kKeyboardCallerError = "Keyboard input is unavailable in this window";
inline constexpr std::string_view kReminderCallerError = "Only the main window may send reset reminders";
inline constexpr std::string_view kNotificationCallerError = "Notifications are unavailable in this window";

std::string not_yet_available(std::string_view command);

CommandBodies default_command_bodies();

// Puts the five bridge bodies into the table (bridge_info, bridge_repair, bridge_set_snapshot,
// bridge_drain_commands, bridge_ack_commands).
void install_bridge_bodies(CommandBodies& bodies);

// Puts the bodies of the reset clock, reminders, start at login and the settings window
// into the table (sync_game_clock, show_reset_notification, reset_notification_status,
// startup_status, set_startup_enabled, open_settings_window, settings_window_ready,
// hide_settings_window).
void install_settings_bodies(CommandBodies& bodies);
// Puts the native shell's bodies into the table (close_hollet, set_tray_enabled,
// open_dashboard, open_site_path); links open through `launch`.
void install_shell_bodies(CommandBodies& bodies, BrowserLauncher launch);
BrowserLauncher default_browser_launcher();
// Puts the HUD window bodies into the table (set_hud_shape, set_window_lock,
// request_keyboard_focus).
void install_window_bodies(CommandBodies& bodies);

}  // namespace hollet
