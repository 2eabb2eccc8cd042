// The program's entry: hands the real parts to start-up and returns its exit code. It reads
// no command-line arguments.
#include "bundle/app_context.h"
#include "main/bridge/pairing.h"
#include "main/shell/setup.h"
#include "main/shell/startup.h"
#include "runtime/gtk/gtk_backend.h"

int main() {
  hollet::ensure_standard_streams();
  return hollet::run_hollet(hollet::StartupParts{
      .generate_pairing_token = hollet::bridge::generate_pairing_token,
      .create_app_context =
          [] {
            auto context = hollet::bundle::create_app_context(hollet::bundle::embedded_assets());
            if (context) hollet::flag_unwritable_storage(*context, hollet::runtime::process_environment());
            return context;
          },
      .make_backend = [] { return hollet::runtime::gtk::make_backend(); },
      .steps = hollet::default_setup_steps(),
  });
}
