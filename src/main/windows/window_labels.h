// The windows' labels, and the sentences a command answers when it is called from a window
// it is not meant for. Many parts of the host test a caller's label; they all read it here.
#pragma once

#include <string_view>

#include "base/app_facts.h"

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

}  // namespace hollet
