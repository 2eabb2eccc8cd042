// References to game and website entities, and the game identity (region + patch)
// records are tagged with. Every function is pure: a reference is either valid as a
// whole or null, never partial.
export const ENTITY_SCHEMA_VERSION = 1;
export const ENTITY_KINDS = Object.freeze([
  'character',
  'build',
  'item',
  'quest',
  'dungeon',
  'monster',
  'npc',
  'gathering',
  'pet',
  'map',
  'target',
  'simulator',
]);
export const GAME_REGIONS = Object.freeze(['global', 'kr', 'tw', 'unknown']);

const ENTITY_ID_MAX = 120;
const PATCH_VERSION_MAX = 48;
// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/;

const REGION_NAMES = new Map([
  ['global', 'global'],
  ['international', 'global'],
  ['korea', 'kr'],
  ['korean', 'kr'],
  ['kr', 'kr'],
  ['taiwan', 'tw'],
  ['taiwanese', 'tw'],
  ['tw', 'tw'],
  ['custom', 'unknown'],
  ['unknown', 'unknown'],
]);

const OBJECTIVE_SOURCE_KINDS = new Map([
  ['mission', 'quest'],
  ['dungeon', 'dungeon'],
  ['monster', 'monster'],
  ['item', 'item'],
  ['gathering', 'gathering'],
]);

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Trimmed and cut text that counts only when non-empty and free of control characters.
function cleanToken(value, max) {
  const text = String(value ?? '')
    .trim()
    .slice(0, max);
  return text && !CONTROL_CHARACTER.test(text) ? text : '';
}

export function normalizeGameRegion(value, fallback = 'unknown') {
  const region = REGION_NAMES.get(
    String(value ?? '')
      .trim()
      .toLowerCase(),
  );
  if (region) return region;
  return GAME_REGIONS.includes(fallback) ? fallback : 'unknown';
}

export function normalizePatchVersion(value, fallback = 'unknown') {
  return cleanToken(value, PATCH_VERSION_MAX) || cleanToken(fallback, PATCH_VERSION_MAX) || 'unknown';
}

export function createEntityRef({ kind, id, region, patchVersion } = {}) {
  const cleanKind = String(kind ?? '')
    .trim()
    .toLowerCase();
  const cleanId = cleanToken(id, ENTITY_ID_MAX);
  if (!ENTITY_KINDS.includes(cleanKind) || !cleanId) return null;
  return {
    schemaVersion: ENTITY_SCHEMA_VERSION,
    kind: cleanKind,
    id: cleanId,
    region: normalizeGameRegion(region),
    patchVersion: normalizePatchVersion(patchVersion),
  };
}

export function normalizeEntityRef(value, fallback = {}) {
  const base = isPlainObject(fallback) ? fallback : {};
  if (!isPlainObject(value)) return createEntityRef(base);
  if (Number(value.schemaVersion ?? ENTITY_SCHEMA_VERSION) !== ENTITY_SCHEMA_VERSION) return null;
  const pick = (name) => value[name] ?? base[name];
  return createEntityRef({
    kind: pick('kind'),
    id: pick('id'),
    region: pick('region'),
    patchVersion: pick('patchVersion'),
  });
}

export function entityKey(value) {
  const ref = normalizeEntityRef(value, null);
  if (!ref) return '';
  return `${ref.schemaVersion}:${ref.region}:${ref.patchVersion}:${ref.kind}:${ref.id}`;
}

export function identityContext(settings = {}) {
  const source = isPlainObject(settings) ? settings : {};
  return {
    schemaVersion: 1,
    region: normalizeGameRegion(source.region ?? source.preset),
    patchVersion: normalizePatchVersion(source.patchVersion),
  };
}

export function sourceKindForObjective(value) {
  return (
    OBJECTIVE_SOURCE_KINDS.get(
      String(value ?? '')
        .trim()
        .toLowerCase(),
    ) ?? null
  );
}

// Two identity parts match when equal or when either side is "unknown".
function identityPartMatches(a, b) {
  return a === 'unknown' || b === 'unknown' || a === b;
}

export function isIdentityCompatible(value, identity) {
  const ref = normalizeEntityRef(value, null);
  if (!ref) return true;
  return (
    identityPartMatches(ref.region, identity.region) && identityPartMatches(ref.patchVersion, identity.patchVersion)
  );
}

export function formatIdentityLabel(value, identity) {
  const context = normalizeEntityRef(value, null) ?? identity;
  return `${String(context.region).toUpperCase()} / PATCH ${String(context.patchVersion).toUpperCase()}`;
}
