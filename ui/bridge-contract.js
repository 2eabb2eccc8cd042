// The page's contract with the website's queued commands: which messages carry a usable
// command, how one command is dispatched to the page's record operations, and what result
// each message reports back. The host has checked every command already; the page checks
// again on its own terms. Pure: the page hands in its state and operations.

export const BRIDGE_PROTOCOL_VERSION = 1;
export const LEGACY_BRIDGE_PROTOCOL_VERSION = 0;
export const BRIDGE_SOURCE = 'norvessa-web';
export const MAX_COMMAND_TYPE_LENGTH = 60;
export const MAX_MESSAGE_ID_LENGTH = 100;
export const MAX_RESULT_ERROR_LENGTH = 240;
const PROFILE_TEXT_LENGTH = 50;

export const UNSUPPORTED_PAYLOAD = 'Unsupported command payload';
export const NOT_ACCEPTED = 'Hollet did not accept this command for its current state';
export const NO_MAP_LOCATION = 'No verified map location was found';
export const COMMAND_FAILED = 'Command failed';

// Members that could reach an object's prototype when a record is merged.
const UNSAFE_MEMBERS = new Set(['__proto__', 'constructor', 'prototype']);

export function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function own(record, key) {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}

export function isValidToken(value, maxLength) {
  return (
    typeof value === 'string' &&
    value.length >= 1 &&
    value.length <= maxLength &&
    // eslint-disable-next-line no-control-regex
    !/[\u0000-\u001f\u007f]/.test(value)
  );
}

export function commandFromBridgeMessage(message) {
  if (!isRecord(message)) return null;
  if (!Object.hasOwn(message, 'protocolVersion')) {
    return isValidToken(own(message, 'type'), MAX_COMMAND_TYPE_LENGTH) ? message : null;
  }
  const version = message.protocolVersion;
  const legacy = version === LEGACY_BRIDGE_PROTOCOL_VERSION && own(message, 'legacy') === true;
  if (version !== BRIDGE_PROTOCOL_VERSION && !legacy) return null;
  if (!isValidToken(own(message, 'messageId'), MAX_MESSAGE_ID_LENGTH)) return null;
  if (version === BRIDGE_PROTOCOL_VERSION && own(message, 'source') !== BRIDGE_SOURCE) return null;
  const sentAt = own(message, 'sentAt');
  if (!Number.isSafeInteger(sentAt) || sentAt <= 0) return null;
  const command = own(message, 'command');
  return isRecord(command) && isValidToken(own(command, 'type'), MAX_COMMAND_TYPE_LENGTH) ? command : null;
}

// A copy without members that could reach a prototype, at every depth.
export function withoutUnsafeMembers(value) {
  if (Array.isArray(value)) return value.map(withoutUnsafeMembers);
  if (!isRecord(value)) return value;
  const copy = {};
  for (const key of Object.keys(value)) {
    if (!UNSAFE_MEMBERS.has(key)) copy[key] = withoutUnsafeMembers(value[key]);
  }
  return copy;
}

// Cut to a number of UTF-16 code units without leaving half of a surrogate pair.
export function cutText(text, length = MAX_RESULT_ERROR_LENGTH) {
  if (text.length <= length) return text;
  const high = text.charCodeAt(length - 1);
  return text.slice(0, high >= 0xd800 && high <= 0xdbff ? length - 1 : length);
}

export function thrownText(thrown) {
  if (typeof thrown?.message === 'string' && thrown.message) return cutText(thrown.message);
  if (thrown) return cutText(String(thrown));
  return COMMAND_FAILED;
}

function idText(value) {
  return value === undefined || value === null ? '' : String(value);
}

function profileText(value) {
  return String(value).trim().slice(0, PROFILE_TEXT_LENGTH);
}

