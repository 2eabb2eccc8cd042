import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  HUD_STORAGE_KEY,
  LEGACY_HUD_STORAGE_KEY,
  OLDER_HUD_STORAGE_KEY,
  STATE_SCHEMA_VERSION,
  hudStateText,
  loadAndMigrateHudState,
} from '../../ui/state-migrations.js';
import { pushTaskUndo } from '../../ui/task-workflows.js';
import { hudState } from '../support/hud-state.js';
import { memoryStorage } from '../support/memory-storage.js';

const COMPLETE_V6 = hudState({
  identity: { schemaVersion: 1, region: 'global', patchVersion: 'unknown' },
  profiles: [{ id: 'alice', name: 'Alice' }],
  activeProfileId: 'alice',
  profileTasks: { alice: [] },
  searchHistory: ['sword'],
});

test('the keys and the schema version', () => {
  assert.equal(STATE_SCHEMA_VERSION, 6);
  assert.equal(HUD_STORAGE_KEY, 'velmora-hollet:hud-state:v6');
  assert.equal(LEGACY_HUD_STORAGE_KEY, 'velmora-hollet:hud-state:v5');
  assert.equal(OLDER_HUD_STORAGE_KEY, 'velmora-hollet:hud-state:v4');
});

test('nothing stored: empty state, not found, nothing written', () => {
  const storage = memoryStorage();
  assert.deepEqual(loadAndMigrateHudState(storage), { state: {}, found: false, migrated: false, sourceVersion: null });
  assert.deepEqual(storage.writes, []);
});

test('a complete schema-6 state is used as stored, without a write, even beside a schema-5 key', () => {
  const text = JSON.stringify(COMPLETE_V6);
  const storage = memoryStorage({ [HUD_STORAGE_KEY]: text, [LEGACY_HUD_STORAGE_KEY]: '{"profiles":[]}' });
  const result = loadAndMigrateHudState(storage);
  assert.deepEqual(result, { state: COMPLETE_V6, found: true, migrated: false, sourceVersion: 6 });
  assert.deepEqual(storage.writes, []);
  assert.equal(storage.raw(LEGACY_HUD_STORAGE_KEY), '{"profiles":[]}');
});

test('an incomplete schema-6 state is repaired and written back compactly', () => {
  const cases = [
    ['version as text', { ...COMPLETE_V6, schemaVersion: '6' }, 6],
    ['version missing', (({ schemaVersion, ...rest }) => rest)(COMPLETE_V6), 6],
    ['version zero', { ...COMPLETE_V6, schemaVersion: 0 }, 6],
    ['version a word', { ...COMPLETE_V6, schemaVersion: 'six' }, NaN],
    ['older declared version', { ...COMPLETE_V6, schemaVersion: 3 }, 3],
    [
      'wrong containers',
      { ...COMPLETE_V6, taskFilters: [], taskHistory: {}, preferences: null, pendingTargetUpdates: 'x' },
      6,
    ],
  ];
  for (const [name, stored, declared] of cases) {
    const storage = memoryStorage({ [HUD_STORAGE_KEY]: JSON.stringify(stored) });
    const result = loadAndMigrateHudState(storage);
    assert.equal(result.found && result.migrated, true, name);
    assert.deepEqual(result.sourceVersion, declared, name);
    assert.equal(result.state.schemaVersion, 6, name);
    for (const member of ['profileSimulators', 'profileInventory', 'taskFilters', 'preferences']) {
      assert.equal(Object.prototype.toString.call(result.state[member]), '[object Object]', `${name}: ${member}`);
    }
    for (const member of ['taskTemplates', 'taskHistory', 'taskUndoStack', 'pendingTargetUpdates']) {
      assert.ok(Array.isArray(result.state[member]), `${name}: ${member}`);
    }
    assert.deepEqual(result.state.profiles, COMPLETE_V6.profiles, `${name}: other members untouched`);
    assert.deepEqual(result.state.searchHistory, ['sword']);
    assert.deepEqual(storage.writes, [HUD_STORAGE_KEY], name);
    assert.equal(storage.raw(HUD_STORAGE_KEY), JSON.stringify(result.state), `${name}: compact JSON`);
  }
});

test('a repaired state with a lower version keeps its records as stored (no schema-5 step)', () => {
  const stored = {
    schemaVersion: 5,
    profiles: [{ id: 'bob' }],
    profileTasks: { bob: [{ id: 't', objectiveType: 'mission' }] },
  };
  const { state } = loadAndMigrateHudState(memoryStorage({ [HUD_STORAGE_KEY]: JSON.stringify(stored) }));
  assert.deepEqual(state.profiles, [{ id: 'bob' }]);
  assert.deepEqual(state.profileTasks, stored.profileTasks);
  assert.equal(state.identity, undefined);
});

