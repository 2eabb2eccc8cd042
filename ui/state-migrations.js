// Reads the page's stored state and brings it to schema 6. A schema-6 entry that
// needs no repair is returned untouched without a write; a repaired or migrated
// state is written back to the schema-6 key only, so older keys stay as they were.
// Unreadable data throws, and the caller keeps its hands off the stored keys.
import { identityContext, normalizeEntityRef, sourceKindForObjective } from './entity-schema.js';

export const STATE_SCHEMA_VERSION = 6;
export const HUD_STORAGE_KEY = 'velmora-hollet:hud-state:v6';
export const LEGACY_HUD_STORAGE_KEY = 'velmora-hollet:hud-state:v5';
export const OLDER_HUD_STORAGE_KEY = 'velmora-hollet:hud-state:v4';

const OBJECT_CONTAINERS = ['profileSimulators', 'profileInventory', 'taskFilters', 'preferences'];
const LIST_CONTAINERS = ['taskTemplates', 'taskHistory', 'taskUndoStack', 'pendingTargetUpdates'];

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function parseStored(text, invalidJson, notObject) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error(invalidJson);
  }
  if (!isPlainObject(value)) throw new Error(notObject);
  return value;
}

function withContainers(state, objectNames, listNames) {
  const result = { ...state };
  for (const name of objectNames) result[name] = isPlainObject(state[name]) ? state[name] : {};
  for (const name of listNames) result[name] = Array.isArray(state[name]) ? state[name] : [];
  return result;
}

// Missing, null, empty, zero or false count as the current schema.
function declaredVersion(value) {
  const version = Number(value);
  return value === undefined || value === null || value === '' || value === false || version === 0
    ? STATE_SCHEMA_VERSION
    : version;
}

function needsRepair(state) {
  return (
    state.schemaVersion !== STATE_SCHEMA_VERSION ||
    OBJECT_CONTAINERS.some((name) => !isPlainObject(state[name])) ||
    LIST_CONTAINERS.some((name) => !Array.isArray(state[name]))
  );
}

function migrateSchema4(state) {
  return {
    ...withContainers(
      state,
      ['profileTasks', 'profileTargets', ...OBJECT_CONTAINERS],
      ['searchHistory', 'searchFavorites', ...LIST_CONTAINERS],
    ),
    schemaVersion: STATE_SCHEMA_VERSION,
  };
}

function mapCharacterLists(source, mapEntry) {
  if (!isPlainObject(source)) return {};
  const result = {};
  for (const [id, list] of Object.entries(source)) {
    result[id] = Array.isArray(list) ? list.map(mapEntry) : [];
  }
  return result;
}

function migrateTask(task, context) {
  if (!isPlainObject(task)) return task;
  const sourceRef = normalizeEntityRef(task.sourceRef, {
    kind: sourceKindForObjective(task.objectiveType ?? task.type),
    id: task.sourceId ?? task.id,
    region: context.region,
    patchVersion: context.patchVersion,
  });
  return sourceRef ? { ...task, sourceRef } : { ...task };
}

function migrateTarget(target, context) {
  if (!isPlainObject(target)) return target;
  const result = {
    ...target,
    entityRef: normalizeEntityRef(target.entityRef, {
      kind: 'target',
      id: target.id,
      region: context.region,
      patchVersion: context.patchVersion,
    }),
  };
  const subjectRef = normalizeEntityRef(target.subjectRef);
  if (subjectRef) result.subjectRef = subjectRef;
  return result;
}

function migrateProfile(profile, context) {
  if (!isPlainObject(profile)) return profile;
  return {
    ...profile,
    entityRef: normalizeEntityRef(profile.entityRef, {
      kind: 'character',
      id: profile.id,
      region: context.region,
      patchVersion: context.patchVersion,
    }),
  };
}

