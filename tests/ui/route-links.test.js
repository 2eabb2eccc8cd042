// Route links: normalisation, the link choices of a character and their progress.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createRouteLinkOptions,
  normalizeRouteLink,
  normalizeRouteType,
  resolveRouteLink,
  routeTypes,
} from '../../ui/route-links.js';

test('links normalise to a key built from their members, or to null', () => {
  const cases = [
    [
      { kind: ' Task ', profileId: ' p1 ', ownerId: 't1' },
      { key: 'task:p1:t1', kind: 'task', profileId: 'p1', ownerId: 't1' },
    ],
    [
      { kind: 'target', profileId: 'p1', ownerId: 'g1', materialId: 'm1', key: 'stale' },
      { key: 'target:p1:g1', kind: 'target', profileId: 'p1', ownerId: 'g1' },
    ],
    [
      { kind: 'MATERIAL', profileId: 'p1', ownerId: 'g1', materialId: 'm1', key: 'x:y' },
      { key: 'material:p1:g1:m1', kind: 'material', profileId: 'p1', ownerId: 'g1', materialId: 'm1' },
    ],
    [{ kind: 'material', profileId: 'p1', ownerId: 'g1' }, null],
    [{ kind: 'mission', profileId: 'p1', ownerId: 't1' }, null],
    [{ kind: 'task', profileId: '  ', ownerId: 't1' }, null],
    [{ kind: 'task', profileId: 'p1' }, null],
    ['task:p1:t1', null],
    [null, null],
  ];
  for (const [input, expected] of cases) assert.deepEqual(normalizeRouteLink(input), expected, JSON.stringify(input));
  assert.equal(normalizeRouteLink({ kind: 'task', profileId: 'p'.repeat(150), ownerId: 't' }).profileId.length, 100);
});

test('route types keep the listed words and fall back to custom', () => {
  assert.deepEqual(routeTypes, ['farming', 'quest', 'boss', 'gathering', 'custom']);
  for (const [input, expected] of [
    ['BOSS', 'boss'],
    [' gathering ', 'gathering'],
    ['raid', 'custom'],
    [undefined, 'custom'],
  ]) {
    assert.equal(normalizeRouteType(input), expected);
  }
});

const targets = [
  {
    id: 'g1',
    name: 'Blade',
    current: 1,
    total: 2,
    materials: [
      {
        id: 'm1',
        name: 'Ore',
        current: 3,
        total: 5,
        children: [
          { id: 'm2', name: 'Dust', children: [{ id: 'm3', name: 'Grain', current: 9, total: 4 }] },
          { name: 'no id', children: [{ id: 'm4', name: 'Under invalid' }] },
        ],
      },
    ],
  },
];

test('link choices list tasks, then each target followed by its materials depth first', () => {
  const options = createRouteLinkOptions(' p1 ', [{ id: 't1', name: 'Daily herbs' }, { name: 'no id' }], targets);
  assert.deepEqual(
    options.map((option) => [option.value, option.label]),
    [
      ['task:p1:t1', 'Task / Daily herbs'],
      ['target:p1:g1', 'Target / Blade'],
      ['material:p1:g1:m1', 'Material / Ore'],
      ['material:p1:g1:m2', 'Material /   Dust'],
      ['material:p1:g1:m3', 'Material /     Grain'],
      ['material:p1:g1:m4', 'Material /     Under invalid'],
    ],
  );
  assert.deepEqual(options[0].link, { key: 'task:p1:t1', kind: 'task', profileId: 'p1', ownerId: 't1' });
  assert.deepEqual(createRouteLinkOptions('', [{ id: 't1' }], targets), []);
  const many = Array.from({ length: 250 }, (_, i) => ({ id: `t${i}`, name: `T${i}` }));
  const capped = createRouteLinkOptions('p1', many, targets);
  assert.equal(capped.length, 240);
  assert.ok(capped.every((option) => option.link.kind === 'task'));
});

test('a link resolves to its record progress, clamped, or to null when the record is gone', () => {
  const tasksBy = {
    p1: [
      { id: 't1', name: 'Herbs', current: 5, total: 0 },
      { id: 't2', name: 'Ore', current: -2, total: 'x' },
    ],
  };
  const targetsBy = { p1: targets };
  const cases = [
    [
      { kind: 'task', profileId: 'p1', ownerId: 't1' },
      { label: 'Herbs', current: 1, total: 1 },
    ],
    [
      { kind: 'task', profileId: 'p1', ownerId: 't2' },
      { label: 'Ore', current: 0, total: 1 },
    ],
    [{ kind: 'task', profileId: 'p1', ownerId: 'gone' }, null],
    [{ kind: 'task', profileId: 'p2', ownerId: 't1' }, null],
    [
      { kind: 'target', profileId: 'p1', ownerId: 'g1' },
      { label: 'Blade', current: 1, total: 2 },
    ],
    [
      { kind: 'material', profileId: 'p1', ownerId: 'g1', materialId: 'm3' },
      { label: 'Blade / Grain', current: 4, total: 4 },
    ],
    [{ kind: 'material', profileId: 'p1', ownerId: 'g1', materialId: 'nope' }, null],
    [{ kind: 'mission', profileId: 'p1', ownerId: 't1' }, null],
  ];
  for (const [link, expected] of cases) {
    assert.deepEqual(resolveRouteLink(link, tasksBy, targetsBy), expected, JSON.stringify(link));
  }
});
