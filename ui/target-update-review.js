// Website updates of a saved target that wait for the player's review: a changed
// acquisition source or a changed material shape. Progress, item references and
// map queries do not count as changes; the reduced forms are compared as JSON.
import { isPlainObject } from './task-workflows.js';
import { normalizeTargetAcquisition } from './target-acquisition.js';
import { countMaterialNodes, normalizeTargetMaterials } from './target-progress.js';

const PENDING_LIMIT = 20;

function reducedSource(acquisition) {
  if (!acquisition) return null;
  const { status, kind, name, detail, confidence, dataSource, path } = acquisition;
  return { status, kind, name, detail, confidence, dataSource, path };
}

function reducedMaterials(tree) {
  return tree.map(({ id, name, total, children }) => ({
    id,
    name,
    total,
    children: children ? reducedMaterials(children) : [],
  }));
}

export function targetUpdateDifferences(saved, incoming) {
  if (!isPlainObject(saved) || !isPlainObject(incoming)) return [];
  const differences = [];
  const before = normalizeTargetAcquisition(saved.acquisition);
  const after = normalizeTargetAcquisition(incoming.acquisition);
  if (after && JSON.stringify(reducedSource(after)) !== JSON.stringify(reducedSource(before))) {
    differences.push({
      kind: 'source',
      label: 'Acquisition source',
      before: before?.name || 'Unavailable',
      after: after.name || 'Unavailable',
    });
  }
  const savedTree = normalizeTargetMaterials(saved.materials);
  const incomingTree = normalizeTargetMaterials(incoming.materials);
  if (
    incomingTree.length &&
    JSON.stringify(reducedMaterials(incomingTree)) !== JSON.stringify(reducedMaterials(savedTree))
  ) {
    differences.push({
      kind: 'materials',
      label: 'Material requirements',
      before: `${countMaterialNodes(savedTree)} entries`,
      after: `${countMaterialNodes(incomingTree)} entries`,
    });
  }
  return differences;
}

function firstText(...values) {
  return values.map((value) => (value === undefined || value === null ? '' : String(value))).find(Boolean) ?? '';
}

export function queueTargetUpdate(pending, { profileId, existing, incoming, now } = {}) {
  const characterId = String(profileId ?? '').slice(0, 100);
  const targetId = String(existing?.id ?? '').slice(0, 100);
  const entries = (Array.isArray(pending) ? pending : []).filter(isPlainObject);
  const differences = targetUpdateDifferences(existing, incoming);
  if (!characterId || !targetId || !differences.length) {
    return { pending: entries.slice(0, PENDING_LIMIT), queued: false, differences: [] };
  }
  const received = Number(now);
  const entry = {
    id: `target-update-${characterId}-${targetId}`.slice(0, 240),
    profileId: characterId,
    targetId,
    targetName: firstText(existing.name, incoming.name, 'Target').slice(0, 90),
    fingerprint: JSON.stringify(differences.map(({ kind, after }) => [kind, after])),
    differences,
    incoming: JSON.parse(JSON.stringify(incoming)),
    receivedAt: Math.max(1, Number.isFinite(received) ? received : Date.now()),
  };
  const others = entries.filter((candidate) => candidate.id !== entry.id);
  return { pending: [entry, ...others].slice(0, PENDING_LIMIT), queued: true, differences };
}

export function removeTargetUpdate(pending, updateId) {
  if (!Array.isArray(pending)) return [];
  return pending.filter((entry) => entry?.id !== updateId).slice(0, PENDING_LIMIT);
}
