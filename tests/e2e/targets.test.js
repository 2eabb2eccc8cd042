// The Targets view in Chromium: rows in saved order with one detail panel under the
// open row, obtaining and undoing with the inventory, material steps, progress goals
// and their missions, website update reviews, the acquisition box's actions, the
// next-upgrade suggestion, escaping of record texts, and the view's look.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, startHudHarness } from '../support/browser.js';
import { openHud, profile, savedState, storedState, textsOf } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

const EVIL = '<img src=x onerror="window.__hit=1">';
const item = (id) => ({ schemaVersion: 1, kind: 'item', id, region: 'global', patchVersion: '2.1' });
const wolf = {
  status: 'available',
  confidence: 'matched',
  kind: 'monster',
  name: 'Grey Wolf',
  detail: 'North woods',
  dataSource: 'Drop table',
  path: '/monsters/grey-wolf',
};

function target(id, extra = {}) {
  return { id, name: `Target ${id}`, category: 'weapon', current: 0, total: 1, materials: [], order: 0, ...extra };
}

async function openTargets(state, options = {}) {
  const page = await openHud(hud, { storage: storedState({ profiles: [profile('ari')], ...state }), ...options });
  await page.click('.tab[data-view="targets"]');
  return page;
}

const rowIds = (page) =>
  page.$$eval('#target-list > .target-queue-row', (rows) => rows.map((row) => row.dataset.targetId));
const row = (id) => `.target-queue-row[data-target-id="${id}"]`;
const act = (page, id, action) => page.click(`${row(id)} [data-target-action="${action}"]`);
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const panelFollows = (page) =>
  page.$eval('#target-feature', (panel) => panel.previousElementSibling?.dataset.targetId ?? null);

test('rows keep saved order, the panel opens under its row, and obtaining moves the target last', async () => {
  const page = await openTargets({
    profileTargets: {
      ari: [
        target('done', { current: 1, order: 1 }),
        target('sword', {
          name: 'Sword',
          order: 1,
          current: 1,
          total: 4,
          subjectRef: item('sword'),
          traits: ['fast', 'sharp'],
          route: 'North loop',
          notes: 'Main weapon',
          materials: [
            { id: 'ore', name: 'Ore', current: 1, total: 2 },
            { id: 'p', name: 'Plank set', total: 2, children: [{ id: 'log', name: 'Log', current: 3, total: 3 }] },
          ],
        }),
        target('first', { order: 0 }),
      ],
    },
  });
  assert.deepEqual(await rowIds(page), ['first', 'sword', 'done'], 'unfinished before finished among equal orders');
  assert.equal(await page.isHidden('#target-feature'), true);

  await act(page, 'sword', 'toggle-details');
  assert.equal(await panelFollows(page), 'sword');
  assert.deepEqual(
    await page.$eval(row('sword'), (r) => [
      r.className,
      r.querySelector('[data-target-action="toggle-details"]').title,
    ]),
    ['target-queue-row is-active', 'Hide target details'],
  );
  const panel = await page.evaluate(() =>
    Object.fromEntries(
      [
        'target-title',
        'target-data-identity',
        'target-kind',
        'target-progress',
        'target-notes',
        'target-completion-status',
        'target-traits',
        'target-route',
        'target-count',
      ].map((id) => [id, document.getElementById(id).textContent]),
    ),
  );
  assert.deepEqual(panel, {
    'target-title': 'Sword',
    'target-data-identity': 'GLOBAL / PATCH 2.1',
    'target-kind': 'WEAPON',
    'target-progress': '1 / 4',
    'target-notes': 'Main weapon',
    'target-completion-status': '1 MATERIALS REMAINING',
    'target-traits': 'fast · sharp',
    'target-route': 'North loop',
    'target-count': '0 / 3',
  });
  assert.equal(await page.$eval('#target-progress-bar', (bar) => bar.style.width), '25%');
  assert.equal(await page.getAttribute('.target-progress-track', 'aria-valuemax'), '4');
  assert.equal(await page.isDisabled('#target-mark-obtained'), true);
  assert.equal(await page.isHidden('#target-goal-controls'), true);
  const materials = await page.$$eval('#target-materials .target-material-row', (rows) =>
    rows.map((r) => [
      r.dataset.depth,
      r.classList.contains('is-parent'),
      r.querySelector('small').textContent,
      r.querySelector('b').textContent,
      r.querySelectorAll('button').length,
    ]),
  );
  assert.deepEqual(materials, [
    ['0', false, '1 remaining', '1 / 2', 2],
    ['0', true, 'Calculated from requirements', '2 / 2', 0],
    ['1', false, '0 remaining', '3 / 3', 2],
  ]);

  await page.click('#target-materials [data-target-action="material-up"][data-material-id="ore"]');
  assert.equal(await text(page, '#target-completion-status'), 'READY TO MARK OBTAINED');
  await page.click('#target-mark-obtained');
  assert.deepEqual(await rowIds(page), ['first', 'done', 'sword'], 'obtaining moves the target to the end');
  assert.equal(await panelFollows(page), 'sword', 'its panel follows it');
  assert.equal(await text(page, '#target-completion-status'), 'OWNED · SYNC READY');
  assert.equal(await page.isHidden('#target-mark-obtained'), true);
  assert.equal(await page.isVisible('#target-undo-obtained'), true);
  assert.equal(await page.$eval('#target-feature', (p) => p.classList.contains('is-obtained')), true);
  assert.equal(
    await page.$$eval('#target-materials button:not([disabled])', (b) => b.length),
    0,
    'material buttons are off once obtained',
  );
  let saved = await savedState(page);
  const sword = saved.profileTargets.ari.find((t) => t.id === 'sword');
  assert.deepEqual(
    [sword.current, sword.order, sword.completion.state, sword.completion.previousCurrent],
    [4, 2, 'obtained', 1],
  );
  assert.deepEqual(
    saved.profileInventory.ari.map((e) => [e.id, e.sourceTargetId, e.name]),
    [['1:global:2.1:item:sword', 'sword', 'Sword']],
  );

  await page.click('#target-undo-obtained');
  saved = await savedState(page);
  assert.deepEqual(
    [saved.profileTargets.ari.find((t) => t.id === 'sword').current, saved.profileInventory.ari],
    [1, []],
  );

  await page.click('#target-mark-obtained');
  assert.equal((await savedState(page)).profileInventory.ari.length, 1, 'obtaining again gives one entry');
  await act(page, 'first', 'delete-target');
  assert.equal(await panelFollows(page), 'sword', 'deleting another target leaves the panel open');
  await act(page, 'sword', 'delete-target');
  assert.deepEqual([await rowIds(page), await page.isHidden('#target-feature')], [['done'], true]);
  saved = await savedState(page);
  assert.deepEqual(
    [saved.profileTargets.ari.map((t) => t.id), saved.profileInventory.ari],
    [['done'], []],
    'no orphan inventory entry',
  );
  assert.deepEqual(page.errors, []);
});

