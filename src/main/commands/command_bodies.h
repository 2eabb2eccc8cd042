// The program's 24 command bodies in the table's order, and the page-call handler over them.
// Each body is a free function over its command's argument record, declared beside the feature
// it serves (bridge_bodies.h, settings_bodies.h, shell_bodies.h, window_bodies.h,
// simulator_window.h).
#pragma once

#include "main/commands/command_registry.h"
#include "main/shell/website_links.h"
#include "runtime/app.h"

namespace hollet {

// Every body; the website links open through `launch`.
CommandBodies default_command_bodies(BrowserLauncher launch);

// The program's handler, over the real bodies with links opened in the browser.
bool app_invoke_handler(runtime::App& app, runtime::Invoke& invoke);

}  // namespace hollet