function migrateSchema5(state) {
  const context = identityContext(isPlainObject(state.serverSettings) ? state.serverSettings : {});
  return {
    ...withContainers(state, OBJECT_CONTAINERS, LIST_CONTAINERS),
    schemaVersion: STATE_SCHEMA_VERSION,
    identity: context,
    profiles: Array.isArray(state.profiles) ? state.profiles.map((p) => migrateProfile(p, context)) : [],
    profileTasks: mapCharacterLists(state.profileTasks, (t) => migrateTask(t, context)),
    profileTargets: mapCharacterLists(state.profileTargets, (t) => migrateTarget(t, context)),
  };
}

function readLegacy(text) {
  return parseStored(
    text,
    'Legacy Tavrin data contains invalid JSON.',
    'Legacy Tavrin data is not a valid state object.',
  );
}

export function loadAndMigrateHudState(storage) {
  const current = storage.getItem(HUD_STORAGE_KEY);
  if (current !== null && current !== undefined) {
    const stored = parseStored(
      current,
      'Current Tavrin data contains invalid JSON.',
      'Current Tavrin data is not a valid state object.',
    );
    const version = declaredVersion(stored.schemaVersion);
    if (version > STATE_SCHEMA_VERSION) {
      throw new Error(`Tavrin data version ${version} requires a newer app.`);
    }
    if (!needsRepair(stored)) {
      return { state: stored, found: true, migrated: false, sourceVersion: STATE_SCHEMA_VERSION };
    }
    const repaired = {
      ...withContainers(stored, OBJECT_CONTAINERS, LIST_CONTAINERS),
      schemaVersion: STATE_SCHEMA_VERSION,
    };
    storage.setItem(HUD_STORAGE_KEY, JSON.stringify(repaired));
    return { state: repaired, found: true, migrated: true, sourceVersion: version };
  }

  const legacy = storage.getItem(LEGACY_HUD_STORAGE_KEY);
  if (legacy !== null && legacy !== undefined) {
    const migrated = migrateSchema5(readLegacy(legacy));
    storage.setItem(HUD_STORAGE_KEY, JSON.stringify(migrated));
    return { state: migrated, found: true, migrated: true, sourceVersion: 5 };
  }

  const older = storage.getItem(OLDER_HUD_STORAGE_KEY);
  if (older === null || older === undefined) {
    return { state: {}, found: false, migrated: false, sourceVersion: null };
  }
  const migrated = migrateSchema5(migrateSchema4(readLegacy(older)));
  storage.setItem(HUD_STORAGE_KEY, JSON.stringify(migrated));
  return { state: migrated, found: true, migrated: true, sourceVersion: 4 };
}

// ---- The stored text ----

// Undo checkpoints never change once made, nor do mission templates once read, and at
// their limits they are most of the text. Each record's JSON text is taken once and kept
// beside it (the record is frozen then, so a later change would fail loudly instead of
// leaving a stale text), and a save serialises only what can have changed. The result is
// exactly JSON.stringify's.
const SEALED_LISTS = new Set(['taskUndoStack', 'taskTemplates']);
const sealedTexts = new WeakMap();

function deepFreeze(value) {
  if (value === null || typeof value !== 'object' || Object.isFrozen(value)) return;
  Object.freeze(value);
  for (const member of Object.values(value)) deepFreeze(member);
}

function sealedText(record) {
  if (record === null || typeof record !== 'object') return JSON.stringify(record) ?? 'null';
  let text = sealedTexts.get(record);
  if (text === undefined) {
    text = JSON.stringify(record) ?? 'null';
    deepFreeze(record);
    sealedTexts.set(record, text);
  }
  return text;
}

export function hudStateText(state) {
  // Every piece goes into one join, so a text of a few megabytes is copied once.
  const parts = [];
  const startMember = (key) => parts.push(parts.length ? ',' : '{', JSON.stringify(key), ':');
  for (const [key, value] of Object.entries(state)) {
    if (SEALED_LISTS.has(key) && Array.isArray(value)) {
      startMember(key);
      parts.push('[');
      for (let index = 0; index < value.length; index += 1) parts.push(index ? ',' : '', sealedText(value[index]));
      parts.push(']');
      continue;
    }
    const text = JSON.stringify(value);
    if (text !== undefined) {
      startMember(key);
      parts.push(text);
    }
  }
  parts.push(parts.length ? '}' : '{}');
  return parts.join('');
}
