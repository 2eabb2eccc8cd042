import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  inventoryEntryFromTarget,
  normalizeTargetBuildSync,
  normalizeTargetCompletion,
  normalizeTargetMaterials,
  orderTargetKeys,
  reconcileTargetMaterials,
  removeInventoryForTarget,
  setTargetObtained,
  targetInRecordOrder,
  targetMaterialsRemaining,
  updateTargetMaterial,
  upsertInventoryForTarget,
} from '../../ui/target-progress.js';
import {
  acquisitionConfidenceLabel,
  normalizeTargetAcquisition,
  targetMapRequest,
} from '../../ui/target-acquisition.js';
import { normalizeBuildUpgradeMetadata } from '../../ui/target-sync.js';

const leaf = (id, current, total) => ({ id, name: id.toUpperCase(), current, total });

// A chain of `depth` nested single nodes, each holding the next.
function chain(depth) {
  let node = null;
  for (let level = depth - 1; level >= 0; level -= 1) {
    node = {
      id: `level-${level}`,
      name: `Level ${level}`,
      total: 2,
      current: 1,
      ...(node ? { children: [node] } : {}),
    };
  }
  return [node];
}

function depthOf(tree) {
  return tree.length ? 1 + Math.max(...tree.map((node) => depthOf(node.children ?? []))) : 0;
}

function countNodes(tree) {
  return tree.reduce((sum, node) => sum + 1 + countNodes(node.children ?? []), 0);
}

test('material nodes are cleaned, cut, defaulted and keep their member order', () => {
  const [node, fromItem, numbered, capped] = normalizeTargetMaterials([
    { id: ' a\u0001b ', name: ' Iron\tOre ', current: '7', total: '5', extra: true },
    { itemId: 'ore-9', name: 'Ore', total: 0, current: 'x' },
    null,
    { name: 'Nameless', itemRef: { schemaVersion: 1, kind: 'pet', id: 'cat', region: 'kr' }, total: 2_000_000 },
    { name: '   ' },
  ]);
  assert.deepEqual(node, { id: 'a b', name: 'Iron Ore', current: 5, total: 5 });
  assert.deepEqual(Object.keys(fromItem), ['id', 'itemRef', 'name', 'current', 'total']);
  assert.deepEqual(fromItem, {
    id: 'wiki-item-ore-9',
    itemRef: { schemaVersion: 1, kind: 'item', id: 'ore-9', region: 'unknown', patchVersion: 'unknown' },
    name: 'Ore',
    current: 0,
    total: 1,
  });
  // The given reference's kind stays; the id comes from it as well.
  assert.equal(numbered.id, 'wiki-item-cat');
  assert.equal(numbered.itemRef.kind, 'pet');
  assert.equal(numbered.total, 999_999);
  assert.equal(capped, undefined, 'a blank name drops the entry');
  assert.equal(
    normalizeTargetMaterials([null, { name: 'Third' }])[0].id,
    'material-1',
    'skipped entries count for the position',
  );
  assert.deepEqual(normalizeTargetMaterials('not a list'), []);
});

test('trees keep five levels and 100 nodes; duplicates merge and lose their children', () => {
  const six = normalizeTargetMaterials(chain(6));
  assert.equal(depthOf(six), 5, 'the sixth level is dropped');
  const deepest = six[0].children[0].children[0].children[0].children[0];
  assert.equal(deepest.id, 'level-4');
  assert.equal(deepest.children, undefined, 'a parent whose children fell away is a leaf');
  assert.equal(deepest.current, 1, 'and keeps its own count');

  const wide = Array.from({ length: 60 }, (_, i) => ({ id: `p${i}`, name: `P${i}`, children: [leaf(`c${i}`, 0, 1)] }));
  const limited = normalizeTargetMaterials(wide);
  assert.equal(countNodes(limited), 100);
  assert.equal(limited.length, 50);
  assert.ok(
    limited.every((node) => node.children?.length === 1),
    'a node is counted before its children',
  );

  const merged = normalizeTargetMaterials([
    { id: 'gem', name: 'Gem', current: 4, total: 5 },
    { id: 'gem', name: 'Gem again', current: 9, total: 8, children: [leaf('lost', 0, 1)] },
  ]);
  assert.deepEqual(merged, [{ id: 'gem', name: 'Gem', current: 8, total: 8 }]);
  const budget = normalizeTargetMaterials([
    ...Array.from({ length: 99 }, (_, i) => leaf(`n${i}`, 0, 1)),
    leaf('n0', 1, 1),
    leaf('last', 0, 1),
  ]);
  assert.equal(budget.length, 100, 'a merged duplicate uses no budget');
  assert.equal(budget[0].current, 1);
});

