// The tray icon: one icon per id with a fixed menu, built once and then only shown or hidden.
// Both handlers run on the UI thread. "Shown" means a tray host actually took the icon (an
// embedded XEmbed icon, or an item a StatusNotifierWatcher registered); without a host the
// icon exists and is visible in intent, but nothing displays it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context.h"
#include "types.h"

namespace hollet::runtime {

class App;

struct TrayMenuItem {
  std::string id;
  std::string text;
};

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  std::string icon_id;
  PhysicalPosition position;
};

using TrayMenuHandler = std::function<void(App& app, std::string_view item_id)>;
using TrayIconHandler = std::function<void(App& app, const TrayIconEvent& event)>;
// Called when a tray host takes the icon or lets it go (shown true or false).
using TrayShownHandler = std::function<void(App& app, bool shown)>;

struct TrayIconConfig {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // in display order
  // Off: the menu opens only on the release of the right button.
  bool menu_on_left_click = false;
  std::optional<WindowIcon> icon;
  TrayMenuHandler on_menu;
  TrayIconHandler on_icon;
  TrayShownHandler on_shown;
};

// What a backend builds (the handlers already bound to the application).
struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::optional<WindowIcon> icon;
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void(const TrayIconEvent& event)> on_icon;
  std::function<void(bool shown)> on_shown;
};

}  // namespace hollet::runtime