// `page` gives the page's state and record operations:
//   profiles(), activeProfileId(), profileTasks(), profileTargets(), mapController(),
//   addSearchFavorite, createProfile, removeProfile, switchProfile, normalizeLevel,
//   upsertTarget, patchTarget, upsertMissionTask, patchMissionTask,
//   upsertProfileSimulator, deleteProfileSimulator,
//   removeTarget(profileId, targetId) (with its reviews, inventory entry and open panel),
//   dropPendingTargetUpdates(profileId), collapseTarget(profileId),
//   removeInventoryForTarget(profileId, targetId), clearOfflineCache().
export function createBridgeCommandApplier(page) {
  const withMap = (use) => {
    const controller = page.mapController();
    return controller ? use(controller) : false;
  };

  function updateProfile(profile, patch) {
    const has = (key) => Object.hasOwn(patch, key) && patch[key] !== undefined;
    for (const key of ['name', 'className']) {
      if (!has(key)) continue;
      const text = profileText(patch[key]);
      if (text) profile[key] = text;
    }
    if (has('level')) profile.level = page.normalizeLevel(patch.level);
    if (has('role') && patch.role === 'main') {
      for (const other of page.profiles()) other.role = other === profile ? 'main' : 'alt';
    } else if (has('role') && patch.role === 'alt') {
      profile.role = 'alt';
    }
    return true;
  }

  function applyToTargets(command, profileId, list) {
    if (command.type === 'add-target' && command.target)
      return { done: page.upsertTarget(command.target, list, profileId) };
    if (command.type === 'clear-profile-targets') {
      for (const target of list) page.removeInventoryForTarget(profileId, target?.id);
      list.length = 0;
      page.dropPendingTargetUpdates(profileId);
      page.collapseTarget(profileId);
      page.clearOfflineCache();
      return { done: true };
    }
    const target = list.find((candidate) => isRecord(candidate) && candidate.id === command.targetId);
    if (!target) return null;
    if (command.type === 'delete-target') {
      // No review or inventory entry outlives its target, however it was deleted.
      page.removeTarget(profileId, target.id);
      page.clearOfflineCache();
      return { done: true };
    }
    if (command.type === 'update-target') return { done: page.patchTarget(target, command.patch) };
    return null;
  }

  function applyToTasks(command, list) {
    if (command.type === 'add-task' && command.task) return page.upsertMissionTask(command.task, list);
    if (command.type === 'clear-profile-tasks') {
      list.length = 0;
      page.clearOfflineCache();
      return true;
    }
    const index = list.findIndex((task) => isRecord(task) && task.id === command.taskId);
    if (index < 0) return false;
    if (command.type === 'delete-task') {
      list.splice(index, 1);
      page.clearOfflineCache();
      return true;
    }
    if (command.type === 'update-task') return page.patchMissionTask(list[index], command.patch);
    return false;
  }

  return function applyBridgeCommand(command) {
    switch (command.type) {
      case 'add-map-pin':
        return withMap((map) => map.addPin(command.pin));
      case 'add-map-route':
        return withMap((map) => map.addRoute(command.route));
      case 'delete-map-route':
        return withMap((map) => map.removeRoute(idText(command.routeId)));
      case 'clear-map-routes':
        return withMap((map) => map.clearRoutes());
      case 'add-search-favorite':
        return page.addSearchFavorite(command.favorite);
      case 'add-profile':
        return page.createProfile(command.profile);
      default:
        break;
    }
    const profileId = idText(command.profileId) || page.activeProfileId();
    const profile = page.profiles().find((candidate) => candidate.id === profileId);
    if (command.type === 'delete-profile') return page.removeProfile(profileId);
    if (command.type === 'upsert-simulator' && command.simulator) {
      return page.upsertProfileSimulator(profileId, command.simulator);
    }
    if (command.type === 'delete-simulator') return page.deleteProfileSimulator(profileId, idText(command.simulatorId));
    if (command.type === 'set-active-profile' && profile) {
      page.switchProfile(profileId);
      return true;
    }
    if (command.type === 'update-profile' && profile && typeof command.patch === 'object' && command.patch !== null) {
      return updateProfile(profile, command.patch);
    }
    const targetLists = page.profileTargets();
    if (Object.hasOwn(targetLists, profileId) && Array.isArray(targetLists[profileId])) {
      const outcome = applyToTargets(command, profileId, targetLists[profileId]);
      if (outcome) return outcome.done;
    }
    const taskLists = page.profileTasks();
    if (!Object.hasOwn(taskLists, profileId) || !Array.isArray(taskLists[profileId])) return false;
    return applyToTasks(command, taskLists[profileId]);
  };
}

// A drained message's id as its result carries it; '' when it has none.
export function bridgeMessageId(message) {
  return isRecord(message) ? idText(own(message, 'messageId')) : '';
}

