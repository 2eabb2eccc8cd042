// Writes the main window's placement file on its own thread, so that a failing disk (twenty
// attempts a quarter second apart) never holds up the UI thread that measured the window.
//
// One slot: a placement submitted while another waits replaces it, and the one being written
// is always followed by any newer one, so the file ends with the latest placement. flush()
// waits for both; the quit paths call it so the file is on disk before the program ends.
#pragma once

#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "main/files/app_data_files.h"
#include "main/windows/window_placement.h"

namespace hollet {

class PlacementWriter {
 public:
  // `sleep` is the pause between attempts (tests pass one that does not wait).
  explicit PlacementWriter(files::Sleeper sleep = files::sleep_for);
  // Writes what still waits, then joins.
  ~PlacementWriter();
  PlacementWriter(const PlacementWriter&) = delete;
  PlacementWriter& operator=(const PlacementWriter&) = delete;

  // Returns at once. The resolver is asked on the writer's thread, so it must not hold the
  // application alive (the writer belongs to it).
  void submit(files::AppDataDirResolver dir, WindowPlacement placement);
  // Waits until nothing waits or is being written; answers the last write's result.
  std::expected<void, std::string> flush();

 private:
  struct Job {
    files::AppDataDirResolver dir;
    WindowPlacement placement;
  };
  void run();

  files::Sleeper sleep_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<Job> waiting_;
  bool writing_ = false;
  bool stopping_ = false;
  std::expected<void, std::string> last_;
  std::thread thread_;  // last: started once the members above exist
};

}  // namespace hollet
