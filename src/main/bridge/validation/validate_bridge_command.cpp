// The twenty website command types. The type name is matched exactly (no trimming, no case
// folding); each type then checks its members in a fixed order and stops at the first failure.
// Whole records go to their validators; identifiers only need to be texts.
#include "main/bridge/validation/validate_bridge_command.h"

#include "main/bridge/validation/json_access.h"
#include "main/bridge/validation/record_validators.h"
#include "main/bridge/validation/target_validator.h"

namespace hollet::bridge {
namespace {

using detail::member;
using detail::text_of;
using nlohmann::json;

// Both limits are in bytes and inclusive: a source path of 240 bytes passes and one of 241 fails.
constexpr std::size_t kMapQueryTitleMaxBytes = 100;
constexpr std::size_t kMapQuerySourcePathMaxBytes = 240;

// Any string counts, including an empty one, so {"taskId": ""} passes.
bool is_text(const json& command, std::string_view name) {
  const json* value = member(command, name);
  return value != nullptr && value->is_string();
}

// Used for `patch`, whose contents are not inspected: an empty object is accepted.
bool is_object(const json& command, std::string_view name) {
  const json* value = member(command, name);
  return value != nullptr && value->is_object();
}

// A member holding JSON null counts as present; the validator that receives it has to judge its
// type.
bool is_present(const json& command, std::string_view name) { return member(command, name) != nullptr; }

bool check_add_map_query(const json& command) {
  const json* query = member(command, "query");
  if (query == nullptr || !query->is_object()) return false;
  if (!has_clean_text_field(*query, "title", kMapQueryTitleMaxBytes)) return false;
  const json* source = member(*query, "sourcePath");
  if (source == nullptr || !source->is_string()) return false;
  const std::string_view path = text_of(*source);
  // The empty test has to come before front(), which is undefined on an empty view.
  if (path.empty() || path.size() > kMapQuerySourcePathMaxBytes || path.front() != '/') return false;
  // Refuses a second slash, because browsers read "//host/x" as an address on another host. "/"
  // and "/map" pass; the size test keeps path[1] from being read when the path is a single slash.
  return path.size() == 1 || path[1] != '/';
}

}  // namespace

// A chain of exact comparisons in which each branch returns its own verdict, so a new command type
// needs its own branch before the final return. Only the "upsert-simulator" branch uses
// `website_origin`.
bool validate_bridge_command(const json& command, std::string_view website_origin) {
  const json* type_value = member(command, "type");
  if (type_value == nullptr || !type_value->is_string()) return false;
  const std::string_view type = text_of(*type_value);
  const json& c = command;

  // This branch itself asks for no `profileId`; only the task record is examined.
  if (type == "add-task") {
    const json* task = member(c, "task");
    return task != nullptr && validate_task_source_ref(*task);
  }
  if (type == "update-task") return is_text(c, "profileId") && is_text(c, "taskId") && is_object(c, "patch");
  if (type == "delete-task") return is_text(c, "profileId") && is_text(c, "taskId");
  if (type == "add-target") {
    if (!is_text(c, "profileId")) return false;
    const json* target = member(c, "target");
    return target != nullptr && validate_tracked_target(*target);
  }
  if (type == "update-target") return is_text(c, "profileId") && is_text(c, "targetId") && is_object(c, "patch");
  if (type == "delete-target") return is_text(c, "profileId") && is_text(c, "targetId");
  if (type == "add-profile") {
    const json* profile = member(c, "profile");
    // The profile has to be an object, but only its `entityRef` is looked into; other members are
    // left unchecked.
    return profile != nullptr && profile->is_object() && is_optional_reference(*profile, "entityRef", "character");
  }
  if (type == "update-profile") return is_text(c, "profileId") && is_object(c, "patch");
  // Four types whose only requirement is a text naming the profile.
  if (type == "delete-profile" || type == "set-active-profile" || type == "clear-profile-tasks" ||
      type == "clear-profile-targets") {
    return is_text(c, "profileId");
  }
  if (type == "add-map-pin") {
    const json* pin = member(c, "pin");
    return pin != nullptr && validate_map_pin(*pin);
  }
  if (type == "add-map-route") {
    const json* route = member(c, "route");
    return route != nullptr && validate_map_route(*route);
  }
  if (type == "add-map-query") return check_add_map_query(c);
  if (type == "delete-map-route") return is_text(c, "routeId");
  // Nothing beyond the type is needed, so extra members do not matter.
  if (type == "clear-map-routes") return true;
  if (type == "add-search-favorite") {
    const json* favorite = member(c, "favorite");
    return favorite != nullptr && favorite->is_object() && is_optional_reference(*favorite, "entityRef");
  }
  if (type == "upsert-simulator") {
    // The simulator commands use has_valid_profile_id instead of the looser is_text. The presence
    // test must precede the next line, which dereferences the result of member() without a null
    // check.
    if (!has_valid_profile_id(c) || !is_present(c, "simulator")) return false;
    return validate_simulator(*member(c, "simulator"), website_origin);
  }
  if (type == "delete-simulator") {
    if (!has_valid_profile_id(c)) return false;
    const json* id = member(c, "simulatorId");
    return id != nullptr && id->is_string() && is_valid_simulator_id(text_of(*id));
  }
  // Reached by type names that match no branch, for example "Add-Task".
  return false;
}

}  // namespace hollet::bridge
