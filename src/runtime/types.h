// Plain records shared by the runtime interface and its backends: geometry in physical
// pixels, monitors, the options a web window is built from, the events a window reports
// and the directions of a resize drag. No behaviour lives here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hollet::runtime {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// A rectangle on the virtual screen, physical pixels.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// One rectangle of a window's shape, in client coordinates (physical pixels),
// right and bottom exclusive.
struct ShapeRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ShapeRect&) const = default;
};

struct Monitor {
  std::optional<std::string> name;  // the connector name (for example "HDMI-1"), when known
  PhysicalPosition position;
  PhysicalSize size;
  ScreenRect work_area;  // the monitor less panels and docks
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

enum class ResizeDirection { North, East, South, West, NorthEast, SouthEast, SouthWest, NorthWest };

// "North", "NorthEast", ... exactly as the page sends them; anything else gives none.
std::optional<ResizeDirection> parse_resize_direction(std::string_view text);

// How a web window is built, either from the application configuration or at run time.
// Sizes are logical pixels of the content area.
struct WindowConfig {
  std::string label;
  std::string page = "index.html";  // an embedded asset path, resolved against the app's origin
  std::string title;
  std::uint32_t width = 800;
  std::uint32_t height = 600;
  std::optional<PhysicalSize> min_size;  // logical pixels despite the type's name
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
  // Run at the start of every page load of the main frame, before the page's scripts.
  std::optional<std::string> initialization_script;
};

// What a window reports to the window-event hooks (on the UI thread).
enum class WindowEventKind {
  Focused,         // focused carries gained (true) or lost (false)
  CloseRequested,  // the hook may cancel it; otherwise the window is destroyed
  Moved,           // position carries the new outer position
  Resized,         // size carries the new inner size
  Destroyed,
  ScaleFactorChanged,
  ThemeChanged,
  DragDrop,
  Unrealized,  // the platform window is gone; a later one may take its place
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Destroyed;
  bool focused = false;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;

  // CloseRequested only: keeps the window open.
  void cancel_close() { close_cancelled = true; }
  bool close_cancelled = false;
};

}  // namespace hollet::runtime
