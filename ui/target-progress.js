// Progress arithmetic of targets: material trees, equipment data, completion with
// revisions, and the inventory of items obtained through targets. Plain functions
// over plain records; trees are normalised on every read, so stored data is never
// trusted. Parent progress is computed on exact decimals, so 100 x 29/100 gives 29.
import { entityKey, normalizeEntityRef } from './entity-schema.js';
import { cleanText, isPlainObject } from './task-workflows.js';

const MATERIAL_NODE_LIMIT = 100;
const MATERIAL_MAX_DEPTH = 4;
const MATERIAL_TOTAL_LIMIT = 999_999;
const INVENTORY_LIMIT = 200;
const DECIMAL_TEXT = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

const EQUIPMENT_SLOTS = new Set([
  'weapon',
  'guard',
  'helm',
  'top',
  'pauldrons',
  'gloves',
  'legs',
  'shoes',
  'earring',
  'necklace',
  'ring',
  'belt',
  'bracelet',
  'amulet',
  'pendant',
  'brooch',
  'wings',
  'cloak',
  'arcanaDice',
  'arcanaLantern',
]);
const EQUIPMENT_STATS = new Set([
  'attack',
  'attackBoost',
  'accuracy',
  'crit',
  'critDamage',
  'potency',
  'damageAmplification',
  'weaponDamage',
  'pveDamage',
  'pvpDamage',
  'combatSpeed',
  'movementSpeed',
  'skillLevel',
  'healingBoost',
  'defense',
  'defenseBoost',
  'damageResistance',
  'pveResistance',
  'pvpResistance',
  'hp',
  'maxHp',
  'block',
  'perfect',
  'multiHit',
  'resonance',
  'impact',
]);
const EQUIPMENT_GRADES = new Set(['common', 'rare', 'legend', 'unique', 'epic', 'heroic', 'mythic']);

// The members of a target record in their stored order.
const TARGET_KEYS = [
  'id',
  'entityRef',
  'subjectRef',
  'buildRef',
  'planner',
  'acquisition',
  'buildSync',
  'completion',
  'name',
  'category',
  'templateId',
  'traits',
  'notes',
  'route',
  'current',
  'total',
  'materials',
  'sourceName',
  'order',
];

// A copy of a target with its members in record order; other members follow.
export function targetInRecordOrder(target) {
  const ordered = {};
  for (const key of TARGET_KEYS) if (target[key] !== undefined) ordered[key] = target[key];
  return Object.assign(ordered, target);
}

// Puts a target's members back in record order, in place. Members are only removed and
// added again when the order is wrong: that turns the object into a slow dictionary,
// which every later save pays for when it writes the record out.
export function orderTargetKeys(target) {
  const ordered = targetInRecordOrder(target);
  const keys = Object.keys(target);
  if (Object.keys(ordered).every((key, index) => keys[index] === key)) return target;
  for (const key of keys) delete target[key];
  return Object.assign(target, ordered);
}

// A value read as a number: text as a decimal number (blank text is 0), true and
// false as 1 and 0; anything else that is not a number gives NaN.
export function readNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value === 'string') {
    const text = value.trim();
    if (!text) return 0;
    return DECIMAL_TEXT.test(text) ? Number(text) : NaN;
  }
  return NaN;
}

// A number member: the fallback when missing, 0 or not a number; then clamped.
export function numberMember(value, fallback, low, high, whole = false) {
  const read = readNumber(value);
  const number = Number.isNaN(read) || read === 0 ? fallback : read;
  const clamped = Math.min(high, Math.max(low, number));
  return whole ? Math.floor(clamped) : clamped;
}

// --- exact decimals for parent progress ---

