// Internal to the headless backend and its test driver: the loop's queue and the window
// records both sides share, guarded by one mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "headless_backend.h"

namespace hollet::runtime::headless {

struct HeadlessState {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::move_only_function<void()>> tasks;
  bool quitting = false;
  bool ended = false;
  int exit_code = 0;
  std::thread::id ui_thread;
  BackendHost* host = nullptr;
  std::weak_ptr<detail::Core> core;  // set once the setup hook runs

  std::map<WindowId, WindowRecord> windows;
  std::vector<Monitor> monitors{Monitor{"HEADLESS-1", {0, 0}, {1920, 1080}, {0, 0, 1920, 1040}, 1.0}};
  std::optional<std::size_t> primary = 0;

  struct Tray {
    TrayRecord record;
    TrayOptions options;
  };
  std::map<std::string, Tray, std::less<>> trays;
  bool tray_host = true;
  std::optional<std::string> tray_failure;

  std::map<std::uint64_t, std::promise<PageReply>> replies;
  std::map<std::string, std::map<std::string, std::string>> failures_by_label;
  std::uint64_t next_call = 1;

  std::optional<WindowId> id_of(const std::string& label) {
    for (auto& [id, record] : windows)
      if (record.config.label == label) return id;
    return std::nullopt;
  }
};

}  // namespace hollet::runtime::headless
