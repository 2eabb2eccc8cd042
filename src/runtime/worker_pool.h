// A small fixed pool of worker threads for the asynchronous commands. Tasks run in the
// order they were queued, several at once. Stopping joins the threads; tasks still queued
// are destroyed unrun, which closes any reply channel they hold.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace hollet::runtime {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False once stopped (the task is destroyed).
  bool spawn(std::move_only_function<void()> task);
  void stop();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace hollet::runtime
