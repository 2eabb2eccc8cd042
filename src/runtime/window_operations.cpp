// Each handler answers with the value of its own command only; reading the window's facts
// is shared, choosing the fact is not.
#include "window_operations.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core.h"

namespace hollet::runtime::detail {
namespace {

using Result = std::expected<Json, std::string>;

// Coordinates are signed: a monitor to the left of the origin can give {"x": -1920, "y": 0}.
Json position_json(PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }
// No monitor becomes JSON null as a whole. A monitor without a known name still has its "name"
// key, set to null, so the object's shape does not vary for the page.
Json monitor_json(const std::optional<Monitor>& monitor) {
  if (!monitor) return nullptr;
  Json name = monitor->name ? Json(*monitor->name) : Json(nullptr);
  return Json{{"name", name},
              {"position", position_json(monitor->position)},
              {"size", size_json(monitor->size)},
              {"workArea",
               {{"position", position_json({monitor->work_area.x, monitor->work_area.y})},
                {"size", size_json({monitor->work_area.width, monitor->work_area.height})}}},
              {"scaleFactor", monitor->scale_factor}};
}

// An operation without a value answers JSON null on success; its error text passes through
// unchanged.
Result to_json(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(result.error());
  return Json(nullptr);
}

// A missing argument and one of another type give the same error, and nothing is converted: the
// number 5 is refused, not read as "5". An empty string is still a string and passes.
std::expected<std::string, std::string> text_arg(const PluginCall& call, const char* name) {
  auto found = call.args.find(name);
  if (found == call.args.end() || !found->is_string())
    return std::unexpected("invalid args `" + std::string(name) + "` for command `" + std::string(call.key) +
                           "`: expected a string");
  return found->get<std::string>();
}

Backend& backend(const PluginCall& call) { return call.core.backend(); }
WindowId id(const PluginCall& call) { return call.window.id(); }

// A handler answering one fact of the calling window.
template <auto Pick>
Result fact(const PluginCall& call) {
  // All the facts are fetched and Pick then chooses one. Pick is a template argument, not a
  // captured value, so each fact<...> is an ordinary function whose address fits the PluginHandler
  // pointer in the table.
  auto facts = backend(call).facts(id(call));
  if (!facts) return std::unexpected(facts.error());
  return Pick(*facts);
}

// Two kinds of absence are kept apart: a failed query is an error for the page, while a query that
// succeeds but finds no monitor answers null.
Result monitor_answer(std::expected<std::optional<Monitor>, std::string> monitor) {
  if (!monitor) return std::unexpected(monitor.error());
  return monitor_json(*monitor);
}

// ---- events ----

Result listen(const PluginCall& call) {
  // Events reach every page anyway; listening only has to be a well-formed call.
  auto event = text_arg(call, "event");
  if (!event) return std::unexpected(event.error());
  // The event name is checked only for being a string and is not stored; the call then fails only
  // if the core no longer has the calling window.
  if (!call.core.exists(id(call))) return std::unexpected(std::string(Core::kWindowGone));
  return Json(nullptr);
}

// The common end of emit and emit_to, which differ only in how they choose the targets.
Result emit_to_windows(const PluginCall& call, const std::string& event, const std::vector<Window>& targets) {
  // The key is looked up only once it is known to exist, because args is const and the lookup
  // cannot add it. A call without a payload sends null.
  Json payload = call.args.contains("payload") ? call.args["payload"] : Json(nullptr);
  // The result of each send is dropped on purpose: one window that cannot take the event must not
  // keep it from the windows after it, and the caller gets null either way.
  for (auto& target : targets) (void)call.core.emit(target.id(), event, payload);
  return Json(nullptr);
}

// The targets are the core's whole window list; the calling window is not filtered out.
Result emit(const PluginCall& call) {
  auto event = text_arg(call, "event");
  if (!event) return std::unexpected(event.error());
  return emit_to_windows(call, *event, call.core.windows());
}

// The event is checked before the target, so a call lacking both reports the event.
Result emit_to(const PluginCall& call) {
  auto event = text_arg(call, "event");
  if (!event) return std::unexpected(event.error());
  auto target = text_arg(call, "target");
  if (!target) return std::unexpected(target.error());
  std::vector<Window> targets;
  // An unknown label leaves the list empty, so the event goes nowhere and the call still succeeds
  // with null.
  if (auto found = call.core.window_by_label(*target)) targets.push_back(*found);
  return emit_to_windows(call, *event, targets);
}

// ---- window operations ----

Result start_resize_dragging(const PluginCall& call) {
  auto text = text_arg(call, "direction");
  if (!text) return std::unexpected(text.error());
  // There are two separate failures: a direction that is not a string ends in text_arg above,
  // while a string such as "north" gets this far and is refused as unknown.
  auto direction = parse_resize_direction(*text);
  if (!direction) return std::unexpected("unknown resize direction \"" + *text + "\"");
  return to_json(backend(call).start_resize_dragging(id(call), *direction));
}

Result set_always_on_top(const PluginCall& call) {
  // Only a JSON boolean is accepted; 1 and "true" are refused, not converted.
  auto value = call.args.find("value");
  if (value == call.args.end() || !value->is_boolean())
    return std::unexpected(std::string("invalid args `value` for command `set_always_on_top`: expected a boolean"));
  return to_json(backend(call).set_always_on_top(id(call), value->get<bool>()));
}

Result toggle_maximize(const PluginCall& call) { return to_json(backend(call).toggle_maximize(id(call))); }

Result available_monitors(const PluginCall& call) {
  auto monitors = backend(call).monitors();
  if (!monitors) return std::unexpected(monitors.error());
  // Starting from an explicit array makes an empty monitor list reach the page as [] and not as
  // null.
  Json list = Json::array();
  for (auto& monitor : *monitors) list.push_back(monitor_json(monitor));
  return list;
}

// The answer holds labels only, as plain strings in the order the core lists its windows. A label
// is also what emit_to expects as its target.
Result get_all_windows(const PluginCall& call) {
  Json list = Json::array();
  for (auto& window : call.core.windows()) list.push_back(window.label());
  return list;
}

using Facts = Backend::WindowFacts;

// Keys are compared whole, prefix included. Entries are plain function pointers, so a lambda here
// must capture nothing and must return Result exactly; those that return a bare Json therefore
// spell out the return type, while to_json already gives it. Some keys share a handler: unlisten
// runs listen, and both maximize toggles run toggle_maximize. If a key were entered twice, the
// earlier entry would win.
constexpr auto kHandlers = std::to_array<std::pair<std::string_view, PluginHandler>>({
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", listen},
    {"plugin:event|emit", emit},
    {"plugin:event|emit_to", emit_to},
    {"plugin:app|version", [](const PluginCall& c) -> Result { return Json(c.core.context().config.version); }},
    {"plugin:app|name", [](const PluginCall& c) -> Result { return Json(c.core.context().config.product_name); }},
    {"plugin:app|identifier", [](const PluginCall& c) -> Result { return Json(c.core.context().config.identifier); }},
    {"plugin:window|start_dragging", [](const PluginCall& c) { return to_json(backend(c).start_dragging(id(c))); }},
    {"plugin:window|start_resize_dragging", start_resize_dragging},
    {"plugin:window|set_always_on_top", set_always_on_top},
    {"plugin:window|close", [](const PluginCall& c) { return to_json(c.window.close()); }},
    {"plugin:window|hide", [](const PluginCall& c) { return to_json(c.window.hide()); }},
    {"plugin:window|show", [](const PluginCall& c) { return to_json(c.window.show()); }},
    {"plugin:window|unminimize", [](const PluginCall& c) { return to_json(c.window.unminimize()); }},
    {"plugin:window|set_focus", [](const PluginCall& c) { return to_json(c.window.set_focus()); }},
    {"plugin:window|internal_toggle_maximize", toggle_maximize},
    {"plugin:window|toggle_maximize", toggle_maximize},
    {"plugin:window|inner_size", fact<[](const Facts& f) { return size_json(f.inner_size); }>},
    {"plugin:window|outer_size", fact<[](const Facts& f) { return size_json(f.outer_size); }>},
    {"plugin:window|inner_position", fact<[](const Facts& f) { return position_json(f.inner_position); }>},
    {"plugin:window|outer_position", fact<[](const Facts& f) { return position_json(f.outer_position); }>},
    {"plugin:window|scale_factor", fact<[](const Facts& f) { return Json(f.scale_factor); }>},
    {"plugin:window|is_visible", fact<[](const Facts& f) { return Json(f.visible); }>},
    {"plugin:window|is_maximized", fact<[](const Facts& f) { return Json(f.maximized); }>},
    {"plugin:window|is_minimized", fact<[](const Facts& f) { return Json(f.minimized); }>},
    {"plugin:window|is_focused", fact<[](const Facts& f) { return Json(f.focused); }>},
    {"plugin:window|is_always_on_top", fact<[](const Facts& f) { return Json(f.always_on_top); }>},
    {"plugin:window|title", fact<[](const Facts& f) { return Json(f.title); }>},
    {"plugin:window|current_monitor", [](const PluginCall& c) { return monitor_answer(backend(c).monitor_of(id(c))); }},
    {"plugin:window|primary_monitor", [](const PluginCall& c) { return monitor_answer(backend(c).primary_monitor()); }},
    {"plugin:window|available_monitors", available_monitors},
    {"plugin:window|get_all_windows", get_all_windows},
});

}  // namespace

// Defined outside the unnamed namespace because the header offers it to other code; the handlers
// above reach it through that declaration.
Json size_json(PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }

// The search compares each pair's first member, the key. An unknown key gives nullptr, which the
// caller must test before calling.
PluginHandler find_plugin_handler(std::string_view key) {
  auto found = std::ranges::find(kHandlers, key, &std::pair<std::string_view, PluginHandler>::first);
  return found == kHandlers.end() ? nullptr : found->second;
}

}  // namespace hollet::runtime::detail