test('a parent takes the smallest child ratio of its total, exactly and rounded down', () => {
  const cases = [
    [10, [leaf('a', 3, 6), leaf('b', 4, 4)], 5],
    [100, [leaf('a', 29, 100)], 29],
    [100, [leaf('a', 57, 100), leaf('b', 2, 2)], 57],
    [3, [leaf('a', 1, 3)], 1],
    [7, [leaf('a', 0.29, 1)], 2],
    [2.5, [leaf('a', 1, 1)], 2],
    [10, [leaf('a', 1, 3)], 3],
  ];
  for (const [total, children, expected] of cases) {
    const [parent] = normalizeTargetMaterials([{ id: 'p', name: 'P', total, current: 0, children }]);
    assert.equal(parent.current, expected, `${total} over ${JSON.stringify(children)}`);
  }
});

test('changing a material moves every leaf with that id and stops at the bounds', () => {
  const tree = [
    { id: 'a', name: 'A', total: 4, children: [leaf('ore', 1, 2), leaf('wood', 0, 1)] },
    { id: 'b', name: 'B', total: 1, children: [leaf('ore', 2, 3)] },
    leaf('single', 0, 1),
  ];
  const up = updateTargetMaterial(tree, ' ore ', 1);
  assert.equal(up.changed, true);
  assert.deepEqual([up.materials[0].children[0].current, up.materials[1].children[0].current], [2, 3]);
  assert.equal(up.materials[1].current, 1, 'parents are recalculated');
  assert.equal(up.materials[0].current, 0, 'the smallest ratio (wood 0/1) still rules');
  assert.equal(updateTargetMaterial(up.materials, 'ore', 1).changed, false, 'already at the totals');
  assert.equal(updateTargetMaterial(tree, 'single', -1).changed, false, 'already at 0');
  assert.equal(updateTargetMaterial(tree, 'a', 1).changed, false, 'a parent id changes nothing');
  assert.equal(targetMaterialsRemaining({ materials: tree }), 1 + 1 + 1 + 1);
  assert.equal(targetMaterialsRemaining({}), 0);
});

test('a new tree keeps the saved progress of leaves with the same ids', () => {
  const saved = [leaf('ore', 5, 6), { id: 'p', name: 'P', total: 1, children: [leaf('gem', 2, 2)] }];
  const incoming = [leaf('ore', 0, 3), leaf('gem', 0, 4), leaf('new', 1, 2)];
  assert.deepEqual(
    reconcileTargetMaterials(saved, incoming).map((node) => node.current),
    [3, 2, 1],
  );
  assert.deepEqual(reconcileTargetMaterials(saved, []), normalizeTargetMaterials(saved));
});

