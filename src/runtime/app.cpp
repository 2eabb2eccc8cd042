// Filled in by the runtime core.
