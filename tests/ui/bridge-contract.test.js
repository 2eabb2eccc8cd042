import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  applyBridgeMessage,
  commandFromBridgeMessage,
  createBridgeCommandApplier,
  createCommandLedger,
  cutText,
  normalizeAppliedResults,
  withoutUnsafeMembers,
} from '../../ui/bridge-contract.js';

const envelope = (command, fields = {}) => ({
  protocolVersion: 1,
  source: 'norvessa-web',
  messageId: 'm-1',
  sentAt: 1_765_000_000_000,
  command,
  ...fields,
});
const clearRoutes = { type: 'clear-map-routes' };

test('which messages carry a usable command', () => {
  const cases = [
    ['a bare command', clearRoutes, clearRoutes],
    ['an envelope', envelope(clearRoutes), clearRoutes],
    [
      'a legacy wrapper, any source',
      envelope(clearRoutes, { protocolVersion: 0, legacy: true, source: 'x' }),
      clearRoutes,
    ],
    ['not a record', [clearRoutes], null],
    ['null', null, null],
    ['bare, empty type', { type: '' }, null],
    ['bare, type of 61', { type: 'x'.repeat(61) }, null],
    ['bare, type of 60', { type: 'x'.repeat(60) }, { type: 'x'.repeat(60) }],
    ['bare, control character', { type: 'add\u007ftask' }, null],
    ['version 2', envelope(clearRoutes, { protocolVersion: 2 }), null],
    ['version "1"', envelope(clearRoutes, { protocolVersion: '1' }), null],
    ['version 0 without legacy', envelope(clearRoutes, { protocolVersion: 0 }), null],
    ['version 0, legacy "true"', envelope(clearRoutes, { protocolVersion: 0, legacy: 'true' }), null],
    ['other source', envelope(clearRoutes, { source: 'norvessa-web ' }), null],
    ['no message id', envelope(clearRoutes, { messageId: undefined }), null],
    ['message id of 101', envelope(clearRoutes, { messageId: 'm'.repeat(101) }), null],
    ['message id with a line feed', envelope(clearRoutes, { messageId: 'm\n1' }), null],
    ['sentAt 0', envelope(clearRoutes, { sentAt: 0 }), null],
    ['sentAt 1.5', envelope(clearRoutes, { sentAt: 1.5 }), null],
    ['sentAt "123"', envelope(clearRoutes, { sentAt: '123' }), null],
    ['sentAt past 2^53-1', envelope(clearRoutes, { sentAt: 2 ** 53 }), null],
    ['sentAt 2^53-1', envelope(clearRoutes, { sentAt: 2 ** 53 - 1 }), clearRoutes],
    ['command an array', envelope([clearRoutes]), null],
    ['command without type', envelope({}), null],
  ];
  for (const [name, message, expected] of cases) assert.deepEqual(commandFromBridgeMessage(message), expected, name);
});

test('texts are cut on a character boundary and unsafe members are dropped at every depth', () => {
  assert.equal(cutText('a'.repeat(239) + '😀'), 'a'.repeat(239));
  assert.equal(cutText('a'.repeat(238) + '😀x'), 'a'.repeat(238) + '😀');
  assert.equal(cutText('short'), 'short');
  const input = JSON.parse(
    '{"patch":{"__proto__":{"polluted":1},"name":"A","nested":[{"constructor":1,"prototype":2,"ok":3}]}}',
  );
  const clean = withoutUnsafeMembers(input);
  assert.deepEqual(clean, { patch: { name: 'A', nested: [{ ok: 3 }] } });
  assert.equal({}.polluted, undefined);
});

