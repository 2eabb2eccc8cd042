// Target records as the page makes, patches, loads and merges them: defaults, cuts
// and clamps, the identity rule for website records, and reviews of re-sent targets.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHudHarness } from '../support/browser.js';
import { openHud, profile, storedState, withApp } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

const TARGET_KEYS = [
  'id',
  'entityRef',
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

function openTargets(state = {}) {
  return openHud(hud, { storage: storedState({ profiles: [profile('ari')], ...state }) });
}

test('a made target has its members in order, with defaults, cuts and clamps', async () => {
  const page = await openTargets();
  const made = await withApp(page, (app) => {
    const list = [
      { id: 'taken', order: 4 },
      { id: 'other', order: 'x' },
    ];
    const make = (input) => app.makeTarget(input, list);
    return {
      full: make({
        targetId: ' sword ',
        id: 'ignored',
        name: `  ${'S'.repeat(95)} `,
        category: 'weapon',
        templateId: ` ${'t'.repeat(45)}`,
        traits: ' fast, , sharp,' + Array.from({ length: 9 }, (_, i) => `t${i}${'x'.repeat(50)}`).join(','),
        notes: ` ${'n'.repeat(300)}`,
        route: ' /routes/a ',
        current: '50',
        total: 20000,
        sourceName: '  Wiki ',
        subjectRef: { schemaVersion: 1, kind: 'item', id: 'blade' },
        extra: 'dropped',
        buildSync: { schemaVersion: 1, itemId: 'blade', slotKey: 'weapon', itemName: 'Blade', grade: 'rare' },
        acquisition: { status: 'available', confidence: 'unavailable' },
      }),
      defaults: make({ name: 'Plain', total: 'lots', current: -2, category: 'Weapon' }),
      fraction: make({ name: 'Half', total: 2.5, current: 9 }),
      clash: make({ id: 'taken', name: 'Clash' }),
      blank: make({ name: '   ' }),
      none: app.makeTarget('text', []),
      first: app.makeTarget({ name: 'First' }, []).order,
    };
  });
  assert.deepEqual(Object.keys(made.full), ['id', 'entityRef', 'subjectRef', 'buildSync', ...TARGET_KEYS.slice(2)]);
  assert.equal(made.full.id, 'sword');
  assert.deepEqual(made.full.entityRef, {
    schemaVersion: 1,
    kind: 'target',
    id: 'sword',
    region: 'global',
    patchVersion: 'unknown',
  });
  assert.equal(made.full.name, 'S'.repeat(90));
  assert.equal(made.full.templateId, 't'.repeat(40));
  assert.deepEqual(made.full.traits.slice(0, 3), ['fast', 'sharp', `t0${'x'.repeat(38)}`]);
  assert.equal(made.full.traits.length, 8);
  assert.deepEqual(
    [made.full.notes.length, made.full.route, made.full.current, made.full.total],
    [240, '/routes/a', 50, 9999],
  );
  assert.deepEqual(
    [made.full.sourceName, made.full.order, made.full.extra, made.full.acquisition],
    ['  Wiki ', 5, undefined, undefined],
  );
  assert.deepEqual(
    [
      made.defaults.category,
      made.defaults.total,
      made.defaults.current,
      made.defaults.sourceName,
      made.defaults.traits,
    ],
    ['custom', 1, 0, 'Dashboard', []],
  );
  assert.deepEqual([made.fraction.total, made.fraction.current], [2.5, 2.5]);
  assert.match(made.clash.id, /^target-\d+-[0-9a-z]{5}$/);
  assert.deepEqual([made.blank, made.none, made.first], [null, null, 0]);
});

test('a patch keeps the id, cannot remove records, is held to the identity and settles a goal', async () => {
  const page = await openTargets();
  const result = await withApp(page, (app) => {
    const list = [];
    const target = app.makeTarget(
      {
        targetId: 'blade',
        name: 'Blade',
        category: 'weapon',
        current: 3,
        total: 5,
        order: 2,
        subjectRef: { schemaVersion: 1, kind: 'item', id: 'blade', region: 'global' },
        acquisition: { status: 'available', confidence: 'matched', name: 'Wolf' },
        materials: [{ id: 'ore', name: 'Ore', current: 2, total: 4 }],
      },
      list,
    );
    const steps = {
      notObject: app.patchTarget(target, 'x'),
      noName: app.patchTarget(target, { name: ' ' }),
      otherRegion: app.patchTarget(target, {
        subjectRef: { schemaVersion: 1, kind: 'item', id: 'blade', region: 'kr' },
      }),
      kept: app.patchTarget(target, {
        targetId: 'renamed',
        id: 'renamed',
        subjectRef: null,
        acquisition: { status: 'x', confidence: 'matched' },
        category: 'Armor',
        order: '7',
        materials: [{ id: 'ore', name: 'Ore', total: 4 }],
      }),
    };
    const afterPatch = JSON.parse(JSON.stringify(target));
    const goal = app.makeTarget({ targetId: 'herbs', name: 'Herbs', templateId: 'herbs', current: 2, total: 5 }, []);
    app.patchTarget(goal, { total: 2 });
    return { steps, afterPatch, goal, keys: Object.keys(target) };
  });
  assert.deepEqual(result.steps, { notObject: false, noName: false, otherRegion: false, kept: true });
  const patched = result.afterPatch;
  assert.equal(patched.id, 'blade');
  assert.equal(patched.subjectRef.id, 'blade', 'a null reference leaves the stored one');
  assert.equal(patched.acquisition.name, 'Wolf', 'an invalid record leaves the stored one');
  assert.deepEqual([patched.category, patched.order, patched.current], ['custom', 7, 3]);
  assert.deepEqual(
    patched.materials,
    [{ id: 'ore', name: 'Ore', current: 0, total: 4 }],
    'a patched tree brings its own progress',
  );
  assert.deepEqual(result.keys, ['id', 'entityRef', 'subjectRef', 'acquisition', ...TARGET_KEYS.slice(2)]);
  assert.deepEqual([result.goal.current, result.goal.total, result.goal.completion.state], [2, 2, 'obtained']);
});

test('loading keeps stored members, drops what has no id and repairs orders and records', async () => {
  const stored = [
    {
      id: 'a',
      name: 'Kept',
      custom: 'stays',
      order: '3',
      completion: { state: 'weird' },
      acquisition: { status: 'available', confidence: 'unavailable' },
      materials: [{ name: 'Ore', total: '2' }],
    },
    null,
    { name: 'No id' },
    { id: 'b', name: 'B', order: 8, planner: { schemaVersion: 1, classKey: 'c', slotKey: 's', enchant: 2.5 } },
  ];
  const page = await openTargets({ profileTargets: { ari: stored } });
  const loaded = await withApp(page, (app) => app.sortedTargets().map((t) => JSON.parse(JSON.stringify(t))));
  assert.deepEqual(
    loaded.map((t) => [t.id, t.order]),
    [
      ['a', 0],
      ['b', 8],
    ],
  );
  const [a, b] = loaded;
  assert.equal(a.custom, 'stays');
  assert.deepEqual(a.completion, { state: 'weird' }, 'a stored completion that fails stays as stored');
  assert.equal(a.acquisition, undefined, 'a stored acquisition that fails is removed');
  assert.deepEqual(a.materials, [{ id: 'material-0', name: 'Ore', current: 0, total: 2 }]);
  assert.equal(a.entityRef.id, 'a');
  assert.equal(b.planner.enchant, 3);
});

test('a re-sent target merges at once unless its source or materials changed, which waits for review', async () => {
  const page = await openTargets();
  const run = await withApp(page, (app) => {
    const list = [];
    const base = {
      targetId: 'sword',
      name: 'Sword',
      category: 'weapon',
      total: 10,
      current: 6,
      subjectRef: { schemaVersion: 1, kind: 'item', id: 'sword' },
      acquisition: { status: 'available', confidence: 'matched', kind: 'monster', name: 'Wolf' },
      materials: [{ id: 'ore', name: 'Ore', total: 3, current: 2 }],
    };
    const copy = () => JSON.parse(JSON.stringify(list[0]));
    const added = app.upsertTarget(base, list, 'ari');
    list[0].order = 4;
    list[0].completion = { state: 'active', revision: 3, changedAt: 9 };
    const merged = app.upsertTarget(
      {
        ...base,
        name: 'Sword+',
        notes: 'New',
        total: 5,
        current: 0,
        acquisition: undefined,
        materials: [{ id: 'ore', name: 'Ore', total: 3 }],
      },
      list,
      'ari',
    );
    const afterMerge = copy();
    const queued = app.upsertTarget({ ...base, acquisition: { ...base.acquisition, name: 'Bear' } }, list, 'ari');
    const notice = [
      document.getElementById('app-notice').hidden,
      document.getElementById('app-notice-title').textContent,
      document.getElementById('app-notice-message').textContent,
    ];
    const afterQueue = copy();
    const refused = [
      app.upsertTarget({ ...base, targetId: 'kr', subjectRef: { ...base.subjectRef, region: 'kr' } }, list, 'ari'),
      app.upsertTarget(
        { ...base, targetId: 'unknown-region', subjectRef: { ...base.subjectRef, region: 'unknown' } },
        list,
        'ari',
      ),
      app.upsertTarget({ name: ' ' }, list, 'ari'),
    ];
    return { added, merged, afterMerge, queued, notice, afterQueue, refused, count: list.length };
  });
  assert.equal(run.added, true);
  assert.equal(run.merged, true);
  const merged = run.afterMerge;
  assert.deepEqual([merged.name, merged.notes, merged.total, merged.current, merged.order], ['Sword+', 'New', 5, 5, 4]);
  assert.equal(merged.acquisition.name, 'Wolf', 'no incoming source keeps the saved one');
  assert.deepEqual(merged.completion, { state: 'active', revision: 3, changedAt: 9 });
  assert.equal(merged.materials[0].current, 2, 'material progress stays');
  assert.deepEqual(Object.keys(merged), [
    'id',
    'entityRef',
    'subjectRef',
    'acquisition',
    'completion',
    ...TARGET_KEYS.slice(2),
  ]);
  assert.equal(run.queued, true);
  assert.deepEqual(run.notice, [
    false,
    'TARGET UPDATE WAITING',
    'Review source or material changes for Sword+ in Targets.',
  ]);
  assert.deepEqual(run.afterQueue, merged, 'the saved target waits unchanged');
  assert.deepEqual(run.refused, [false, true, false]);
  assert.equal(run.count, 2);
});

test('a website name in the waiting notice is shown as text', async () => {
  const name = '<img src=x onerror="window.__hit=1">';
  const page = await openTargets();
  await withApp(
    page,
    (app, value) => {
      const list = [];
      const source = (sourceName) => ({ status: 'available', confidence: 'matched', name: sourceName });
      app.upsertTarget({ targetId: 'x', name: value, acquisition: source('Wolf') }, list, 'ari');
      return app.upsertTarget({ targetId: 'x', name: value, acquisition: source('Bear') }, list, 'ari');
    },
    name,
  );
  assert.equal(
    await page.textContent('#app-notice-message'),
    `Review source or material changes for ${name} in Targets.`,
  );
  assert.equal(await page.$('#app-notice img'), null);
  assert.equal(await page.evaluate(() => window.__hit), undefined);
});