test('unreadable data throws the exact message and writes nothing', () => {
  const cases = [
    [{ [HUD_STORAGE_KEY]: '{not json' }, 'Current Tavrin data contains invalid JSON.'],
    [{ [HUD_STORAGE_KEY]: '[1,2]' }, 'Current Tavrin data is not a valid state object.'],
    [{ [HUD_STORAGE_KEY]: 'null' }, 'Current Tavrin data is not a valid state object.'],
    [{ [HUD_STORAGE_KEY]: '{"schemaVersion":7}' }, 'Tavrin data version 7 requires a newer app.'],
    [{ [HUD_STORAGE_KEY]: '{"schemaVersion":"6.5"}' }, 'Tavrin data version 6.5 requires a newer app.'],
    [{ [LEGACY_HUD_STORAGE_KEY]: 'oops' }, 'Legacy Tavrin data contains invalid JSON.'],
    [{ [LEGACY_HUD_STORAGE_KEY]: '"text"' }, 'Legacy Tavrin data is not a valid state object.'],
    [{ [OLDER_HUD_STORAGE_KEY]: '' }, 'Legacy Tavrin data contains invalid JSON.'],
    [{ [OLDER_HUD_STORAGE_KEY]: '42' }, 'Legacy Tavrin data is not a valid state object.'],
  ];
  for (const [entries, message] of cases) {
    const storage = memoryStorage(entries);
    assert.throws(() => loadAndMigrateHudState(storage), { message }, message);
    assert.deepEqual(storage.writes, []);
  }
});

test('a schema-5 state gains the identity and references, and the schema-5 key stays', () => {
  const v5 = {
    schemaVersion: 5,
    serverSettings: { preset: 'korea' },
    profiles: [
      { id: 'alice', name: 'Alice' },
      { id: 'bob', entityRef: { kind: 'character', id: 'bob-x', region: 'tw' } },
      'junk',
    ],
    profileTasks: {
      alice: [
        { id: 't1', objectiveType: 'dungeon', sourceId: 'd-9' },
        { id: 't2', type: 'mission' },
        { id: 't3', objectiveType: 'custom' },
        { id: 't4', objectiveType: 'item', sourceRef: { schemaVersion: 1, kind: 'item', id: 'gem', region: 'global' } },
      ],
      bob: 'not a list',
    },
    profileTargets: {
      alice: [
        { id: 'tg1', subjectRef: { kind: 'Item', id: ' ore ' } },
        { id: 'tg2', subjectRef: { kind: 'bogus', id: 'x' } },
      ],
    },
    searchFavorites: [{ path: '/a' }],
    taskHistory: 'broken',
  };
  const text = JSON.stringify(v5);
  const storage = memoryStorage({ [LEGACY_HUD_STORAGE_KEY]: text });
  const { state, found, migrated, sourceVersion } = loadAndMigrateHudState(storage);
  assert.deepEqual([found, migrated, sourceVersion], [true, true, 5]);
  const kr = (kind, id) => ({ schemaVersion: 1, kind, id, region: 'kr', patchVersion: 'unknown' });

  assert.equal(state.schemaVersion, 6);
  assert.deepEqual(state.identity, { schemaVersion: 1, region: 'kr', patchVersion: 'unknown' });
  assert.deepEqual(state.profiles[0].entityRef, kr('character', 'alice'));
  assert.deepEqual(state.profiles[1].entityRef, { ...kr('character', 'bob-x'), region: 'tw' });
  assert.equal(state.profiles[2], 'junk');
  assert.deepEqual(state.profileTasks.alice[0].sourceRef, kr('dungeon', 'd-9'));
  assert.deepEqual(state.profileTasks.alice[1].sourceRef, kr('quest', 't2'));
  assert.deepEqual(state.profileTasks.alice[2], { id: 't3', objectiveType: 'custom' }, 'no source kind: unchanged');
  assert.equal(state.profileTasks.alice[3].sourceRef.region, 'global', 'a stored reference is kept');
  assert.deepEqual(state.profileTasks.bob, []);
  assert.deepEqual(state.profileTargets.alice[0].entityRef, kr('target', 'tg1'));
  assert.deepEqual(state.profileTargets.alice[0].subjectRef, {
    schemaVersion: 1,
    kind: 'item',
    id: 'ore',
    region: 'unknown',
    patchVersion: 'unknown',
  });
  assert.deepEqual(
    state.profileTargets.alice[1].subjectRef,
    { kind: 'bogus', id: 'x' },
    'an invalid subject stays as stored',
  );
  assert.deepEqual(state.taskHistory, []);
  assert.deepEqual(state.searchFavorites, [{ path: '/a' }]);
  assert.deepEqual(state.serverSettings, { preset: 'korea' });

  assert.equal(storage.raw(LEGACY_HUD_STORAGE_KEY), text);
  assert.equal(storage.raw(HUD_STORAGE_KEY), JSON.stringify(state));
  const again = loadAndMigrateHudState(storage);
  assert.deepEqual(
    [again.migrated, again.sourceVersion],
    [false, 6],
    'the next start reads schema 6 without migrating',
  );
});

