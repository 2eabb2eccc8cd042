/*
 * Turns the main window's position into ratios of the free room in its monitor's work area and
 * back, keeping them in a small JSON file. Saving measures the window, writes the record as text
 * and stores it with retries; restoring reads the file, picks a monitor and computes a position
 * for the window's present size. Ratios let a placement carry over to another resolution or
 * monitor: a window at the right edge returns to the right edge. A missing or refused file
 * restores nothing and is no error.
 */
#include "main/windows/window_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "main/windows/window_labels.h"

namespace hollet {
namespace {

constexpr std::size_t kMaxDepth = 128;
constexpr const char* kExpected = "struct WindowPlacement";

// Reads the placement straight from the parser's events so that duplicates, the two forms and
// the exact number kinds can be told apart; a DOM would already have merged or converted them.
class PlacementReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> error;
  WindowPlacement placement;

  // Called after a successful parse, for what only the end can tell: whether the array had its
  // four elements or the object its required keys. [1,null,0.5] leaves index_ at 3 and fails here.
  bool finish() {
    if (error) return false;
    if (form_ == Form::Array) {
      if (index_ != 4)
        return fail("invalid length " + std::to_string(index_) + ", expected " + kExpected + " with 4 elements");
      return true;
    }
    if (form_ != Form::Object) return fail(std::string("invalid type, expected ") + kExpected);
    // monitorName is not in the list, so an object without it is accepted.
    for (Field field : {Field::Schema, Field::X, Field::Y})
      if (!seen_[static_cast<int>(field)]) return fail("missing field `" + std::string(name_of(field)) + "`");
    return true;
  }

  bool null() override { return scalar(Value::Null, 0, 0); }
  bool boolean(bool) override { return scalar(Value::Other, 0, 0); }
  bool number_integer(number_integer_t v) override { return scalar(Value::Integer, static_cast<double>(v), v); }
  // All values above 255 are passed on as 256, enough for the schemaVersion check to refuse them.
  // A ratio reads the double instead, so 300 still arrives there as 300.0.
  bool number_unsigned(number_unsigned_t v) override {
    return scalar(Value::Integer, static_cast<double>(v), v > 255 ? 256 : static_cast<std::int64_t>(v));
  }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Value::Float, v, 0); }
  bool string(string_t& v) override {
    // Kept aside because scalar() takes only numbers; its Monitor case reads the text back.
    text_ = v;
    return scalar(Value::String, 0, 0);
  }
  bool binary(binary_t&) override { return scalar(Value::Other, 0, 0); }

  bool start_object(std::size_t) override { return open(Form::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Form::Array); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Deeper keys belong to a nested value and must not change current_, which the next value at
    // depth 1 relies on.
    if (depth_ != 1) return true;
    current_ = field_of(k);
    // Only known keys are watched for duplicates; an unknown key may repeat.
    if (current_ != Field::None) {
      if (seen_[static_cast<int>(current_)]) return fail("duplicate field `" + k + "`");
      seen_[static_cast<int>(current_)] = true;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (!error) error = e.what();
    return false;
  }

 private:
  enum class Form { None, Object, Array };
  // The order is fixed: Schema to Y index both kFieldNames and seen_ and are the array form's
  // positions. None stays last, outside those indexes.
  enum class Field { Schema, Monitor, X, Y, None };
  enum class Value { Null, Integer, Float, String, Other };

  // The object form's keys, in the fields' order, which is also the array form's.
  static constexpr std::array<std::string_view, 4> kFieldNames{"schemaVersion", "monitorName", "xRatio", "yRatio"};

  static Field field_of(std::string_view k) {
    auto found = std::ranges::find(kFieldNames, k);
    return found == kFieldNames.end() ? Field::None : static_cast<Field>(found - kFieldNames.begin());
  }
  static std::string_view name_of(Field f) { return kFieldNames[static_cast<std::size_t>(f)]; }

  // Keeps the first error and returns false, which the callbacks pass on to make the parser stop.
  bool fail(std::string text) {
    if (!error) error = std::move(text);
    return false;
  }

  // The field a value at depth 1 belongs to; None for values inside skipped members.
  std::optional<Field> target() {
    if (form_ == Form::Object) return current_;
    // A fifth element ends the parse at once instead of being ignored.
    if (index_ >= 4) {
      ++index_;
      fail(std::string("invalid length, expected ") + kExpected + " with 4 elements");
      return std::nullopt;
    }
    // Array elements take the fields in turn: [1,"A",0.2,0.8] fills Schema, Monitor, X and Y.
    return static_cast<Field>(index_++);
  }

  // The outermost container sets the form; a nested one is a value of the placement's.
  bool open(Form form) {
    // The 128th nested container still opens and the 129th fails, even inside a skipped member.
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    if (depth_ == 1) {
      form_ = form;
      return true;
    }
    return container_value();
  }
  bool close() {
    --depth_;
    return true;
  }

  bool container_value() {
    // open() has already counted this container, so depth 2 means a direct member of the
    // placement.
    if (depth_ != 2) return true;  // inside a value already judged
    auto field = target();
    if (!field) return false;
    if (*field == Field::None) return true;  // an unknown key's value, skipped
    return fail("invalid type for `" + std::string(name_of(*field)) + "`");
  }

  // Judges one plain value by its depth: at 0 the document is a bare value such as 5 and is
  // refused, at 1 it belongs to a field, and deeper it lies inside a skipped container and is
  // ignored.
  bool scalar(Value kind, double number, std::int64_t integer) {
    if (depth_ == 0) return fail(std::string("invalid type, expected ") + kExpected);
    if (depth_ != 1) return true;
    auto field = target();
    if (!field) return false;
    switch (*field) {
      case Field::None:
        return true;
      case Field::Schema:
        // The kind matters as well as the range: 1 is accepted, while 1.0 arrives as Float and is
        // refused.
        if (kind != Value::Integer || integer < 0 || integer > 255)
          return fail("invalid value for `schemaVersion`, expected u8");
        placement.schemaVersion = static_cast<std::uint8_t>(integer);
        return true;
      case Field::Monitor:
        if (kind == Value::Null)
          placement.monitorName.reset();
        else if (kind == Value::String)
          placement.monitorName = text_;
        else
          return fail("invalid type for `monitorName`, expected a string or null");
        return true;
      case Field::X:
      case Field::Y:
        // Whole numbers are fine for a ratio, so 1 reads as 1.0. The range is not checked here;
        // placed_position clamps it.
        if (kind != Value::Integer && kind != Value::Float)
          return fail("invalid type for `" + std::string(name_of(*field)) + "`, expected f64");
        (*field == Field::X ? placement.xRatio : placement.yRatio) = number;
        return true;
    }
    return true;
  }

  Form form_ = Form::None;
  std::size_t depth_ = 0;
  std::size_t index_ = 0;
  Field current_ = Field::None;
  bool seen_[4] = {};
  std::string text_;
};

