// The message envelope. A protocol-1 message is checked and handed back unchanged (members the
// check does not know stay); a bare command is checked and wrapped into a legacy message whose id
// joins the wrapping time and a random 32-bit value. Refusals carry only their code.
#include "main/bridge/validation/website_message.h"

#include <array>
#include <charconv>
#include <random>
#include <string>
#include <utility>

#include "main/bridge/validation/json_access.h"
#include "main/bridge/validation/record_validators.h"
#include "main/bridge/validation/validate_bridge_command.h"

namespace hollet::bridge {
namespace {

using detail::member;
using detail::text_of;
using nlohmann::json;

std::uint64_t system_unix_time_ms() { return unix_time_ms_of(std::chrono::system_clock::now()); }

std::uint32_t thread_random_u32() {
  // Ids are not secret; a per-thread engine seeded once keeps wrapping cheap and lock-free.
  thread_local std::mt19937 engine{std::random_device{}()};
  // mt19937 yields 32-bit values in a type that may be wider, so the cast drops nothing.
  return static_cast<std::uint32_t>(engine());
}

// Time 1700000000000 with random value 0xAB gives "legacy-1700000000000-000000ab". The longest id
// is 7 + 20 + 1 + 8 = 36 bytes, well within kMessageIdMaxBytes.
std::string legacy_message_id(std::uint64_t time_ms, std::uint32_t random) {
  // A 64-bit number has at most 20 decimal digits, so to_chars cannot run out of room and its
  // error code is not read. It writes no terminator, which is why the append below uses the end
  // pointer.
  std::array<char, 32> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), time_ms).ptr;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(kLegacyMessageIdPrefix);
  id.append(digits.data(), end);
  id.push_back('-');
  // Goes from the top four bits to the lowest, always giving eight digits with leading zeros kept.
  for (int shift = 28; shift >= 0; shift -= 4) id.push_back(kHex[(random >> shift) & 0xF]);
  return id;
}

// The type is tested before get(), so a text such as "1" compares as unequal instead of throwing.
bool is_unsigned_equal(const json* value, std::uint64_t expected) {
  return value != nullptr && is_unsigned_integer(*value) && value->get<std::uint64_t>() == expected;
}

// Only the presence of `command` is required here. A missing command is therefore refused as
// Message, and one that is present but invalid as Command, by the caller.
bool has_valid_envelope(const json& message) {
  const json* id = member(message, "messageId");
  if (id == nullptr || !id->is_string() || !is_valid_message_id(text_of(*id))) return false;
  const json* sent = member(message, "sentAt");
  if (sent == nullptr || !is_unsigned_integer(*sent) || sent->get<std::uint64_t>() == 0) return false;
  const json* source = member(message, "source");
  if (source == nullptr || !source->is_string() || text_of(*source) != kWebsiteMessageSource) return false;
  return member(message, "command") != nullptr;
}

}  // namespace

std::string_view refusal_code(MessageRefusal refusal) {
  switch (refusal) {
    case MessageRefusal::ProtocolVersion:
      return "protocol-version";
    case MessageRefusal::Message:
      return "message";
    case MessageRefusal::Command:
      return "command";
  }
  // Reached only by a value outside the enumerators; without it control would run off the end of
  // the function.
  return "message";
}

// Built on the first call, with initialisation that C++ guards against concurrent callers. The
// returned reference stays usable until static objects are destroyed at exit.
const LegacyWrapSources& default_legacy_wrap_sources() {
  static const LegacyWrapSources sources{system_unix_time_ms, thread_random_u32};
  return sources;
}

std::uint64_t unix_time_ms_of(std::chrono::system_clock::time_point when) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  // Without the clamp a negative count would wrap to a huge unsigned number. A reading 5 ms before
  // 1970 gives 0.
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

bool is_valid_message_id(std::string_view text) { return is_clean_text(text, kMessageIdMaxBytes); }

std::expected<json, MessageRefusal> parse_bridge_message(json value, std::string_view website_origin) {
  return parse_bridge_message(std::move(value), website_origin, default_legacy_wrap_sources());
}

std::expected<json, MessageRefusal> parse_bridge_message(json value, std::string_view website_origin,
                                                         const LegacyWrapSources& sources) {
  if (!value.is_object()) return std::unexpected(MessageRefusal::Message);

  const json* version = member(value, "protocolVersion");
  // Only a missing `protocolVersion` selects the legacy branch. A member that is null, 0 or 2 goes
  // on to the version check and is refused there.
  if (version == nullptr) {
    // A bare command from a website that predates the envelope.
    if (!validate_bridge_command(value, website_origin)) return std::unexpected(MessageRefusal::Command);
    // The sources are called in the order clock, random, clock, which substitutes returning a
    // sequence depend on. The time in the id and `sentAt` are separate readings and may differ.
    const std::uint64_t id_time = sources.unix_time_ms();
    std::string id = legacy_message_id(id_time, sources.random_u32());
    const std::uint64_t sent_at = sources.unix_time_ms();
    json wrapper = json::object();
    // Moved only after validation has finished reading it; `value` must not be read after this.
    wrapper["command"] = std::move(value);
    wrapper["legacy"] = true;
    wrapper["messageId"] = std::move(id);
    // The explicit type makes the library store an unsigned number; a plain 0 would be stored as a
    // signed one.
    wrapper["protocolVersion"] = std::uint64_t{0};
    wrapper["sentAt"] = sent_at;
    wrapper["source"] = kLegacyMessageSource;
    return wrapper;
  }

  // The version is judged before the envelope, so a message of another protocol gets its own code
  // even if the rest is malformed too.
  if (!is_unsigned_equal(version, kBridgeProtocolVersion)) return std::unexpected(MessageRefusal::ProtocolVersion);
  if (!has_valid_envelope(value)) return std::unexpected(MessageRefusal::Message);
  // The dereference relies on has_valid_envelope having found `command`, so these two checks
  // cannot be swapped.
  if (!validate_bridge_command(*member(value, "command"), website_origin)) {
    return std::unexpected(MessageRefusal::Command);
  }
  return value;
}

}  // namespace hollet::bridge