test('a schema-4 state without server settings gets unknown identity and every container', () => {
  const v4 = { profiles: [{ id: 'alice' }], profileTasks: [], searchHistory: 'x', custom: { kept: true } };
  const storage = memoryStorage({ [OLDER_HUD_STORAGE_KEY]: JSON.stringify(v4) });
  const { state, sourceVersion } = loadAndMigrateHudState(storage);
  assert.equal(sourceVersion, 4);
  assert.deepEqual(state.identity, { schemaVersion: 1, region: 'unknown', patchVersion: 'unknown' });
  assert.deepEqual(state.profiles[0].entityRef, {
    schemaVersion: 1,
    kind: 'character',
    id: 'alice',
    region: 'unknown',
    patchVersion: 'unknown',
  });
  for (const member of [
    'profileTasks',
    'profileTargets',
    'profileSimulators',
    'profileInventory',
    'taskFilters',
    'preferences',
  ]) {
    assert.deepEqual(state[member], {}, member);
  }
  for (const member of [
    'searchHistory',
    'searchFavorites',
    'taskTemplates',
    'taskHistory',
    'taskUndoStack',
    'pendingTargetUpdates',
  ]) {
    assert.deepEqual(state[member], [], member);
  }
  assert.deepEqual(state.custom, { kept: true });
  assert.deepEqual(storage.writes, [HUD_STORAGE_KEY]);
  assert.equal(storage.raw(OLDER_HUD_STORAGE_KEY), JSON.stringify(v4));
});

test('a refused write during migration propagates and leaves the schema-6 key absent', () => {
  const storage = memoryStorage({ [LEGACY_HUD_STORAGE_KEY]: '{}' });
  storage.setItem = () => {
    throw new Error('QuotaExceededError');
  };
  assert.throws(() => loadAndMigrateHudState(storage), /Quota/);
  assert.equal(storage.getItem(HUD_STORAGE_KEY), null);
});

test('the stored text is exactly JSON.stringify of the state, also after changes', () => {
  const tasks = {
    7: [{ id: 'b', name: 'Zweites \u00e9 \u2603 \ud83d\ude00 "quoted" </script>', current: -0, total: 1e21 }],
    alice: [{ id: 'a', name: 'First', note: undefined, skip: () => 1, list: [undefined, null, 2.5] }],
  };
  const cases = {
    'empty state': {},
    'members that JSON leaves out': { a: undefined, b: () => 1, c: 1 },
    'a full record': hudState({ profileTasks: tasks, taskUndoStack: [], searchHistory: ['sword'] }),
    'checkpoints with awkward texts and integer-like keys': hudState({
      profileTasks: tasks,
      taskUndoStack: pushTaskUndo(pushTaskUndo([], 'one', tasks, 1), 'two', { 12: [], x: [] }, 2),
      taskTemplates: [{ id: 'template', name: 'Dailies \u2603', tasks: [{ id: 'a', name: 'A', 3: 'three' }] }],
    }),
    'a checkpoint list that is not a list': hudState({ taskUndoStack: { odd: true } }),
    'checkpoint items that are not records': hudState({ taskUndoStack: [1, 'two', null, undefined, [3]] }),
    'a checkpoint list first, with holes, then a member JSON leaves out': {
      taskUndoStack: Object.assign(new Array(3), { 1: { label: 'one' } }),
      taskTemplates: [],
      after: undefined,
    },
  };
  for (const [name, state] of Object.entries(cases)) {
    assert.equal(hudStateText(state), JSON.stringify(state), name);
  }

  // Later saves reuse each checkpoint's text: the rest of the state still comes out current.
  const state = hudState({ profileTasks: { alice: [{ id: 'a', name: 'A', current: 0 }] }, taskUndoStack: [] });
  for (let step = 1; step <= 3; step += 1) {
    state.taskUndoStack = pushTaskUndo(state.taskUndoStack, `step ${step}`, state.profileTasks, step);
    state.profileTasks.alice[0].current = step;
    assert.equal(hudStateText(state), JSON.stringify(state), `save ${step}`);
  }
});

test('a checkpoint or template whose text was taken cannot be changed any more', () => {
  const stack = pushTaskUndo([], 'Progress task', { alice: [{ id: 'a', name: 'A', current: 1 }] }, 1);
  const templates = [{ id: 'template', name: 'Dailies', tasks: [{ id: 'a', name: 'A' }] }];
  hudStateText(hudState({ taskUndoStack: stack, taskTemplates: templates }));
  assert.throws(() => {
    stack[0].label = 'changed';
  }, TypeError);
  assert.throws(() => {
    stack[0].profileTasks.alice[0].current = 2;
  }, TypeError);
  assert.throws(() => {
    templates[0].tasks.push({ id: 'b', name: 'B' });
  }, TypeError);
});