// A small page: two characters with lists, a map controller and recording operations.
function fakePage({ map = true } = {}) {
  const calls = [];
  const record =
    (name, answer = true) =>
    (...args) => {
      calls.push([name, ...args]);
      return answer;
    };
  const state = {
    profiles: [
      { id: 'ari', name: 'Ari', className: 'Mage', level: 5, role: 'main' },
      { id: 'bo', name: 'Bo', className: 'Rogue', level: 9, role: 'alt' },
    ],
    active: 'ari',
    tasks: {
      ari: [
        { id: 't1', name: 'One' },
        { id: 't2', name: 'Two' },
      ],
      bo: [],
    },
    targets: { ari: [{ id: 'g1' }, { id: 'g2' }] },
    routes: 1,
  };
  const controller = {
    addPin: record('addPin'),
    addRoute: record('addRoute'),
    removeRoute: record('removeRoute'),
    clearRoutes: () => {
      calls.push(['clearRoutes']);
      return state.routes-- > 0;
    },
    async addQuery(query) {
      calls.push(['addQuery', query]);
      return query.title?.length > 1 ? { ok: true } : { ok: false, reason: 'NO SEARCH NAME' };
    },
  };
  const page = {
    profiles: () => state.profiles,
    activeProfileId: () => state.active,
    profileTasks: () => state.tasks,
    profileTargets: () => state.targets,
    mapController: () => (map ? controller : null),
    addSearchFavorite: record('addSearchFavorite'),
    createProfile: record('createProfile'),
    removeProfile: record('removeProfile'),
    switchProfile: record('switchProfile'),
    normalizeLevel: (value) =>
      Number.isInteger(Number(value)) && Number(value) >= 1 ? Math.min(999, Number(value)) : 1,
    upsertTarget: record('upsertTarget'),
    patchTarget: record('patchTarget'),
    upsertMissionTask: record('upsertMissionTask'),
    patchMissionTask: record('patchMissionTask'),
    upsertProfileSimulator: record('upsertProfileSimulator'),
    deleteProfileSimulator: record('deleteProfileSimulator'),
    dropPendingTargetUpdates: record('dropPendingTargetUpdates'),
    collapseTarget: record('collapseTarget'),
    removeTarget: (profileId, targetId) => {
      calls.push(['removeTarget', profileId, targetId]);
      state.targets[profileId] = state.targets[profileId].filter((target) => target.id !== targetId);
      return true;
    },
    removeInventoryForTarget: record('removeInventoryForTarget'),
    clearOfflineCache: record('clearOfflineCache'),
  };
  return { state, calls, page, apply: createBridgeCommandApplier(page), controller };
}

test('each command type reaches its operation with what the dispatch rules give it', () => {
  const cases = [
    [{ type: 'add-map-pin', pin: { id: 'p' } }, true, [['addPin', { id: 'p' }]]],
    [{ type: 'delete-map-route', routeId: 7 }, true, [['removeRoute', '7']]],
    [{ type: 'delete-map-route' }, true, [['removeRoute', '']]],
    [{ type: 'add-search-favorite', favorite: { path: '/x' } }, true, [['addSearchFavorite', { path: '/x' }]]],
    [{ type: 'add-profile', profile: { name: 'C' } }, true, [['createProfile', { name: 'C' }]]],
    [{ type: 'delete-profile', profileId: 'bo' }, true, [['removeProfile', 'bo']]],
    [{ type: 'delete-profile' }, true, [['removeProfile', 'ari']]],
    [
      { type: 'upsert-simulator', profileId: 'bo', simulator: { id: 's' } },
      true,
      [['upsertProfileSimulator', 'bo', { id: 's' }]],
    ],
    [{ type: 'upsert-simulator', profileId: 'bo' }, false, []],
    [{ type: 'delete-simulator', simulatorId: 3 }, true, [['deleteProfileSimulator', 'ari', '3']]],
    [{ type: 'set-active-profile', profileId: 'bo' }, true, [['switchProfile', 'bo']]],
    [{ type: 'set-active-profile', profileId: 'nobody' }, false, []],
    [
      { type: 'add-target', target: { id: 'g3' } },
      true,
      [['upsertTarget', { id: 'g3' }, [{ id: 'g1' }, { id: 'g2' }], 'ari']],
    ],
    [{ type: 'update-target', targetId: 'g2', patch: { n: 1 } }, true, [['patchTarget', { id: 'g2' }, { n: 1 }]]],
    [{ type: 'update-target', targetId: 'g9', patch: {} }, false, []],
    [{ type: 'delete-target', targetId: 'g9' }, false, []],
    [
      { type: 'add-task', profileId: '', task: { name: 'N' } },
      true,
      [
        [
          'upsertMissionTask',
          { name: 'N' },
          [
            { id: 't1', name: 'One' },
            { id: 't2', name: 'Two' },
          ],
        ],
      ],
    ],
    [{ type: 'add-task', profileId: 'bo' }, false, []],
    [
      { type: 'update-task', profileId: '', taskId: 't2', patch: { name: 'X' } },
      true,
      [['patchMissionTask', { id: 't2', name: 'Two' }, { name: 'X' }]],
    ],
    [{ type: 'update-task', taskId: 'nope', patch: {} }, false, []],
    [{ type: 'add-task', profileId: 'nobody', task: {} }, false, []],
    [{ type: 'shout' }, false, []],
  ];
  for (const [command, expected, expectedCalls] of cases) {
    const { calls, apply } = fakePage();
    assert.equal(apply(command), expected, JSON.stringify(command));
    assert.deepEqual(calls, expectedCalls, JSON.stringify(command));
  }
  assert.equal(fakePage({ map: false }).apply({ type: 'add-map-route', route: {} }), false);
});