double clamp_ratio(double ratio) { return std::clamp(ratio, 0.0, 1.0); }

// Limits the value before the cast, because converting a double outside the int32 range is
// undefined behaviour.
std::int32_t saturate(double value) {
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::expected<WindowPlacement, std::string> read_window_placement(std::string_view json_text) {
  PlacementReader reader;
  // The final true makes the parse strict: text after the JSON value is an error.
  const bool parsed = nlohmann::json::sax_parse(json_text, &reader, nlohmann::json::input_format_t::json, true);
  if (!parsed || !reader.finish()) return std::unexpected(reader.error.value_or("invalid placement"));
  return reader.placement;
}

std::string write_window_placement(const WindowPlacement& placement) {
  // ordered_json keeps the members as inserted, in the fields' order; plain json would sort them
  // by key.
  nlohmann::ordered_json record;
  record["schemaVersion"] = placement.schemaVersion;
  record["monitorName"] = placement.monitorName ? nlohmann::ordered_json(*placement.monitorName) : nullptr;
  record["xRatio"] = placement.xRatio;
  record["yRatio"] = placement.yRatio;
  return record.dump();
}

// The share of the free room lying before the window. With position 2400, size 960 and an area of
// 1920 starting at 1920, the offset is 480 and the free room 960, giving 0.5. A window partly
// outside the area is clamped to 0 or 1.
double placement_ratio(std::int32_t position, std::uint32_t size, std::int32_t area_position, std::uint32_t area_size) {
  // No free room gives 0; this also keeps the unsigned subtraction below from wrapping and the
  // divisor from being zero.
  if (area_size <= size) return 0;
  // Subtracted in 64 bits, as the difference of two int32 values may not fit in 32.
  const double offset = static_cast<double>(static_cast<std::int64_t>(position) - area_position);
  return clamp_ratio(offset / static_cast<double>(area_size - size));
}

// The inverse of placement_ratio: ratio 0.5 with size 960 in an area of 2560 starting at 0 gives
// free room 1600 and position 800. A window larger than the area goes to the area's start.
std::int32_t placed_position(double ratio, std::uint32_t size, std::int32_t area_position, std::uint32_t area_size) {
  const double free = area_size >= size ? static_cast<double>(area_size - size) : 0.0;
  const std::int32_t offset = saturate(std::round(free * clamp_ratio(ratio)));  // halves away from zero
  return saturate(static_cast<double>(static_cast<std::int64_t>(area_position) + offset));
}

// A saved monitor that is no longer there falls back to the primary one, then to the first listed;
// the result is empty only when there is neither.
std::optional<runtime::Monitor> choose_placement_monitor(const std::vector<runtime::Monitor>& monitors,
                                                         const std::optional<std::string>& name,
                                                         const std::optional<runtime::Monitor>& primary) {
  if (name) {
    for (const runtime::Monitor& monitor : monitors)
      if (monitor.name && *monitor.name == *name) return monitor;
  }
  if (primary) return primary;
  if (!monitors.empty()) return monitors.front();
  return std::nullopt;
}

// An empty optional is a success with nothing to save: another window, a minimized or hidden one,
// or one on no monitor. An error means a window request failed.
std::expected<std::optional<WindowPlacement>, std::string> measure_window_placement(const runtime::Window& window) {
  if (window.label() != kMainWindowLabel) return std::nullopt;
  auto minimized = window.is_minimized();
  if (!minimized) return std::unexpected(minimized.error());
  if (*minimized) return std::nullopt;
  // A hidden window's position is only what was last asked of it, not where it was seen: a
  // quit or a focus loss after a hide would overwrite the good record with it.
  auto visible = window.is_visible();
  if (!visible) return std::unexpected(visible.error());
  if (!*visible) return std::nullopt;
  auto monitor = window.current_monitor();
  if (!monitor) return std::unexpected(monitor.error());
  if (!*monitor) return std::nullopt;
  auto position = window.outer_position();
  if (!position) return std::unexpected(position.error());
  auto size = window.outer_size();
  if (!size) return std::unexpected(size.error());

  const runtime::ScreenRect& area = (*monitor)->work_area;
  return WindowPlacement{
      .monitorName = (*monitor)->name,
      .xRatio = placement_ratio(position->x, size->width, area.x, area.width),
      .yRatio = placement_ratio(position->y, size->height, area.y, area.height),
  };
}

std::expected<void, std::string> write_placement_file(const files::AppData& data, const WindowPlacement& placement) {
  auto path = files::app_data_file_path(data, kPlacementFileName);
  if (!path) return std::unexpected(path.error());
  return files::write_file_with_retry(*path, write_window_placement(placement), data.sleep);
}

// Measures and writes on the calling thread, retries included; used when the app has no
// PlacementWriter.
std::expected<void, std::string> save_window_placement(const files::AppData& data, const runtime::Window& window) {
  auto placement = measure_window_placement(window);
  if (!placement) return std::unexpected(placement.error());
  if (!*placement) return {};
  return write_placement_file(data, **placement);
}

// True means the window was moved. False leaves it where it is, for a file or monitor that cannot
// be used; an error comes only from a failed window request.
std::expected<bool, std::string> restore_window_placement(const files::AppData& data, const runtime::Window& window) {
  auto path = files::app_data_file_path(data, kPlacementFileName);
  if (!path) return false;
  auto bytes = files::read_utf8_file(*path);
  if (!bytes || bytes->size() > kMaxPlacementFileBytes) return false;
  auto placement = read_window_placement(*bytes);
  if (!placement || placement->schemaVersion != kPlacementSchemaVersion) return false;
  // std::clamp lets NaN through, and the cast in saturate() would then be undefined.
  if (!std::isfinite(placement->xRatio) || !std::isfinite(placement->yRatio)) return false;

  auto monitors = window.available_monitors();
  if (!monitors) return std::unexpected(monitors.error());
  // A failure here is not an error; it only removes the primary monitor as a fallback.
  auto primary = window.primary_monitor();
  auto monitor = choose_placement_monitor(*monitors, placement->monitorName,
                                          primary ? *primary : std::optional<runtime::Monitor>());
  if (!monitor) return false;
  // The present size is used, as none is saved: the same ratio keeps a window resized since then
  // inside the area, as long as it fits.
  auto size = window.outer_size();
  if (!size) return std::unexpected(size.error());

  const runtime::ScreenRect& area = monitor->work_area;
  runtime::PhysicalPosition target{
      placed_position(placement->xRatio, size->width, area.x, area.width),
      placed_position(placement->yRatio, size->height, area.y, area.height),
  };
  if (auto moved = window.set_position(target); !moved) return std::unexpected(moved.error());
  return true;
}

}  // namespace hollet
