// One-at-a-time runner for page tasks that must never overlap themselves (snapshot
// publish, command drain, outline sync, reminders). Calls made while a run is in
// progress fold into a single rerun; only the caller that started a run awaits it.
export function createCoalescedAsyncRunner(task) {
  let running = false;
  let requested = false;
  return async function run() {
    if (running) {
      requested = true;
      return;
    }
    running = true;
    try {
      do {
        requested = false;
        await task();
      } while (requested);
    } finally {
      running = false;
    }
  };
}