test('every record text shows literally, in rows, panel, materials and review lines', async () => {
  const page = await openTargets({
    profileTargets: {
      ari: [
        target('x"y', {
          name: EVIL,
          notes: EVIL,
          traits: [EVIL],
          materials: [{ id: EVIL, name: EVIL, total: 2 }],
          acquisition: { ...wolf, name: EVIL },
        }),
      ],
    },
    pendingTargetUpdates: [
      {
        id: 'u1',
        profileId: 'ari',
        targetId: 'x"y',
        targetName: EVIL,
        differences: [{ kind: 'source', label: EVIL, before: EVIL, after: '<b>bold</b>' }],
        incoming: {},
        receivedAt: 1,
      },
    ],
  });
  await page.click('[data-target-action="toggle-details"]');
  await page.click(`#target-materials [data-target-action="material-up"]`);
  assert.equal(await page.$$eval('[data-view="targets"] img', (found) => found.length), 0);
  assert.equal(await page.$$eval('#target-update-differences b', (found) => found.length), 1, 'only the label is bold');
  assert.equal(
    await page.$eval('.target-queue-row > strong', (name) => [name.textContent, name.title].join('|')),
    `${EVIL}|${EVIL}`,
  );
  assert.equal(await text(page, '.target-material-row strong'), EVIL);
  assert.equal(await text(page, '#target-source-name'), EVIL);
  assert.equal(
    (await text(page, '#target-update-differences')).replace(/\s+/g, ' ').trim(),
    `${EVIL}: ${EVIL} → <b>bold</b>`,
  );
  assert.equal(await page.$eval('.target-queue-row', (r) => r.dataset.targetId), 'x"y');
  assert.equal(
    (await savedState(page)).profileTargets.ari[0].materials[0].current,
    1,
    'the escaped material id still finds its leaf',
  );
  assert.equal(await page.evaluate(() => window.__hit), undefined);
});

