// Stored queue and ledger files with arbitrary contents: the loaders either keep the file and
// return what it holds (at most 100 items) or rewrite it "[]" and return nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../support/temp_dir.h"
#include "main/bridge/command_queue.h"

namespace {

const std::filesystem::path& fuzz_dir() {
  static const std::filesystem::path dir = [] {
    // Memory-backed when available: the loaders flush every rewrite.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "hollet-fuzz-XXXXXX").string();
    std::filesystem::path made(::mkdtemp(pattern.data()));
    // Kept apart from the static itself, which is destroyed before this handler runs.
    static const auto* to_remove = new std::filesystem::path(made);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*to_remove, ignored);
    });
    return made;
  }();
  return dir;
}

void check(const std::string& bytes, const char* name, std::size_t loaded, bool ok) {
  const std::string after = hollet::testing::read_file(fuzz_dir() / name);
  if (!ok) return;  // unreadable (not UTF-8): the file is left alone
  if (loaded > 100) __builtin_trap();
  if (after != bytes && after != "[]") __builtin_trap();
  if (after == "[]" && bytes != "[]" && loaded != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hollet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const files::AppData app{.dir = files::fixed_app_data_dir(fuzz_dir()), .sleep = [](std::chrono::milliseconds) {}};
  for (const char* name : {bridge::kPendingCommandsFile, bridge::kCommandReceiptsFile}) {
    hollet::testing::write_file(fuzz_dir() / name, bytes);
  }
  const auto queue = bridge::load_pending_commands(app, "https://norvessa.example");
  check(bytes, bridge::kPendingCommandsFile, queue ? queue->size() : 0, queue.has_value());
  const auto receipts = bridge::load_command_receipts(app);
  check(bytes, bridge::kCommandReceiptsFile, receipts ? receipts->size() : 0, receipts.has_value());
  return 0;
}
