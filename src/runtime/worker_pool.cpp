// Worker pool: one queue, one condition variable, a few threads. See worker_pool.h.
#include "worker_pool.h"

namespace hollet::runtime {

WorkerPool::WorkerPool(unsigned threads) {
  // With no worker at all, spawn would accept tasks that nobody runs.
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::spawn(std::move_only_function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock that stop() holds while it sets the flag and empties the queue, so no
    // task can slip in afterwards and stay there.
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  dropped.clear();  // outside the lock: destroying a task may close channels
  for (auto& thread : threads_) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
      thread.join();
    else if (thread.joinable())
      thread.detach();
  }
  threads_.clear();
}

void WorkerPool::work() {
  for (;;) {
    // Declared inside the loop so that a finished task, and whatever it holds, is destroyed before
    // the worker waits again.
    std::move_only_function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping is tested before the queue is read, so a worker leaves even when tasks are
      // waiting.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so other workers can take tasks meanwhile and a task may itself call
    // spawn.
    task();
  }
}

}  // namespace hollet::runtime
