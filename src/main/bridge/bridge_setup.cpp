/*
 * Fills the shared bridge state from the data files, finishing each load before taking that
 * member's lock, so no lock waits on a file. The first failure returns at once and leaves members
 * already replaced as they are.
 */
#include "main/bridge/bridge_setup.h"

#include "main/bridge/command_queue.h"
#include "main/bridge/pairing.h"

namespace hollet::bridge {

std::expected<void, std::string> load_bridge_state(const BridgeApp& app, const BridgeState& state) {
  auto token = load_or_create_pairing_token(app.data);
  if (!token) return std::unexpected(token.error());
  {
    auto held = state.token->lock();
    if (!held) return std::unexpected(held.error());
    **held = std::move(*token);
  }
  auto pending = load_pending_commands(app.data, app.website_origin);
  if (!pending) return std::unexpected(pending.error());
  {
    auto held = state.pending_commands->lock();
    if (!held) return std::unexpected(held.error());
    **held = std::move(*pending);
  }
  // list_writes is not taken for either list, so this must run before other threads change them.
  auto receipts = load_command_receipts(app.data);
  if (!receipts) return std::unexpected(receipts.error());
  {
    auto held = state.command_receipts->lock();
    if (!held) return std::unexpected(held.error());
    **held = std::move(*receipts);
  }
  return {};
}

}  // namespace hollet::bridge
