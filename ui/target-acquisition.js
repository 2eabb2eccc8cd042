// Where a target can be acquired, as the website matched it, and the map request a
// target yields for the route map. Status and confidence must agree, or the target
// has no acquisition at all.
import { cleanText, isPlainObject } from './task-workflows.js';

const VALID_KINDS = new Set(['dungeon', 'quest', 'monster', 'crafting', 'general', 'unknown']);
const VALID_CONFIDENCE = new Set(['matched', 'indexed', 'unavailable']);
const CONFIDENCE_LABELS = { matched: 'MATCHED', indexed: 'INDEXED' };
const DIRECT_MAP_CATEGORIES = new Set(['combat', 'dungeon', 'gathering']);

function trimmed(value, maximum) {
  return String(value ?? '')
    .trim()
    .slice(0, maximum);
}

// A site path: trimmed and cut, kept only when it begins with one "/".
export function sitePath(value) {
  const path = trimmed(value, 500);
  return path.startsWith('/') && !path.startsWith('//') ? path : '';
}

export function normalizeTargetAcquisition(value) {
  if (!isPlainObject(value)) return null;
  const status = value.status === 'available' ? 'available' : 'unavailable';
  const confidence = VALID_CONFIDENCE.has(value.confidence) ? value.confidence : 'unavailable';
  if ((status === 'available') === (confidence === 'unavailable')) return null;
  const givenName = value.name === undefined || value.name === null ? '' : String(value.name);
  const acquisition = {
    status,
    kind: VALID_KINDS.has(value.kind) ? value.kind : 'unknown',
    name: givenName
      ? trimmed(givenName, 100)
      : status === 'available'
        ? 'Acquisition source'
        : 'Exact source unavailable',
    detail: trimmed(value.detail, 240),
    confidence,
    dataSource: trimmed(value.dataSource, 120),
    path: sitePath(value.path),
  };
  const mapQuery = cleanText(value.mapQuery, 100);
  if (mapQuery.length >= 2) acquisition.mapQuery = mapQuery;
  return acquisition;
}

export function acquisitionConfidenceLabel(acquisition) {
  const confidence = normalizeTargetAcquisition(acquisition)?.confidence;
  return CONFIDENCE_LABELS[confidence] ?? 'UNAVAILABLE';
}

export function targetMapRequest(target) {
  if (!isPlainObject(target)) return null;
  const acquisition = normalizeTargetAcquisition(target.acquisition);
  let query = acquisition?.mapQuery ?? '';
  if (
    !query &&
    acquisition?.status === 'available' &&
    (acquisition.kind === 'monster' || acquisition.kind === 'dungeon')
  ) {
    query = cleanText(acquisition.name, 100);
  }
  if (query) return { title: query, sourcePath: acquisition.path, source: 'Target source' };
  const category = String(target.category ?? '').toLowerCase();
  const title = cleanText(target.name, 100);
  if (!DIRECT_MAP_CATEGORIES.has(category) || title.length < 2) return null;
  return { title, sourcePath: sitePath(target.route), source: 'Target' };
}
