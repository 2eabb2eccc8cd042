/*
 * Overwrites variables in the process environment while keeping a record of the values they
 * replaced, so a list without those changes can be built on request. Setting a variable fills the
 * record first and then changes the environment; building the list reads both.
 */
#include "web_process_environment.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

extern char** environ;

namespace hollet::runtime {
namespace {

// Each variable's value before the program first set it; nullopt when it was unset.
std::map<std::string, std::optional<std::string>>& replaced() {
  static std::map<std::string, std::optional<std::string>> values;
  return values;
}

}  // namespace

void set_for_web_processes(const std::string& name, const std::string& value) {
  // Only the first call for a name records a value; a second would otherwise save the program's
  // own setting as the earlier one.
  if (!replaced().contains(name)) {
    const char* before = std::getenv(name.c_str());
    replaced()[name] = before ? std::optional<std::string>(before) : std::nullopt;
  }
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> environment_for_other_programs() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // Recorded names are skipped here and added from the record below, so a changed variable does
    // not appear twice.
    if (replaced().contains(std::string(text.substr(0, text.find('='))))) continue;
    entries.emplace_back(text);
  }
  for (const auto& [name, before] : replaced())
    if (before) entries.push_back(name + "=" + *before);
  return entries;
}

}  // namespace hollet::runtime