// One drained message: its result (null for a message without an id) and whether it applied.
export async function applyBridgeMessage(message, { applyBridgeCommand, mapController }) {
  const messageId = bridgeMessageId(message);
  const found = commandFromBridgeMessage(message);
  let applied = false;
  let error = '';
  try {
    if (!found) {
      error = UNSUPPORTED_PAYLOAD;
    } else {
      const command = withoutUnsafeMembers(found);
      if (command.type === 'add-map-query') {
        const controller = mapController();
        const outcome = controller ? await controller.addQuery(command.query ?? {}) : null;
        applied = Boolean(outcome?.ok);
        if (!applied) error = cutText(outcome?.reason ? String(outcome.reason) : NO_MAP_LOCATION);
      } else {
        applied = Boolean(applyBridgeCommand(command));
        if (!applied) error = NOT_ACCEPTED;
      }
    }
  } catch (thrown) {
    applied = false;
    error = thrownText(thrown);
  }
  return { result: messageId ? { messageId, applied, error } : null, applied };
}

// Commands applied but not known to be acknowledged, each with the result it reported. The
// applied ones are saved inside the HUD state, in the same text as their effect, so a message
// drained again (after a crash or a failed acknowledgement) is answered from here instead of
// acting twice. Local storage reaches the disk some time after a save returns, so an applied
// result is handed out for acknowledgement only `settleMs` after the save that holds it;
// a crash before then loses the effect and this record together, and the host still queues
// the message. A refused command changed nothing and is ready once those before it are.
export const MAX_APPLIED_RESULTS = 100;

function storedResult(value) {
  if (!isRecord(value) || value.applied !== true || !isValidToken(value.messageId, MAX_MESSAGE_ID_LENGTH)) return null;
  const error = typeof value.error === 'string' ? cutText(value.error) : '';
  return { messageId: value.messageId, applied: true, error };
}

export function normalizeAppliedResults(value) {
  if (!Array.isArray(value)) return [];
  const seen = new Set();
  const results = [];
  for (const entry of value) {
    const result = storedResult(entry);
    if (!result || seen.has(result.messageId)) continue;
    seen.add(result.messageId);
    results.push(result);
  }
  return results.slice(-MAX_APPLIED_RESULTS);
}

export function createCommandLedger({ settleMs, now = () => performance.now() }) {
  // messageId -> { result, savedAt }; savedAt null while the effect is not saved yet.
  const entries = new Map();

  return {
    // Results read back from storage count as saved now: a page that reloaded without
    // its storage process restarting may have read them before they reached the disk.
    restore(stored) {
      const at = now();
      for (const result of normalizeAppliedResults(stored)) entries.set(result.messageId, { result, savedAt: at });
    },
    resultFor(messageId) {
      return entries.get(messageId)?.result;
    },
    record(result) {
      entries.set(result.messageId, { result, savedAt: result.applied ? null : -Infinity });
    },
    // The host hands out its whole queue at every drain: a message no longer in it has been
    // acknowledged (or dropped by re-pairing), and its record is no longer needed.
    retain(messageIds) {
      const kept = new Set(messageIds);
      for (const messageId of entries.keys()) if (!kept.has(messageId)) entries.delete(messageId);
    },
    hasUnsaved() {
      for (const entry of entries.values()) if (entry.savedAt === null) return true;
      return false;
    },
    markSaved() {
      const at = now();
      for (const entry of entries.values()) if (entry.savedAt === null) entry.savedAt = at;
    },
    // The longest run of results from the front of the queue whose effect has had time to
    // reach the disk: receipts follow the queue's order and never pass a command still settling.
    ready(results) {
      const settledBefore = now() - settleMs;
      const settled = (result) => {
        const entry = entries.get(result.messageId);
        return entry !== undefined && entry.savedAt !== null && entry.savedAt <= settledBefore;
      };
      const waiting = results.findIndex((result) => !settled(result));
      return waiting < 0 ? results.slice() : results.slice(0, waiting);
    },
    // Milliseconds until the next saved result settles, or null when none is still settling
    // (a settled result whose acknowledgement failed waits for the next ordinary drain).
    nextSettleIn() {
      let next = null;
      for (const { savedAt } of entries.values()) {
        const wait = savedAt === null ? 0 : savedAt + settleMs - now();
        if (wait > 0) next = next === null ? wait : Math.min(next, wait);
      }
      return next;
    },
    acknowledged(results) {
      for (const result of results) entries.delete(result.messageId);
    },
    // What the HUD state carries: the applied results, saved or about to be.
    stored() {
      const applied = [];
      for (const { result } of entries.values()) if (result.applied) applied.push(result);
      return applied.slice(-MAX_APPLIED_RESULTS);
    },
  };
}
