/*
 * Passes placements from submit() to one thread through a single slot guarded by mutex_. wake_
 * signals work or stopping; idle_ tells flush() that a write has ended. The file is written with
 * the mutex released, so submit() does not wait for the disk.
 */
#include "main/windows/placement_writer.h"

namespace hollet {

PlacementWriter::PlacementWriter(files::Sleeper sleep) : sleep_(std::move(sleep)), thread_([this] { run(); }) {}

PlacementWriter::~PlacementWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PlacementWriter::submit(files::AppDataDirResolver dir, WindowPlacement placement) {
  {
    std::lock_guard lock(mutex_);
    waiting_ = Job{std::move(dir), std::move(placement)};
  }
  wake_.notify_one();
}

std::expected<void, std::string> PlacementWriter::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !waiting_ && !writing_; });
  return last_;
}

void PlacementWriter::run() {
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || waiting_; });
      if (!waiting_) return;  // stopping with nothing left to write
      job = std::exchange(waiting_, std::nullopt);
      // Set under the same lock that empties the slot, so flush() cannot find both clear before
      // the write.
      writing_ = true;
    }
    auto written = write_placement_file(files::AppData{.dir = job->dir, .sleep = sleep_}, job->placement);
    job.reset();
    {
      std::lock_guard lock(mutex_);
      last_ = std::move(written);
      writing_ = false;
    }
    idle_.notify_all();
  }
}

}  // namespace hollet
