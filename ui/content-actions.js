// The actions a website record offers in the Search view, in display order.

const MAP_KINDS = new Set(['monster', 'quest', 'dungeon', 'gathering', 'npc', 'map']);
const TARGET_KINDS = new Set(['item', 'monster', 'quest', 'dungeon', 'gathering']);

export function isSitePath(value) {
  return typeof value === 'string' && value.startsWith('/') && !value.startsWith('//');
}

export function contentActions(record) {
  if (record === null || typeof record !== 'object' || Array.isArray(record)) return [];
  const kind = String(record.kind ?? '').toLowerCase();
  const actions = [];
  if (isSitePath(record.path)) actions.push('open');
  if (MAP_KINDS.has(kind) && typeof record.mapPath === 'string' && record.mapPath.startsWith('/')) actions.push('map');
  if (record.targetable === true && TARGET_KINDS.has(kind)) actions.push('target');
  return actions;
}
