// The single-instance guard: a lock file and a Unix socket in the runtime folder.
// The first process holds the lock for its lifetime and listens on the socket; a later
// process finds the lock taken, sends its argument list and working directory over the
// socket and is told to end (exit code 0) before it creates any window.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace hollet::runtime {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

class InstanceGuard {
 public:
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Starts accepting hand-overs; each is passed to on_hand_over on the guard's own thread.
  void listen(std::function<void(HandOver)> on_hand_over);

  struct Impl;
  explicit InstanceGuard(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

struct HandedOver {};  // another instance runs and has our arguments: end with 0

// Takes the guard in `folder` (created 0700 by the caller's resolver), or hands `mine` to
// the running instance.
std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string> acquire_instance(
    const std::filesystem::path& folder, const HandOver& mine);

}  // namespace hollet::runtime
