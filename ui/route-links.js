// Links from a map route to a task, a target or one material of a target, the list
// of link choices for a character, and the progress of the linked record.

export const routeTypes = Object.freeze(['farming', 'quest', 'boss', 'gathering', 'custom']);
const LINK_KINDS = new Set(['task', 'target', 'material']);
const MAX_LINK_OPTIONS = 240;

function clean(value, limit = 120) {
  return String(value ?? '')
    .trim()
    .slice(0, limit);
}

export function normalizeRouteType(value) {
  const type = clean(value, 30).toLowerCase();
  return routeTypes.includes(type) ? type : 'custom';
}

export function normalizeRouteLink(value) {
  if (value === null || typeof value !== 'object') return null;
  const kind = clean(value.kind, 20).toLowerCase();
  const profileId = clean(value.profileId, 100);
  const ownerId = clean(value.ownerId, 100);
  const materialId = kind === 'material' ? clean(value.materialId, 100) : '';
  if (!LINK_KINDS.has(kind) || !profileId || !ownerId || (kind === 'material' && !materialId)) return null;
  const key = [kind, profileId, ownerId, ...(kind === 'material' ? [materialId] : [])].join(':');
  return kind === 'material' ? { key, kind, profileId, ownerId, materialId } : { key, kind, profileId, ownerId };
}

export function createRouteLinkOptions(profileId, taskList, targetList) {
  const owner = clean(profileId, 100);
  if (!owner) return [];
  const options = [];
  const add = (link, label) => {
    const normal = normalizeRouteLink(link);
    if (normal) options.push({ value: normal.key, label, link: normal });
  };
  for (const task of Array.isArray(taskList) ? taskList : []) {
    add({ kind: 'task', profileId: owner, ownerId: task?.id }, `Task / ${clean(task?.name, 90)}`);
  }
  const visit = (nodes, target, depth) => {
    for (const node of Array.isArray(nodes) ? nodes : []) {
      add(
        { kind: 'material', profileId: owner, ownerId: target?.id, materialId: node?.id },
        `Material / ${'  '.repeat(depth)}${clean(node?.name, 60)}`,
      );
      visit(node?.children, target, depth + 1);
    }
  };
  for (const target of Array.isArray(targetList) ? targetList : []) {
    add({ kind: 'target', profileId: owner, ownerId: target?.id }, `Target / ${clean(target?.name, 90)}`);
    visit(target?.materials, target, 0);
  }
  return options.slice(0, MAX_LINK_OPTIONS);
}

function findMaterial(nodes, id) {
  for (const node of Array.isArray(nodes) ? nodes : []) {
    if (node?.id === id) return node;
    const found = findMaterial(node?.children, id);
    if (found) return found;
  }
  return null;
}

function progress(label, record) {
  const rawTotal = Number(record?.total);
  const total = Number.isFinite(rawTotal) && rawTotal > 0 ? Math.max(1, rawTotal) : 1;
  const rawCurrent = Number(record?.current);
  const current = Number.isFinite(rawCurrent) ? Math.min(total, Math.max(0, rawCurrent)) : 0;
  return { label, current, total };
}

export function resolveRouteLink(link, tasksByProfile, targetsByProfile) {
  const normal = normalizeRouteLink(link);
  if (!normal) return null;
  if (normal.kind === 'task') {
    const list = tasksByProfile?.[normal.profileId];
    const task = Array.isArray(list) ? list.find((entry) => entry?.id === normal.ownerId) : undefined;
    return task ? progress(String(task.name ?? ''), task) : null;
  }
  const list = targetsByProfile?.[normal.profileId];
  const target = Array.isArray(list) ? list.find((entry) => entry?.id === normal.ownerId) : undefined;
  if (!target) return null;
  if (normal.kind === 'target') return progress(String(target.name ?? ''), target);
  const material = findMaterial(target.materials, normal.materialId);
  return material ? progress(`${target.name ?? ''} / ${material.name ?? ''}`, material) : null;
}