test('a progress goal steps and types its count, and goes to the missions as one linked task', async () => {
  const page = await openTargets({
    profileTargets: {
      ari: [
        target('herbs', {
          name: 'Gather herbs',
          category: 'gathering',
          templateId: 'herbs',
          current: 2,
          total: 10,
          notes: 'Twice a day',
        }),
      ],
    },
  });
  assert.equal(
    await page.getAttribute(`${row('herbs')} [data-target-action="send-mission"]`, 'title'),
    'Add to active missions',
  );
  await act(page, 'herbs', 'toggle-details');
  for (const hidden of [
    '#target-source',
    '.target-stat',
    '#target-materials',
    '.target-route',
    '#next-upgrade-panel',
    '#target-mark-obtained',
  ]) {
    assert.equal(await page.isHidden(hidden), true, hidden);
  }
  assert.deepEqual(await page.$eval('#target-goal-current', (f) => [f.value, f.max]), ['2', '10']);
  await page.fill('#target-goal-step', '5');
  await page.click('#target-goal-up');
  assert.equal(await text(page, '#target-progress'), '7 / 10');
  await page.click('#target-goal-up');
  assert.deepEqual(
    [await text(page, '#target-progress'), await text(page, '#target-completion-status')],
    ['10 / 10', 'COMPLETED'],
  );
  assert.equal(await page.isDisabled('#target-goal-up'), true);
  await page.fill('#target-goal-step', '3');
  await page.click('#target-goal-down');

  // Typing a total below the count waits until the field is left, then clamps the count.
  await page.fill('#target-goal-total', '4');
  assert.equal(await text(page, '#target-progress'), '7 / 10');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'target-goal-total', 'typing keeps the focus');
  await page.press('#target-goal-total', 'Tab');
  assert.deepEqual(
    [await text(page, '#target-progress'), await page.inputValue('#target-goal-current')],
    ['4 / 4', '4'],
  );
  await page.fill('#target-goal-current', '99');
  await page.press('#target-goal-current', 'Tab');
  assert.equal(await page.inputValue('#target-goal-current'), '4', 'a value the field refuses is put back');
  await page.fill('#target-goal-total', '6');
  await page.fill('#target-goal-current', '1');
  assert.equal(await text(page, '#target-completion-status'), '5 REMAINING');

  await act(page, 'herbs', 'send-mission');
  assert.equal(await page.$eval('.tab.is-active', (tab) => tab.dataset.view), 'missions');
  assert.equal(await page.$eval('#mission-filters .is-active', (b) => b.dataset.filter), 'active');
  let saved = await savedState(page);
  const [task] = saved.profileTasks.ari;
  assert.deepEqual(
    [task.name, task.description, task.objectiveType, task.current, task.total, task.reset, task.sourceName],
    ['Gather herbs', 'Twice a day', 'collection', 1, 6, 'none', 'Target goal'],
  );
  assert.deepEqual(task.targetGoal, {
    profileId: 'ari',
    targetId: 'herbs',
    baseline: { name: 'Gather herbs', current: 1, total: 6 },
  });
  assert.equal(saved.taskUndoStack[0].label, 'Activate Gather herbs');

  // Counting on the Now card moves the goal at the save.
  await page.click('.tab[data-view="now"]');
  await page.click('#complete-task');
  assert.equal((await savedState(page)).profileTargets.ari[0].current, 2);
  await page.click('.tab[data-view="targets"]');
  assert.equal(
    await page.getAttribute(`${row('herbs')} [data-target-action="send-mission"]`, 'title'),
    'Open active mission',
  );
  await act(page, 'herbs', 'send-mission');
  saved = await savedState(page);
  assert.equal(saved.profileTasks.ari.length, 1, 'the linked task is reused');
  assert.deepEqual(page.errors, []);
});

