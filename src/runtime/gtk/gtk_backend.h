// The program's backend: GTK 3 windows with WebKitGTK 4.1 web views on X11. This header
// includes no GTK header, so the host's entry can name the backend without seeing GTK.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../backend.h"

namespace hollet::runtime::gtk {

std::unique_ptr<Backend> make_backend();

// Test hook: called on the main thread with the address of every navigation the web views
// refuse, once the refusal is decided. Empty by default; the program never sets it.
void set_refused_navigation_hook(std::function<void(const std::string& uri)> hook);

}  // namespace hollet::runtime::gtk