// The shortest decimal form of a finite non-negative number as a fraction of BigInts.
function fraction(value) {
  const match = /^(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(String(value));
  if (!match) return { n: 0n, d: 1n };
  const decimals = match[2] ?? '';
  const exponent = Number(match[3] ?? 0) - decimals.length;
  const digits = BigInt(match[1] + decimals);
  return exponent >= 0 ? { n: digits * 10n ** BigInt(exponent), d: 1n } : { n: digits, d: 10n ** BigInt(-exponent) };
}

// floor(total * current / max(1, childTotal)) over the child with the smallest ratio.
function parentCurrent(total, children) {
  let smallest = null;
  for (const child of children) {
    const current = fraction(child.current);
    const childTotal = fraction(Math.max(1, child.total));
    const ratio = { n: current.n * childTotal.d, d: current.d * childTotal.n };
    if (!smallest || ratio.n * smallest.d < smallest.n * ratio.d) smallest = ratio;
  }
  const whole = fraction(total);
  const value = Number((whole.n * smallest.n) / (whole.d * smallest.d));
  return Math.min(total, Math.max(0, value));
}

// --- material trees ---

function materialId(entry, itemRef, position) {
  const given = cleanText(entry.id, MATERIAL_NODE_LIMIT);
  if (given) return given;
  if (itemRef) return cleanText(`wiki-item-${itemRef.id}`, 100);
  return `material-${position}`;
}

function walkMaterials(list, depth, budget) {
  if (!Array.isArray(list) || depth > MATERIAL_MAX_DEPTH || budget.left <= 0) return [];
  const nodes = [];
  const byId = new Map();
  list.forEach((entry, position) => {
    if (budget.left <= 0 || !isPlainObject(entry)) return;
    const name = cleanText(entry.name, 60);
    if (!name) return;
    const itemRef = normalizeEntityRef(entry.itemRef, { kind: 'item', id: entry.itemId });
    const id = materialId(entry, itemRef, position);
    if (!id) return;
    const total = numberMember(entry.total, 1, 1, MATERIAL_TOTAL_LIMIT);
    const current = numberMember(entry.current, 0, 0, total);
    const earlier = byId.get(id);
    if (earlier) {
      earlier.total = Math.max(earlier.total, total);
      earlier.current = Math.min(earlier.total, Math.max(earlier.current, current));
      return;
    }
    budget.left -= 1;
    const node = { id };
    if (itemRef) node.itemRef = itemRef;
    Object.assign(node, { name, current, total });
    const children = walkMaterials(entry.children, depth + 1, budget);
    if (children.length) node.children = children;
    byId.set(id, node);
    nodes.push(node);
  });
  return nodes;
}

function calculate(node) {
  if (!node.children?.length) {
    delete node.children;
    return node;
  }
  node.children.forEach(calculate);
  node.current = parentCurrent(node.total, node.children);
  return node;
}

export function normalizeTargetMaterials(tree) {
  return walkMaterials(tree, 0, { left: MATERIAL_NODE_LIMIT }).map(calculate);
}

function eachNode(tree, visit) {
  for (const node of tree) {
    visit(node);
    if (node.children) eachNode(node.children, visit);
  }
}

function eachLeaf(tree, visit) {
  eachNode(tree, (node) => {
    if (!node.children) visit(node);
  });
}

export function updateTargetMaterial(tree, materialId, step) {
  const id = cleanText(materialId, 100);
  const materials = normalizeTargetMaterials(tree);
  const move = readNumber(step);
  let changed = false;
  eachLeaf(materials, (leaf) => {
    if (!id || leaf.id !== id || !Number.isFinite(move)) return;
    const next = Math.min(leaf.total, Math.max(0, leaf.current + move));
    if (next !== leaf.current) changed = true;
    leaf.current = next;
  });
  return { materials: normalizeTargetMaterials(materials), changed };
}

export function reconcileTargetMaterials(savedTree, incomingTree) {
  const saved = normalizeTargetMaterials(savedTree);
  const incoming = normalizeTargetMaterials(incomingTree);
  if (!incoming.length && saved.length) return saved;
  const progress = new Map();
  eachNode(saved, (node) => progress.set(node.id, node.current));
  eachLeaf(incoming, (leaf) => {
    if (progress.has(leaf.id)) leaf.current = Math.min(leaf.total, Math.max(0, progress.get(leaf.id)));
  });
  return normalizeTargetMaterials(incoming);
}

export function countMaterialNodes(tree) {
  let count = 0;
  eachNode(normalizeTargetMaterials(tree), () => {
    count += 1;
  });
  return count;
}

export function targetMaterialsRemaining(target) {
  let remaining = 0;
  eachLeaf(normalizeTargetMaterials(target?.materials), (leaf) => {
    remaining += Math.max(0, leaf.total - leaf.current);
  });
  return remaining;
}

// --- completion ---

function wholeNumber(value) {
  const number = readNumber(value);
  return Number.isFinite(number) ? Math.floor(number) : 0;
}

export function normalizeTargetCompletion(value) {
  if (!isPlainObject(value)) return null;
  if (value.state !== 'obtained' && value.state !== 'active') return null;
  const revision = wholeNumber(value.revision);
  const changedAt = wholeNumber(value.changedAt);
  if (revision < 1 || changedAt < 1) return null;
  return { state: value.state, revision, changedAt, previousCurrent: Math.max(0, wholeNumber(value.previousCurrent)) };
}

// A new completion record one revision after the given one.
export function nextCompletion(previous, state, time, previousCurrent) {
  return {
    state,
    revision: (previous?.revision ?? 0) + 1,
    changedAt: Math.max(1, wholeNumber(time)),
    previousCurrent: Math.max(0, Math.floor(previousCurrent)),
  };
}

export function setTargetObtained(target, obtained, time = Date.now()) {
  if (!isPlainObject(target)) return false;
  const completion = normalizeTargetCompletion(target.completion);
  // Undoing needs an obtained completion; obtaining needs one that is not obtained.
  if (obtained ? completion?.state === 'obtained' : completion?.state !== 'obtained') return false;
  if (obtained && targetMaterialsRemaining(target) > 0) return false;
  const total = Math.max(1, numberMember(target.total, 1, 1, Infinity));
  const clampToTotal = (value) => Math.min(total, Math.max(0, value));
  let previousCurrent;
  if (obtained) {
    previousCurrent = clampToTotal(numberMember(target.current, 0, -Infinity, Infinity));
    target.current = total;
  } else {
    previousCurrent = clampToTotal(completion.previousCurrent);
    target.current = Math.floor(previousCurrent);
  }
  target.completion = nextCompletion(completion, obtained ? 'obtained' : 'active', time, previousCurrent);
  orderTargetKeys(target);
  return true;
}

// --- equipment data ---

function boundedWhole(value, high) {
  if (value === null || value === undefined) return null;
  const number = readNumber(value);
  return Number.isFinite(number) ? Math.floor(Math.min(high, Math.max(0, number))) : null;
}

function fixedStats(value) {
  const stats = {};
  if (!isPlainObject(value)) return stats;
  for (const [key, raw] of Object.entries(value)) {
    const number = readNumber(raw);
    if (EQUIPMENT_STATS.has(key) && Number.isFinite(number) && Math.abs(number) <= 1_000_000) stats[key] = number;
  }
  return stats;
}

function classKeys(value) {
  const keys = [];
  for (const entry of Array.isArray(value) ? value : []) {
    const key = cleanText(entry, 30).toLowerCase();
    if (key && !keys.includes(key)) keys.push(key);
  }
  return keys.slice(0, 12);
}

export function normalizeTargetBuildSync(value, subjectRef) {
  if (!isPlainObject(value) || readNumber(value.schemaVersion) !== 1) return null;
  const subject = normalizeEntityRef(subjectRef, null);
  const itemId = cleanText(value.itemId, 80);
  if (!subject || subject.kind !== 'item' || !itemId || subject.id !== itemId) return null;
  const slotKey = cleanText(value.slotKey, 30);
  const itemName = cleanText(value.itemName, 90);
  const grade = cleanText(value.grade, 20).toLowerCase();
  if (!EQUIPMENT_SLOTS.has(slotKey) || !itemName || !EQUIPMENT_GRADES.has(grade)) return null;
  return {
    schemaVersion: 1,
    itemId,
    slotKey,
    itemName,
    grade,
    classKeys: classKeys(value.classKeys),
    fixedStats: fixedStats(value.fixedStats),
    soulSlots: boundedWhole(value.soulSlots, 20),
    maxEnchantLevel: boundedWhole(value.maxEnchantLevel, 100),
    maxBreakthroughLevel: boundedWhole(value.maxBreakthroughLevel, 100),
  };
}

// --- inventory ---

export function inventoryEntryFromTarget(target) {
  if (!isPlainObject(target)) return null;
  const itemRef = normalizeEntityRef(target.subjectRef, null);
  const completion = normalizeTargetCompletion(target.completion);
  if (itemRef?.kind !== 'item' || completion?.state !== 'obtained') return null;
  return {
    id: entityKey(itemRef),
    itemRef,
    name: cleanText(target.name, 90) || 'Obtained item',
    quantity: 1,
    acquiredAt: completion.changedAt,
    sourceTargetId: cleanText(target.id, 100),
  };
}

export function upsertInventoryForTarget(inventory, target) {
  const entries = (Array.isArray(inventory) ? inventory : []).filter(isPlainObject);
  const entry = inventoryEntryFromTarget(target);
  if (!entry) return entries;
  const others = entries.filter((candidate) => candidate.sourceTargetId !== entry.sourceTargetId);
  return [entry, ...others].slice(0, INVENTORY_LIMIT);
}

export function removeInventoryForTarget(inventory, targetId) {
  if (!Array.isArray(inventory)) return [];
  const id = cleanText(targetId, 100);
  return inventory.filter((entry) => entry?.sourceTargetId !== id).slice(0, INVENTORY_LIMIT);
}