test('obtaining needs every material, sets the count, and undoing gives the count back', () => {
  const target = { id: 'sword', name: 'Sword', current: 2, total: 5, materials: [leaf('ore', 0, 1)] };
  assert.equal(setTargetObtained(target, true, 1000), false, 'a material is short');
  assert.equal(setTargetObtained(target, false, 1000), false, 'nothing to undo');
  assert.equal(target.completion, undefined);
  target.materials = [leaf('ore', 1, 1)];
  assert.equal(setTargetObtained(target, true, 1000.7), true);
  assert.deepEqual(target.completion, { state: 'obtained', revision: 1, changedAt: 1000, previousCurrent: 2 });
  assert.equal(target.current, 5);
  assert.deepEqual(Object.keys(target), ['id', 'completion', 'name', 'current', 'total', 'materials'], 'record order');
  assert.equal(setTargetObtained(target, true, 2000), false, 'already obtained');
  assert.equal(setTargetObtained(target, false, 2000), true);
  assert.deepEqual(target.completion, { state: 'active', revision: 2, changedAt: 2000, previousCurrent: 2 });
  assert.equal(target.current, 2);
  assert.equal(setTargetObtained(target, false, 3000), false, 'an active completion has nothing to undo');
  assert.equal(setTargetObtained('sword', true), false);
});

test('a completion is valid only with a known state and revision and time of at least 1', () => {
  const cases = [
    [
      { state: 'obtained', revision: '2.9', changedAt: 5, previousCurrent: -3 },
      { state: 'obtained', revision: 2, changedAt: 5, previousCurrent: 0 },
    ],
    [
      { state: 'active', revision: 1, changedAt: 1 },
      { state: 'active', revision: 1, changedAt: 1, previousCurrent: 0 },
    ],
    [{ state: 'done', revision: 1, changedAt: 1 }, null],
    [{ state: 'active', revision: 0, changedAt: 1 }, null],
    [{ state: 'active', revision: 1, changedAt: 'soon' }, null],
    [[], null],
  ];
  for (const [value, expected] of cases)
    assert.deepEqual(normalizeTargetCompletion(value), expected, JSON.stringify(value));
});

test('inventory holds one entry per obtained item target, newest first, at most 200', () => {
  const item = { schemaVersion: 1, kind: 'item', id: 'sword', region: 'global', patchVersion: '2.0' };
  const obtained = (id, at) => ({
    id,
    name: ` ${id} `,
    subjectRef: item,
    completion: { state: 'obtained', revision: 1, changedAt: at },
  });
  assert.deepEqual(inventoryEntryFromTarget(obtained('t1', 50)), {
    id: '1:global:2.0:item:sword',
    itemRef: item,
    name: 't1',
    quantity: 1,
    acquiredAt: 50,
    sourceTargetId: 't1',
  });
  assert.equal(inventoryEntryFromTarget({ ...obtained('t1', 1), subjectRef: { ...item, kind: 'pet' } }), null);
  assert.equal(
    inventoryEntryFromTarget({ ...obtained('t1', 1), completion: { state: 'active', revision: 1, changedAt: 1 } }),
    null,
  );
  assert.equal(inventoryEntryFromTarget({ ...obtained('t1', 1), name: '' }).name, 'Obtained item');

  const full = Array.from({ length: 200 }, (_, i) => ({ sourceTargetId: `old-${i}` }));
  let inventory = upsertInventoryForTarget([...full, 'junk'], obtained('t1', 1));
  assert.equal(inventory.length, 200);
  assert.equal(inventory[0].sourceTargetId, 't1');
  assert.equal(inventory.at(-1).sourceTargetId, 'old-198', 'the oldest entry is pushed out');
  inventory = upsertInventoryForTarget(inventory, obtained('t1', 2));
  assert.deepEqual(
    inventory.filter((entry) => entry.sourceTargetId === 't1').map((entry) => entry.acquiredAt),
    [2],
  );
  assert.deepEqual(
    upsertInventoryForTarget([{ a: 1 }, 3], { id: 'x' }),
    [{ a: 1 }],
    'no entry: the list comes back filtered',
  );
  assert.equal(
    removeInventoryForTarget(inventory, ' t1 ').some((entry) => entry.sourceTargetId === 't1'),
    false,
  );
  assert.deepEqual(removeInventoryForTarget('nothing', 't1'), []);
});