test('a waiting update marks its row; KEEP drops it and ACCEPT merges it keeping the counts', async () => {
  const sword = target('sword', {
    name: 'Sword',
    current: 3,
    total: 5,
    acquisition: wolf,
    materials: [{ id: 'ore', name: 'Ore', current: 2, total: 2 }],
  });
  const update = (id, name) => ({
    id,
    profileId: 'ari',
    targetId: 'sword',
    targetName: 'Sword',
    differences: [
      { kind: 'source', label: 'Acquisition source', before: 'Grey Wolf', after: name },
      { kind: 'materials', label: 'Material requirements', before: '1 entries', after: '2 entries' },
    ],
    incoming: {
      ...sword,
      name: 'Sword II',
      current: 0,
      acquisition: { ...wolf, name },
      materials: [
        { id: 'ore', name: 'Ore', total: 3 },
        { id: 'gem', name: 'Gem', total: 1 },
      ],
    },
    receivedAt: 1,
  });
  const page = await openTargets({
    profileTargets: { ari: [sword] },
    pendingTargetUpdates: [update('target-update-ari-sword', 'Bear')],
  });
  assert.equal(await page.$eval(row('sword'), (r) => r.classList.contains('has-update')), true);
  await act(page, 'sword', 'toggle-details');
  assert.equal(await text(page, '#target-update-title'), 'Review changes for Sword');
  assert.deepEqual(
    await page.$$eval('#target-update-differences > *', (lines) =>
      lines.map((l) => l.textContent.replace(/\s+/g, ' ').trim()),
    ),
    ['Acquisition source: Grey Wolf → Bear', 'Material requirements: 1 entries → 2 entries'],
  );
  await page.click('#target-update-keep');
  assert.equal(await text(page, '#target-completion-status'), 'CURRENT DATA KEPT');
  assert.equal(await page.isHidden('#target-update-review'), true);
  let saved = await savedState(page);
  assert.deepEqual([saved.pendingTargetUpdates, saved.profileTargets.ari[0].name], [[], 'Sword']);

  const second = await openTargets({
    profileTargets: { ari: [sword] },
    pendingTargetUpdates: [update('target-update-ari-sword', 'Bear')],
  });
  await act(second, 'sword', 'toggle-details');
  await second.click('#target-update-accept');
  assert.equal(await text(second, '#target-completion-status'), 'WIKI UPDATE ACCEPTED');
  saved = await savedState(second);
  const merged = saved.profileTargets.ari[0];
  assert.deepEqual(
    [merged.name, merged.current, merged.acquisition.name, merged.materials.map((m) => m.current)],
    ['Sword II', 3, 'Bear', [2, 0]],
  );
  assert.deepEqual(saved.pendingTargetUpdates, []);
});

test('the acquisition box adds one daily and one weekly source task and opens the source', async () => {
  const page = await openTargets(
    {
      profileTargets: {
        ari: [target('sword', { name: 'Sword', acquisition: wolf }), target('unsure', { acquisition: {}, order: 1 })],
      },
    },
    {
      runtime: {
        invoke: (command) => {
          if (command === 'open_site_path') throw new Error('Bridge unavailable');
          return null;
        },
      },
    },
  );
  await act(page, 'sword', 'toggle-details');
  assert.deepEqual(await textsOf(page, ['target-source-confidence', 'target-source-name', 'target-source-detail']), [
    'MATCHED',
    'Grey Wolf',
    'North woods / Drop table',
  ]);
  await page.click('#target-source-daily');
  await page.click('#target-source-daily');
  await page.click('#target-source-weekly');
  const saved = await savedState(page);
  assert.deepEqual(
    saved.profileTasks.ari.map((t) => [
      t.name,
      t.reset,
      t.objectiveType,
      t.sourceName,
      t.sourceHref,
      t.description,
      t.sourceTargetId,
      t.linkedTargetId,
    ]),
    [
      ['Grey Wolf', 'daily', 'monster', 'Drop table', '/monsters/grey-wolf', 'North woods', 'sword:daily', 'sword'],
      ['Grey Wolf', 'weekly', 'monster', 'Drop table', '/monsters/grey-wolf', 'North woods', 'sword:weekly', 'sword'],
    ],
  );
  assert.deepEqual(
    saved.taskHistory.map((entry) => [entry.action, entry.from, entry.to]),
    [
      ['source', 0, 1],
      ['source', 0, 1],
    ],
  );
  assert.deepEqual(
    saved.taskUndoStack.map((entry) => entry.label),
    ['Add weekly source task', 'Add daily source task'],
  );

  // A map service that answers with an error at once, so the outcome does not wait on time-outs.
  await page.route('**/api/hollet/map**', (route) => route.fulfill({ status: 500, body: '' }));
  await page.click('#target-source-map');
  await page.waitForFunction(
    () => document.getElementById('target-source-map-status').textContent === 'MAP SERVICE OFFLINE',
  );

  await page.click('#target-source-open');
  await page.waitForFunction(() => !document.getElementById('app-notice').hidden);
  assert.deepEqual(commandArgs(page, 'open_site_path'), [{ path: '/monsters/grey-wolf' }]);

  await act(page, 'unsure', 'toggle-details');
  assert.equal(await page.$eval('#target-source', (box) => box.classList.contains('is-unavailable')), true);
  for (const button of ['#target-source-daily', '#target-source-weekly', '#target-source-map', '#target-source-open']) {
    assert.equal(await page.isHidden(button), true, button);
  }
  assert.equal(await text(page, '#target-source-name'), 'Exact source unavailable');
});

