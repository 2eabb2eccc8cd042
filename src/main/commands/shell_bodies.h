// The native shell's commands: closing, the tray setting and the website links. The links
// open through the launcher they are given, so tests can see the address without a browser.
#pragma once

#include "main/commands/command_registry.h"
#include "main/shell/website_links.h"

namespace hollet {

CommandReply close_hollet_body(runtime::App& app, const ArgsOf<CommandId::close_hollet>& args);
CommandReply set_tray_enabled_body(runtime::App& app, const ArgsOf<CommandId::set_tray_enabled>& args);
CommandReply open_dashboard_body(const BrowserLauncher& launch, runtime::App& app,
                                 const ArgsOf<CommandId::open_dashboard>& args);
CommandReply open_site_path_body(const BrowserLauncher& launch, runtime::App& app,
                                 const ArgsOf<CommandId::open_site_path>& args);

}  // namespace hollet
