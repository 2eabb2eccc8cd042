// The native shell's commands: closing, the tray setting and the website links.
#include "main/commands/shell_bodies.h"

#include "main/shell/bridge_wiring.h"
#include "main/shell/website_links.h"
#include "main/windows/main_window.h"
#include "main/windows/tray.h"

namespace hollet {
namespace {

// Adapts the shell functions to command replies: this helper turns a result without a value into
// JSON null or its error text, and three of the four bodies answer through it.
CommandReply null_or_error(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return ReplyJson(nullptr);
}

}  // namespace

CommandReply close_hollet_body(runtime::App& app, const ArgsOf<CommandId::close_hollet>& args) {
  return null_or_error(hollet::close_hollet(app, args.get<"window">(), args.get<"tray">()));
}

CommandReply set_tray_enabled_body(runtime::App& app, const ArgsOf<CommandId::set_tray_enabled>& args) {
  auto enabled = hollet::set_tray_enabled(app, args.get<"tray">(), args.get<"enabled">());
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  // Replies with the value the call returned, not with the flag the page asked for.
  return ReplyJson(*enabled);
}

// The launcher comes before the usual two parameters, so it has to be bound first for this to fit
// CommandBody.
CommandReply open_dashboard_body(const BrowserLauncher& launch, runtime::App&,
                                 const ArgsOf<CommandId::open_dashboard>&) {
  return null_or_error(hollet::open_dashboard(website_origin(), launch));
}

CommandReply open_site_path_body(const BrowserLauncher& launch, runtime::App&,
                                 const ArgsOf<CommandId::open_site_path>& args) {
  // The page supplies just the path; the origin comes from website_origin().
  return null_or_error(hollet::open_site_path(website_origin(), args.get<"path">(), launch));
}

}  // namespace hollet