test('without the desktop app the source opens in a browser tab', async () => {
  const page = await openTargets({ profileTargets: { ari: [target('sword', { acquisition: wolf })] } });
  await page.evaluate(() => {
    window.open = (...args) => {
      window.__opened = args;
      return null;
    };
  });
  await act(page, 'sword', 'toggle-details');
  await page.click('#target-source-open');
  const [address, name, features] = await page.evaluate(() => window.__opened);
  assert.deepEqual([new URL(address).pathname, name, features], ['/monsters/grey-wolf', '_blank', 'noopener']);
});

test('the next-upgrade suggestion skips the open and obtained targets and is saved; a character switch closes the panel', async () => {
  const obtained = { state: 'obtained', revision: 1, changedAt: 1 };
  const page = await openTargets({
    profiles: [profile('ari'), profile('bo')],
    profileTargets: {
      ari: [
        target('a', { name: 'Alpha' }),
        target('b', { name: 'Beta', order: 1 }),
        target('c', { name: 'Gamma', order: 2, completion: obtained }),
      ],
    },
  });
  await act(page, 'a', 'toggle-details');
  const read = () => textsOf(page, ['next-upgrade-title', 'next-upgrade-explanation']);
  assert.deepEqual(await read(), [
    'Suggestions are off',
    'Enable to show the next unowned target in your saved order. Suggestions never modify your build.',
  ]);
  await page.click('#next-upgrade-toggle');
  assert.deepEqual(await read(), [
    'Beta',
    'Suggested because it is the next unowned target in your saved order. Your build is never changed automatically.',
  ]);
  assert.equal((await savedState(page)).preferences.nextUpgradeSuggestions, true);
  await act(page, 'b', 'toggle-details');
  assert.deepEqual((await read())[0], 'Alpha');
  await act(page, 'a', 'delete-target');
  assert.deepEqual(await read(), [
    'No pending upgrade',
    'Every saved target is already obtained. Your build remains unchanged.',
  ]);

  // Switching characters closes the panel; coming back finds it closed.
  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="bo"]');
  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="ari"]');
  assert.deepEqual([await rowIds(page), await page.isHidden('#target-feature')], [['b', 'c'], true]);
});

test('the view carries its look: rows, panel, bar, review and material indentation', async () => {
  const page = await openTargets({
    profileTargets: {
      ari: [
        target('a', {
          materials: [{ id: 'p', name: 'P', children: [{ id: 'c', name: 'C', children: [{ id: 'd', name: 'D' }] }] }],
        }),
        target('b', { order: 1 }),
      ],
    },
    pendingTargetUpdates: [{ id: 'u', profileId: 'ari', targetId: 'b', differences: [] }],
  });
  await act(page, 'a', 'toggle-details');
  const look = await page.evaluate(() => {
    const css = (selector, names) => {
      const computed = getComputedStyle(document.querySelector(selector));
      return names.map((name) => computed.getPropertyValue(name));
    };
    return {
      view: css('.view[data-view="targets"]', [
        'padding-top',
        'padding-left',
        'padding-bottom',
        'overflow-x',
        'scrollbar-color',
      ]),
      open: css('.target-queue-row.is-active', ['background-color', 'min-height']),
      update: css('.target-queue-row.has-update', ['box-shadow']),
      deleteButton: css('.target-queue-row [data-target-action="delete-target"]', ['width', 'height', 'color']),
      panel: css('#target-feature', ['background-color', 'border-top-left-radius', 'padding-top']),
      track: css('.target-progress-track', ['height']),
      bar: css('#target-progress-bar', ['transition-duration', 'transition-timing-function']),
      review: css('#target-update-review', ['display']),
      depths: [...document.querySelectorAll('.target-material-row')].map((r) => getComputedStyle(r).paddingLeft),
      parent: css('.target-material-row.is-parent', ['border-left-width', 'border-left-color']),
      source: css('#target-source', ['border-left-color', 'padding-right']),
      status: css('#target-completion-status', ['color', 'text-align']),
    };
  });
  assert.deepEqual(look, {
    view: ['17px', '15px', '26px', 'hidden', 'rgb(43, 104, 119) rgba(0, 0, 0, 0)'],
    open: ['rgb(11, 37, 46)', '42px'],
    update: ['rgb(244, 201, 88) 3px 0px 0px 0px inset'],
    deleteButton: ['28px', '28px', 'rgb(239, 155, 167)'],
    panel: ['rgb(7, 24, 32)', '6px', '13px'],
    track: ['9px'],
    bar: ['0.42s', 'cubic-bezier(0.2, 0.75, 0.2, 1)'],
    review: ['none'],
    depths: ['0px', '14px', '26px'],
    parent: ['2px', 'rgb(255, 226, 122)'],
    source: ['rgb(201, 108, 120)', '70px'],
    status: ['rgb(223, 197, 104)', 'right'],
  });
});