test('equipment data is kept only whole and valid, with each member limited', () => {
  const subject = { schemaVersion: 1, kind: 'item', id: 'blade-1' };
  const given = {
    schemaVersion: '1',
    itemId: ' blade-1 ',
    slotKey: 'weapon',
    itemName: 'Blade',
    grade: ' Heroic ',
    classKeys: ['Ranger', 'ranger', '', ...Array.from({ length: 14 }, (_, i) => `c${i}`)],
    fixedStats: { attack: '120', crit: 2_000_000, luck: 5, hp: -40, defense: 'high' },
    soulSlots: 25,
    maxEnchantLevel: '',
    maxBreakthroughLevel: 7.8,
  };
  const sync = normalizeTargetBuildSync(given, subject);
  assert.deepEqual(sync, {
    schemaVersion: 1,
    itemId: 'blade-1',
    slotKey: 'weapon',
    itemName: 'Blade',
    grade: 'heroic',
    classKeys: ['ranger', 'c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9', 'c10'],
    fixedStats: { attack: 120, hp: -40 },
    soulSlots: 20,
    maxEnchantLevel: 0,
    maxBreakthroughLevel: 7,
  });
  assert.equal(normalizeTargetBuildSync({ ...given, soulSlots: undefined }, subject).soulSlots, null);
  assert.deepEqual(normalizeTargetBuildSync({ ...given, fixedStats: [1, 2] }, subject).fixedStats, {});
  const invalid = [
    [{ ...given, itemId: 'other' }, subject],
    [{ ...given, slotKey: 'Weapon' }, subject],
    [{ ...given, grade: undefined }, subject],
    [{ ...given, itemName: ' ' }, subject],
    [{ ...given, schemaVersion: 2 }, subject],
    [given, { ...subject, kind: 'monster' }],
    [given, null],
  ];
  for (const [value, ref] of invalid)
    assert.equal(normalizeTargetBuildSync(value, ref), null, JSON.stringify([value.slotKey, value.itemId, ref]));
});

test('the upgrade planner rounds and clamps its levels and needs a class and a slot', () => {
  assert.deepEqual(
    normalizeBuildUpgradeMetadata({
      schemaVersion: 1,
      classKey: ' mage ',
      slotKey: 'Any Slot',
      enchant: 12.5,
      breakthrough: '4',
      soulBond: 'yes',
    }),
    { schemaVersion: 1, classKey: 'mage', slotKey: 'Any Slot', enchant: 13, breakthrough: 4, soulBond: true },
  );
  const levels = [
    [-3, 0],
    [5000, 999],
    [undefined, 0],
    ['x', 0],
    [2.49, 2],
  ];
  for (const [given, expected] of levels) {
    assert.equal(
      normalizeBuildUpgradeMetadata({ schemaVersion: 1, classKey: 'a', slotKey: 'b', enchant: given }).enchant,
      expected,
      String(given),
    );
  }
  const bonds = [
    [true, true],
    [0, false],
    [2, true],
    ['', false],
    ['no', true],
    [null, false],
  ];
  for (const [given, expected] of bonds) {
    assert.equal(
      normalizeBuildUpgradeMetadata({ schemaVersion: 1, classKey: 'a', slotKey: 'b', soulBond: given }).soulBond,
      expected,
      String(given),
    );
  }
  for (const value of [
    { schemaVersion: 1, classKey: 'a' },
    { schemaVersion: 1, classKey: 'a\u0001', slotKey: 'b' },
    { classKey: 'a', slotKey: 'b' },
    [1],
  ]) {
    assert.equal(normalizeBuildUpgradeMetadata(value), null, JSON.stringify(value));
  }
});

