// The program's backend: GTK 3 windows with WebKitGTK 4.1 web views on X11. This header
// includes no GTK header, so the host's entry can name the backend without seeing GTK.
#pragma once

#include <memory>

#include "../backend.h"

namespace hollet::runtime::gtk {

std::unique_ptr<Backend> make_backend();

}  // namespace hollet::runtime::gtk
