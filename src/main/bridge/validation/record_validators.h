// Checks on the page's records carried by website commands: entity references, identifiers and
// titles, map pins and routes, and saved simulators. Each is a pure function over a parsed JSON
// value that answers true or false and reads only the members it names. Lengths are UTF-8 bytes,
// bounds inclusive, words compared byte for byte; lists are measured before their first item is
// read, so the work is bounded by the limits themselves.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/bridge/validation/simulator_url.h"

namespace hollet::bridge {

inline constexpr std::size_t kEntityIdMaxBytes = 120;
inline constexpr std::size_t kPatchVersionMaxBytes = 48;
inline constexpr std::size_t kProfileIdMaxBytes = 80;
inline constexpr std::size_t kSimulatorIdMaxBytes = 120;
inline constexpr std::size_t kSitePathMaxBytes = 500;

// True for a JSON number written as a non-negative integer without fraction or exponent.
bool is_unsigned_integer(const nlohmann::json& value);

// Clean text of 1 to `max_bytes` bytes: length checked first, then no control character.
bool is_clean_text(std::string_view text, std::size_t max_bytes);
bool has_clean_text_field(const nlohmann::json& object, std::string_view member, std::size_t max_bytes);
bool is_valid_simulator_id(std::string_view text);
bool has_valid_profile_id(const nlohmann::json& command);
// 1 to 500 bytes, first byte "/", and not beginning with "//"; characters are not examined.
bool validate_site_path(std::string_view text);

// An EntityRef; with `expected_kind` its kind must be exactly that.
bool validate_entity_ref(const nlohmann::json& value, std::optional<std::string_view> expected_kind = std::nullopt);
// The member `name` of `object`: absent or null passes; any other value must be an EntityRef
// (of the expected kind, if named).
bool is_optional_reference(const nlohmann::json& object, std::string_view name,
                           std::optional<std::string_view> expected_kind = std::nullopt);
bool validate_task_source_ref(const nlohmann::json& task);
bool validate_map_pin(const nlohmann::json& pin);
bool validate_map_route(const nlohmann::json& route);
bool is_route_type(std::string_view word);
bool validate_route_locations(const nlohmann::json& locations);
bool validate_route_link(const nlohmann::json& link);

// A SavedSimulator; `website_origin` as for validate_bridge_command.
bool validate_simulator(const nlohmann::json& simulator, std::string_view website_origin);
// The simulator's site path: "/simulators/..." (12..1000 bytes) or a build-planner share link.
bool validate_simulator_link(std::string_view text);
bool validate_board_preview(const nlohmann::json& simulator);

}  // namespace hollet::bridge
