// Fuzzes the website message gate the way the bridge runs it on a request body (through the
// bridge's own body parser), plus the simulator address parser on the raw bytes. Properties checked:
// nothing crashes; an accepted message is accepted again after being written out and read back
// (the queue file round trip); an accepted address keeps its meaning when its normalised form
// is parsed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/bridge/bridge_json.h"
#include "main/bridge/validation/simulator_url.h"
#include "main/bridge/validation/validate_bridge_command.h"
#include "main/bridge/validation/website_message.h"

namespace {

constexpr std::string_view kOrigin = "https://norvessa.example";

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using hollet::bridge::parse_bridge_message;

  if (const auto address = hollet::bridge::validate_simulator_url(text, kOrigin)) {
    const auto again = hollet::bridge::validate_simulator_url(address->href(), kOrigin);
    check(again.has_value() && again->href() == address->href());
  }

  auto value = hollet::bridge::parse_json_document(text);
  if (!value) return 0;
  const auto message = parse_bridge_message(std::move(*value), kOrigin);
  if (!message) return 0;

  const nlohmann::json stored = nlohmann::json::parse(message->dump(), nullptr, false);
  if (message->at("protocolVersion") == 0) {
    check(hollet::bridge::validate_bridge_command(stored["command"], kOrigin));
    check(hollet::bridge::is_valid_message_id(stored["messageId"].get<std::string>()));
  } else {
    const auto restored = parse_bridge_message(stored, kOrigin);
    check(restored.has_value() && *restored == stored);
  }
  return 0;
}
