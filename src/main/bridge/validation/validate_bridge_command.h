// The check of one website command: is it one of the twenty command types, and are the members
// that type needs present with the right kind of value. Records inside a command go to the record
// validators (record_validators.h, target_validator.h). Nothing is looked up, trimmed or repaired:
// the page decides about existence and normalises when it applies the command.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace hollet::bridge {

// True when `command` is a valid BridgeCommand. Never throws; keeps no state.
// `website_origin` is the configured origin ("https://norvessa.example"), whose host is the only
// https host a simulator address may name.
bool validate_bridge_command(const nlohmann::json& command, std::string_view website_origin);

}  // namespace hollet::bridge
