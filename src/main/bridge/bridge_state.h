// The bridge's shared state: the pairing code, the pending queue, the receipt ledger and the
// published snapshot, each behind its own lock, plus the atomic link flags. Every member is held
// through a shared handle, so a copy of BridgeState shares all members with the original; the UI
// thread, the bridge thread and the command registry each keep their own copy.
//
// A lock remembers when a holder left it by an exception ("poisoned"); taking such a lock fails
// with kPoisonedLockError, and each caller decides what that means for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace hollet::bridge {

inline constexpr const char* kPoisonedLockError = "poisoned lock: another task failed inside";

// A mutex that counts the callers waiting for it, so a test can see a thread block behind a
// holder instead of guessing how long that takes.
class CountedMutex {
 public:
  void lock() {
    waiting_.fetch_add(1);
    mutex_.lock();
    waiting_.fetch_sub(1);
  }
  void unlock() { mutex_.unlock(); }
  int waiting() const { return waiting_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<int> waiting_{0};
};

// A value behind a mutex that is marked broken when a holder unwinds by an exception.
template <class T>
class PoisonableLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

    // Gives the lock up early; the guard is empty afterwards.
    void release() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->poisoned_ = true;
      owner_ = nullptr;
      lock_.unlock();
    }

   private:
    friend class PoisonableLock;
    Guard(PoisonableLock* owner, std::unique_lock<CountedMutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisonableLock* owner_;
    std::unique_lock<CountedMutex> lock_;
    int exceptions_at_entry_;
  };

  PoisonableLock() = default;
  explicit PoisonableLock(T value) : value_(std::move(value)) {}

  // Blocks until the lock is free; a lock marked broken is released again at once.
  std::expected<Guard, std::string> lock() {
    std::unique_lock<CountedMutex> held(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLockError));
    return Guard(this, std::move(held));
  }

  // Marks the lock broken as a failing holder would (used by tests and by fatal paths).
  void mark_poisoned() {
    std::lock_guard<CountedMutex> held(mutex_);
    poisoned_ = true;
  }

  // How many callers are inside lock() and not yet holding it.
  int waiting() const { return mutex_.waiting(); }

 private:
  CountedMutex mutex_;
  bool poisoned_ = false;  // written and read only under mutex_
  T value_{};
};

using JsonList = std::vector<nlohmann::json>;

struct BridgeState {
  std::shared_ptr<PoisonableLock<std::string>> token;
  // The code the last re-pairing replaced (empty before any): a page still sending it is known,
  // not guessing.
  std::shared_ptr<PoisonableLock<std::string>> replaced_token;
  std::shared_ptr<PoisonableLock<JsonList>> pending_commands;
  std::shared_ptr<PoisonableLock<JsonList>> command_receipts;
  // Held by whoever changes the queue or the ledger, from reading the list through writing its
  // file to storing the new list, so changes and file writes follow one order. The list locks
  // themselves are held only for a copy or a swap: a drain or a receipt look-up never waits for
  // a disk that is slow or failing.
  std::shared_ptr<CountedMutex> list_writes;
  std::shared_ptr<PoisonableLock<nlohmann::json>> published_snapshot;
  std::shared_ptr<std::atomic<std::uint64_t>> snapshot_revision;
  std::shared_ptr<std::atomic<bool>> active;
  std::shared_ptr<std::atomic<bool>> client_seen;
  std::shared_ptr<std::atomic<std::uint64_t>> last_client_seen_ms;
};

// A new state with the given pairing code, empty lists, the placeholder snapshot {"ready":false},
// revision 0, inactive and never contacted.
inline BridgeState make_bridge_state(std::string token) {
  return BridgeState{
      .token = std::make_shared<PoisonableLock<std::string>>(std::move(token)),
      .replaced_token = std::make_shared<PoisonableLock<std::string>>(),
      .pending_commands = std::make_shared<PoisonableLock<JsonList>>(),
      .command_receipts = std::make_shared<PoisonableLock<JsonList>>(),
      .list_writes = std::make_shared<CountedMutex>(),
      .published_snapshot = std::make_shared<PoisonableLock<nlohmann::json>>(nlohmann::json{{"ready", false}}),
      .snapshot_revision = std::make_shared<std::atomic<std::uint64_t>>(0),
      .active = std::make_shared<std::atomic<bool>>(false),
      .client_seen = std::make_shared<std::atomic<bool>>(false),
      .last_client_seen_ms = std::make_shared<std::atomic<std::uint64_t>>(0),
  };
}

}  // namespace hollet::bridge
