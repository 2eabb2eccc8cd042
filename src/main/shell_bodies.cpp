// The native shell's commands: closing, the tray setting and the website links.
#include "main/bridge_wiring.h"
#include "main/command_bodies.h"
#include "main/main_window.h"
#include "main/tray.h"
#include "main/website_links.h"
#include "runtime/open_uri.h"

namespace hollet {
namespace {

// Success becomes a JSON null reply, and a failure passes its text on unchanged.
CommandReply null_or_error(std::expected<void, std::string> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return ReplyJson(nullptr);
}

}  // namespace

// Fills the table slots of the four shell commands, each indexed by its CommandId. The launcher is
// copied into both link bodies, so they do not depend on this call's parameter, whereas the set
// helper refers to bodies and is used only here.
void install_shell_bodies(CommandBodies& bodies, BrowserLauncher launch) {
  auto set = [&bodies](CommandId id, CommandBody body) { bodies[static_cast<std::size_t>(id)] = std::move(body); };
  set(CommandId::close_hollet, [](runtime::App& app, const TakenArgs& args) -> CommandReply {
    return null_or_error(hollet::close_hollet(app, *args.window, *args.tray));
  });
  set(CommandId::set_tray_enabled, [](runtime::App& app, const TakenArgs& args) -> CommandReply {
    auto enabled = hollet::set_tray_enabled(app, *args.tray, args.flag("enabled"));
    if (!enabled) return std::unexpected(std::move(enabled.error()));
    // The reply carries the value that set_tray_enabled returned, not the flag the page sent.
    return ReplyJson(*enabled);
  });
  set(CommandId::open_dashboard, [launch](runtime::App&, const TakenArgs&) -> CommandReply {
    return null_or_error(hollet::open_dashboard(website_origin(), launch));
  });
  set(CommandId::open_site_path, [launch](runtime::App&, const TakenArgs& args) -> CommandReply {
    // The page supplies only the path; the origin comes from website_origin, so a caller cannot
    // choose another one here.
    return null_or_error(hollet::open_site_path(website_origin(), args.text("path"), launch));
  });
}

BrowserLauncher default_browser_launcher() { return runtime::open_uri_in_browser; }

}  // namespace hollet
