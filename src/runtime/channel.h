// A reply channel with room for one value, for work posted to the UI thread and awaited
// elsewhere. Dropping the sender without sending closes the channel: the receiver then
// gets none, which callers report as their "... was interrupted" sentence. No exceptions.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace hollet::runtime {

namespace detail {
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool closed = false;
};
}  // namespace detail

template <class T>
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept {
    close();
    slot_ = std::move(other.slot_);
    return *this;
  }
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  // Sends once; later sends are ignored. A receiver that is gone drops the value.
  void send(T value) {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      if (!slot_->closed) {
        slot_->value = std::move(value);
        slot_->closed = true;
      }
    }
    slot_->ready.notify_all();
    slot_.reset();
  }

 private:
  void close() {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->closed = true;
    }
    slot_->ready.notify_all();
    slot_.reset();
  }
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::Slot<T>> slot) : slot_(std::move(slot)) {}

  // Waits for the value; none when the sender was dropped unsent.
  std::optional<T> receive() {
    std::unique_lock lock(slot_->mutex);
    slot_->ready.wait(lock, [&] { return slot_->closed; });
    return std::move(slot_->value);
  }

 private:
  std::shared_ptr<detail::Slot<T>> slot_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> bounded_channel() {
  auto slot = std::make_shared<detail::Slot<T>>();
  return {ReplySender<T>(slot), ReplyReceiver<T>(slot)};
}

}  // namespace hollet::runtime