test('clearing and deleting change the lists in place and tidy what hangs on them', () => {
  const { state, calls, apply } = fakePage();
  assert.equal(apply({ type: 'delete-target', targetId: 'g1' }), true);
  assert.deepEqual(calls, [['removeTarget', 'ari', 'g1'], ['clearOfflineCache']]);
  const targets = state.targets.ari;
  calls.length = 0;
  assert.equal(apply({ type: 'clear-profile-targets' }), true);
  assert.equal(targets.length, 0);
  assert.deepEqual(
    calls.map(([name]) => name),
    ['removeInventoryForTarget', 'dropPendingTargetUpdates', 'collapseTarget', 'clearOfflineCache'],
  );
  assert.equal(apply({ type: 'delete-task', taskId: 't1' }), true);
  assert.deepEqual(
    state.tasks.ari.map((task) => task.id),
    ['t2'],
  );
  assert.equal(apply({ type: 'clear-profile-tasks', profileId: 'bo' }), true);
  // A character without a target list still reaches its tasks.
  assert.equal(apply({ type: 'delete-target', profileId: 'bo', targetId: 'g2' }), false);
});

test('profile updates set only named members, and roles move the main mark', () => {
  const { state, apply } = fakePage();
  const [ari, bo] = state.profiles;
  assert.equal(
    apply({
      type: 'update-profile',
      profileId: 'bo',
      patch: { name: '  Bolt  ', className: '   ', level: 'abc', role: 'main' },
    }),
    true,
  );
  assert.deepEqual([bo.name, bo.className, bo.level, bo.role, ari.role], ['Bolt', 'Rogue', 1, 'main', 'alt']);
  assert.equal(apply({ type: 'update-profile', profileId: 'bo', patch: { role: 'alt', name: 'x'.repeat(60) } }), true);
  assert.deepEqual([bo.role, ari.role, bo.name.length], ['alt', 'alt', 50]);
  assert.equal(apply({ type: 'update-profile', profileId: 'bo', patch: [] }), true, 'an array counts as a patch');
  assert.equal(apply({ type: 'update-profile', profileId: 'bo', patch: null }), false);
  assert.equal(
    apply({ type: 'update-profile', profileId: 'bo', patch: JSON.parse('{"__proto__":{"role":"main"}}') }),
    true,
  );
  assert.equal(bo.role, 'alt');
});

test('one message at a time: results, reasons and what counts as applied', async () => {
  const { apply, page } = fakePage();
  const run = (message) =>
    applyBridgeMessage(message, { applyBridgeCommand: apply, mapController: page.mapController });
  const thrower = (value) => (command) => {
    if (command.type === 'boom') throw value;
    return apply(command);
  };
  const cases = [
    [envelope(clearRoutes), { messageId: 'm-1', applied: true, error: '' }],
    [
      envelope(clearRoutes),
      { messageId: 'm-1', applied: false, error: 'Hollet did not accept this command for its current state' },
    ],
    [envelope(clearRoutes, { sentAt: 0 }), { messageId: 'm-1', applied: false, error: 'Unsupported command payload' }],
    [
      envelope({ type: 'add-map-query', query: { title: 'X' } }),
      { messageId: 'm-1', applied: false, error: 'NO SEARCH NAME' },
    ],
    [
      envelope({ type: 'add-map-query', query: { title: 'Glimmer Moss' } }),
      { messageId: 'm-1', applied: true, error: '' },
    ],
    [
      { ...envelope(clearRoutes), messageId: 42, protocolVersion: 0, legacy: true },
      { messageId: '42', applied: false, error: 'Unsupported command payload' },
    ],
  ];
  for (const [message, expected] of cases)
    assert.deepEqual((await run(message)).result, expected, JSON.stringify(message));
  assert.deepEqual(await run(clearRoutes), { result: null, applied: false }, 'a bare command is never acknowledged');

  for (const [value, error] of [
    [new Error('bad things'), 'bad things'],
    ['', 'Command failed'],
    [null, 'Command failed'],
    [undefined, 'Command failed'],
    [new Error(''), 'Error'],
    ['x'.repeat(300), 'x'.repeat(240)],
  ]) {
    const outcome = await applyBridgeMessage(envelope({ type: 'boom' }), {
      applyBridgeCommand: thrower(value),
      mapController: page.mapController,
    });
    assert.deepEqual(outcome, { result: { messageId: 'm-1', applied: false, error }, applied: false });
  }
  const noMap = await applyBridgeMessage(envelope({ type: 'add-map-query' }), {
    applyBridgeCommand: apply,
    mapController: () => null,
  });
  assert.equal(noMap.result.error, 'No verified map location was found');
});

