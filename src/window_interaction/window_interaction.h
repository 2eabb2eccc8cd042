// Showing windows and their interaction mode. While the windows are pinned a click on them
// must not take the keyboard from the game: they are not focusable, and their non-activating
// input hands the keyboard over only when the page asks for it (a click into a text field).
//
// reveal_window and apply_window_interaction are awaited by asynchronous commands on the
// worker pool; their window requests run on the UI thread, and their platform work runs in
// a task posted there and answered over a one-slot channel.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "runtime/app.h"

namespace hollet::window_interaction {

inline constexpr std::string_view kRevealInterrupted = "Window reveal was interrupted";
inline constexpr std::string_view kInteractionInterrupted = "Window interaction update was interrupted";

// Pinned: shown (and restored) without activation. Not pinned: show, unminimize, focus, in
// that order; the first failure ends it.
std::expected<void, std::string> reveal_window(const runtime::App& app, const runtime::Window& window, bool pinned);

// Focusable while not pinned, then the non-activating input installed (again) on the UI thread.
std::expected<void, std::string> apply_window_interaction(const runtime::App& app, const runtime::Window& window,
                                                          bool pinned);

// The frame the settings window and the simulator viewer share: an undecorated, transparent,
// centred and resizable companion of the HUD that does not take the focus when it is built.
runtime::WindowConfig companion_window_config(std::string label, std::string page, std::string title,
                                              runtime::PhysicalSize size);

// UI thread. Safe to run again on a window that has it.
std::expected<void, std::string> install_non_activating_input(const runtime::Window& window);
// UI thread, start-up only, on the HUD window.
std::expected<void, std::string> configure_hud_resize_boundaries(const runtime::Window& window);

}  // namespace hollet::window_interaction
