// The main window's position kept across restarts as two ratios of the free room inside the
// work area of its monitor, with that monitor's name, so it comes back at the same relative
// place after a resolution change or on another monitor when its own is gone.
//
// The file holds compact JSON {"schemaVersion":1,"monitorName":...,"xRatio":...,"yRatio":...}.
// Its reader is strict: an object (keys in any order, unknown keys skipped, a known key twice
// refused) or an array of exactly four elements; nothing but white space after the value.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/files/app_data_files.h"
#include "runtime/app.h"

namespace hollet {

inline constexpr std::string_view kPlacementFileName = "main-window-placement.json";
inline constexpr std::size_t kMaxPlacementFileBytes = 1024;
inline constexpr std::uint8_t kPlacementSchemaVersion = 1;

struct WindowPlacement {
  std::uint8_t schemaVersion = kPlacementSchemaVersion;
  std::optional<std::string> monitorName;
  double xRatio = 0;
  double yRatio = 0;
  bool operator==(const WindowPlacement&) const = default;
};

// The errors name the expected value "struct WindowPlacement".
std::expected<WindowPlacement, std::string> read_window_placement(std::string_view json_text);
std::string write_window_placement(const WindowPlacement& placement);

// Position of a window inside a work area as a ratio of the free room, clamped to 0..1; 0 when
// the window is as wide (tall) as the area or wider.
double placement_ratio(std::int32_t position, std::uint32_t size, std::int32_t area_position, std::uint32_t area_size);
// The inverse: the position for a ratio (clamped to 0..1), rounded half away from zero,
// saturating at the limits of a signed 32-bit position.
std::int32_t placed_position(double ratio, std::uint32_t size, std::int32_t area_position, std::uint32_t area_size);

// The stored monitor by name (byte for byte), else the primary one, else the first; none when
// the list is empty.
std::optional<runtime::Monitor> choose_placement_monitor(const std::vector<runtime::Monitor>& monitors,
                                                         const std::optional<std::string>& name,
                                                         const std::optional<runtime::Monitor>& primary);

// The placement of "main" as it stands (UI thread); none for any other window, a minimized or
// hidden one or one on no monitor.
std::expected<std::optional<WindowPlacement>, std::string> measure_window_placement(const runtime::Window& window);
// Writes the file with the data files' retries; may wait seconds on a failing disk.
std::expected<void, std::string> write_placement_file(const files::AppData& data, const WindowPlacement& placement);
// Both in one call: any other window, a minimized one or one on no monitor is skipped with
// success.
std::expected<void, std::string> save_window_placement(const files::AppData& data, const runtime::Window& window);
// True when the window was moved to the stored place; false for a missing or unusable file.
std::expected<bool, std::string> restore_window_placement(const files::AppData& data, const runtime::Window& window);

}  // namespace hollet
