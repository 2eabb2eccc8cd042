// Internal to the runtime: the platform-neutral core behind App, Window and Responder.
// It keeps the window registry, dispatches page calls (permission check, the runtime's own
// plugin commands, the application's invoke handler), carries replies and events back
// through the backend, and runs the window-event hooks. Host code never includes this.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "app.h"
#include "backend.h"
#include "worker_pool.h"

namespace hollet::runtime::detail {

// Compact JSON text of a value, invalid UTF-8 replaced: what replies and events carry.
std::string dump(const Json& value);

class Core final : public BackendHost, public std::enable_shared_from_this<Core> {
 public:
  Core(ApplicationContext context, AppBuilder::Parts parts, std::unique_ptr<Backend> backend);
  ~Core() override;

  // Runs the application on the calling thread (see run_app).
  std::expected<int, RunError> run();

  // BackendHost
  void page_message(WindowId window, std::string_view page_url, bool main_frame, std::string_view text) override;
  void window_event(WindowId window, WindowEvent& event) override;
  std::optional<std::string> asset(std::string_view path) override;
  std::string interface_script(WindowId window) const override;

  // Used by App / Window / Responder.
  const ApplicationContext& context() const { return context_; }
  Backend& backend() { return *backend_; }
  std::optional<Window> window_by_label(std::string_view label);
  std::optional<std::string> label_of(WindowId id) const;
  std::vector<Window> windows();
  std::expected<Window, std::string> create_window(WindowConfig config);
  std::expected<void, std::string> destroy_window(WindowId id);
  std::shared_ptr<void> state(std::type_index type) const;
  std::expected<void, std::string> post(Task task);
  bool on_ui_thread() const { return backend_->on_ui_thread(); }
  void spawn(Task task);
  void exit(int code);
  bool exists(WindowId id);

  // A window message: checked now, carried out by the loop later.
  std::expected<void, std::string> message(WindowId id,
                                           std::move_only_function<std::expected<void, std::string>(Backend&)> op);

  // Runs op on the UI thread (directly when already there) and gives its result.
  template <class T>
  std::expected<T, std::string> on_ui(WindowId id, std::move_only_function<std::expected<T, std::string>()> op) {
    if (on_ui_thread()) {
      if (!exists(id)) return std::unexpected(std::string(kWindowGone));
      return op();
    }
    auto [sender, receiver] = bounded_channel<std::expected<T, std::string>>();
    auto posted = post([this, id, op = std::move(op), sender = std::move(sender)]() mutable {
      if (!exists(id)) {
        sender.send(std::unexpected(std::string(kWindowGone)));
        return;
      }
      sender.send(op());
    });
    if (!posted) return std::unexpected(posted.error());
    auto result = receiver.receive();
    if (!result) return std::unexpected(std::string(kLoopEnded));
    return std::move(*result);
  }

  void reply(WindowId window, std::uint64_t call_id, bool ok, std::string json);
  std::expected<void, std::string> emit(WindowId window, std::string_view event, const Json& payload);

  static constexpr std::string_view kWindowGone = "the window no longer exists";
  static constexpr std::string_view kLoopEnded = "the event loop has ended";

 private:
  struct WindowEntry {
    std::string label;
    WindowConfig config;
  };

  void started();
  void dispatch(WindowId window, const std::string& label, std::uint64_t call_id, std::string command, Json args,
                std::vector<std::string> repeated_members);
  std::expected<Json, std::string> plugin_command(const Window& window, std::string_view key, const Json& args);
  void finish_destroy(WindowId id);

  ApplicationContext context_;
  AppBuilder::Parts parts_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<WorkerPool> pool_;

  mutable std::mutex windows_mutex_;
  std::map<WindowId, WindowEntry> windows_;
  std::atomic<WindowId> next_window_id_{1};
  std::map<std::type_index, std::shared_ptr<void>> states_;

  std::atomic<bool> loop_ended_{false};
  bool dispatching_ = false;  // page calls wait until setup has run (UI thread only)
  std::vector<std::move_only_function<void()>> held_calls_;
  std::optional<RunError> start_error_;
};

}  // namespace hollet::runtime::detail
