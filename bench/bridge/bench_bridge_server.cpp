// The real bridge listener with a known pairing code, for load tests from outside the process:
//   bench_bridge_server PORT TOKEN DATA_DIR
// Serves until killed. Nothing here differs from production except the address and the code.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/bridge/listener.h"
#include "main/bridge/snapshot.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT TOKEN DATA_DIR\n", argv[0]);
    return 2;
  }
  using namespace hollet;
  bridge::BridgeState state = bridge::make_bridge_state(argv[2]);
  bridge::BridgeApp app{.data = {.dir = files::fixed_app_data_dir(argv[3])},
                        .website_origin = "https://norvessa.example",
                        .emit_command_ready = [] {}};
  (void)bridge::bridge_set_snapshot("main", state, {{"ready", true}});
  bridge::BridgeServerOptions options;
  options.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  options.bind_attempts = 1;
  bridge::run_bridge_server(state, app, options);
  return 1;  // only reached when binding failed
}
