// The two one-flag shared states that start-up registers beside BridgeState. Each flag is a
// single atomic value, read and written on its own; no lock guards them.
#pragma once

#include <atomic>

namespace hollet {

// True while the tray icon is shown and closing the main window hides it to the tray.
// True at start until the page sends the player's saved setting.
struct TraySettings {
  std::atomic<bool> enabled{true};
};

// True while the windows are pinned (always on top and not focusable). False at start.
struct WindowLockState {
  std::atomic<bool> enabled{false};
};

}  // namespace hollet
