// Showing a window and switching its interaction mode from a worker thread. Every window step
// is a runtime window request or a task posted to the UI thread and awaited there.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "runtime/app.h"

namespace hollet {

inline constexpr std::string_view REVEAL_INTERRUPTED = "Window reveal was interrupted";
inline constexpr std::string_view INTERACTION_INTERRUPTED = "Window interaction update was interrupted";

// Pinned: shown (restored when minimized) without taking the focus. Not pinned: shown,
// unminimized and focused; the first failing request ends it.
std::expected<void, std::string> reveal_window(const runtime::App& app, const runtime::Window& window,
                                               bool pinned);

// Not focusable while pinned, focusable otherwise. On this platform a window that refuses the
// focus is not activated by clicks either, so nothing beyond the focusable flag is installed.
std::expected<void, std::string> apply_window_interaction(const runtime::App& app,
                                                          const runtime::Window& window, bool pinned);

}  // namespace hollet