test('an acquisition needs agreeing status and confidence and keeps only site paths', () => {
  assert.deepEqual(normalizeTargetAcquisition({}), {
    status: 'unavailable',
    kind: 'unknown',
    name: 'Exact source unavailable',
    detail: '',
    confidence: 'unavailable',
    dataSource: '',
    path: '',
  });
  const full = normalizeTargetAcquisition({
    status: 'available',
    kind: 'monster',
    name: ` ${'w'.repeat(120)} `,
    detail: ' Forest ',
    confidence: 'indexed',
    dataSource: ' drops ',
    path: ' /monsters/wolf ',
    mapQuery: ' Wolf\nden ',
  });
  assert.deepEqual(Object.keys(full), [
    'status',
    'kind',
    'name',
    'detail',
    'confidence',
    'dataSource',
    'path',
    'mapQuery',
  ]);
  assert.equal(full.name.length, 100);
  assert.deepEqual(
    [full.detail, full.dataSource, full.path, full.mapQuery],
    ['Forest', 'drops', '/monsters/wolf', 'Wolf den'],
  );
  const cases = [
    [{ status: 'available', confidence: 'unavailable' }, null],
    [{ status: 'gone', confidence: 'matched' }, null],
    [
      { status: 'available', confidence: 'matched' },
      { name: 'Acquisition source', kind: 'unknown' },
    ],
    [{ path: '//evil.example/x' }, { path: '' }],
    [{ path: 'relative' }, { path: '' }],
    [{ mapQuery: ' x ' }, { mapQuery: undefined }],
  ];
  for (const [value, expected] of cases) {
    const result = normalizeTargetAcquisition(value);
    if (expected === null) assert.equal(result, null, JSON.stringify(value));
    else
      for (const [key, wanted] of Object.entries(expected))
        assert.equal(result[key], wanted, `${JSON.stringify(value)} ${key}`);
  }
  assert.deepEqual(
    [{ status: 'available', confidence: 'matched' }, { status: 'available', confidence: 'indexed' }, {}, null].map(
      acquisitionConfidenceLabel,
    ),
    ['MATCHED', 'INDEXED', 'UNAVAILABLE', 'UNAVAILABLE'],
  );
});

test('a map request comes from the source query, a monster or dungeon source, or the target itself', () => {
  const available = { status: 'available', confidence: 'matched', path: '/d/crypt' };
  const cases = [
    [
      { acquisition: { ...available, kind: 'quest', name: 'Quest giver', mapQuery: 'Old Mill' } },
      { title: 'Old Mill', sourcePath: '/d/crypt', source: 'Target source' },
    ],
    [
      { acquisition: { ...available, kind: 'dungeon', name: 'Crypt' } },
      { title: 'Crypt', sourcePath: '/d/crypt', source: 'Target source' },
    ],
    [{ acquisition: { ...available, kind: 'quest', name: 'Quest giver' }, category: 'weapon', name: 'Sword' }, null],
    [
      { category: 'Gathering', name: ' Herb\tpatch ', route: '/routes/herbs' },
      { title: 'Herb patch', sourcePath: '/routes/herbs', source: 'Target' },
    ],
    [
      { category: 'combat', name: 'Wolves', route: 'north woods' },
      { title: 'Wolves', sourcePath: '', source: 'Target' },
    ],
    [{ category: 'combat', name: 'W' }, null],
  ];
  for (const [target, expected] of cases) assert.deepEqual(targetMapRequest(target), expected, JSON.stringify(target));
});

test('record order: in place for a live target, as a copy for a fresh one', () => {
  const cases = [
    {
      name: 'already in order',
      target: { id: 't', name: 'T', current: 1, total: 2 },
      keys: ['id', 'name', 'current', 'total'],
    },
    {
      name: 'completion and extras out of place, an undefined member',
      target: { extra: 1, total: 2, name: 'T', gone: undefined, completion: { state: 'active' }, id: 't' },
      keys: ['id', 'completion', 'name', 'total', 'extra', 'gone'],
    },
  ];
  for (const { name, target, keys } of cases) {
    const before = Object.keys(target);
    const copy = targetInRecordOrder(target);
    assert.deepEqual(Object.keys(copy), keys, `${name}: the copy`);
    assert.notEqual(copy, target, name);
    assert.deepEqual(Object.keys(target), before, `${name}: the copy leaves the target as it was`);
    assert.equal(orderTargetKeys(target), target, `${name}: in place`);
    assert.deepEqual(Object.keys(target), keys, `${name}: in place`);
    assert.deepEqual(target, copy, name);
  }
});