const applied = (messageId) => ({ messageId, applied: true, error: '' });
const refused = (messageId) => ({ messageId, applied: false, error: 'Unsupported command payload' });

test('results are acknowledged in queue order, an applied one only once its save has settled', () => {
  let clock = 1_000;
  const ledger = createCommandLedger({ settleMs: 2_000, now: () => clock });
  ledger.record(applied('a'));
  ledger.record(refused('b'));
  ledger.record(refused('c'));
  const batch = [applied('a'), refused('b')];
  assert.deepEqual(
    ledger.ready([refused('c'), ...batch]),
    [refused('c')],
    'a refusal ahead of the queue is ready at once',
  );
  assert.deepEqual(ledger.ready(batch), [], 'an unsaved effect is never ready, nor what follows it');
  assert.equal(ledger.hasUnsaved(), true);
  assert.equal(ledger.nextSettleIn(), null, 'nothing settles before it is saved');
  clock += 10;
  ledger.markSaved();
  assert.equal(ledger.hasUnsaved(), false);
  clock += 1_999;
  assert.deepEqual(ledger.ready(batch), []);
  assert.equal(ledger.nextSettleIn(), 1);
  clock += 1;
  assert.deepEqual(ledger.ready(batch), batch);
  assert.equal(ledger.nextSettleIn(), null, 'a settled result waits for an ordinary drain, no busy loop');
  // A failed acknowledgement keeps both; a successful one forgets them.
  assert.deepEqual(ledger.resultFor('a'), applied('a'));
  ledger.acknowledged(batch);
  assert.equal(ledger.resultFor('a'), undefined);
  assert.deepEqual(ledger.stored(), []);
});

test('only applied results travel in the saved state, and they come back as unsettled', () => {
  let clock = 0;
  const ledger = createCommandLedger({ settleMs: 500, now: () => clock });
  for (const id of ['a', 'b', 'c']) ledger.record(id === 'b' ? refused(id) : applied(id));
  assert.deepEqual(ledger.stored(), [applied('a'), applied('c')]);
  // Messages the host no longer queues were acknowledged: their records go.
  ledger.retain(['c', 'z']);
  assert.deepEqual(ledger.stored(), [applied('c')]);
  assert.equal(ledger.resultFor('b'), undefined);

  clock = 10_000;
  const reloaded = createCommandLedger({ settleMs: 500, now: () => clock });
  reloaded.restore(JSON.parse(JSON.stringify(ledger.stored())));
  assert.deepEqual(reloaded.resultFor('c'), applied('c'), 'a re-drained message is answered, not applied');
  assert.equal(reloaded.hasUnsaved(), false);
  assert.deepEqual(reloaded.ready([applied('c')]), [], 'a reloaded page may have read a text not yet on disk');
  clock += 500;
  assert.deepEqual(reloaded.ready([applied('c')]), [applied('c')]);
});

test('stored results are read leniently: bad entries dropped, duplicates once, newest 100 kept', () => {
  const many = Array.from({ length: 120 }, (_, index) => applied(`m${index}`));
  const cases = [
    ['not a list', { a: 1 }, []],
    [
      'bad entries',
      [
        null,
        'x',
        refused('r'),
        { messageId: '', applied: true },
        { messageId: 'a\n', applied: true },
        { messageId: 'x'.repeat(101), applied: true },
        { messageId: 'ok', applied: true, error: 5 },
      ],
      [applied('ok')],
    ],
    ['a duplicate', [applied('a'), applied('a')], [applied('a')]],
    ['too many', many, many.slice(20)],
  ];
  for (const [name, stored, expected] of cases) assert.deepEqual(normalizeAppliedResults(stored), expected, name);
});
