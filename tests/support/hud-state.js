// A complete schema-6 page state: every member the page keeps, empty, with the
// given members laid over them.
export function hudState(fields = {}) {
  return {
    schemaVersion: 6,
    profiles: [],
    activeProfileId: '',
    profileTasks: {},
    profileTargets: {},
    profileSimulators: {},
    profileInventory: {},
    taskTemplates: [],
    taskHistory: [],
    taskUndoStack: [],
    taskFilters: {},
    preferences: {},
    pendingTargetUpdates: [],
    ...fields,
  };
}
