// The mission log in Chromium: rows and filters, progress steps and deletion with
// their bookkeeping, the inline editor, copying to another character, and
// reordering by dragging and from the keyboard.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHudHarness } from '../support/browser.js';
import { openHud, profile, rowIds, savedState, storedState, task } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());

async function openLog(state) {
  const page = await openHud(hud, { storage: storedState(state) });
  await page.click('.tab[data-view="missions"]');
  return page;
}

const row = (id) => `#mission-list .mission-log-card[data-task-id="${id}"]`;
const feedback = (page) => page.textContent('#mission-feedback');

test('rows show the active character in its own order, and the filters pick among them', async () => {
  const page = await openLog({
    profiles: [profile('ari', { role: 'main' }), profile('bo')],
    profileTasks: {
      ari: [
        task('weekly', { reset: 'weekly', order: 3 }),
        task('dungeon', {
          name: 'Hollow King',
          objectiveType: 'dungeon',
          reset: 'daily',
          current: 1,
          total: 4,
          order: 1,
          sourceName: 'Norvessa',
        }),
        task('done-daily', { reset: 'daily', current: 2, total: 2, order: 2 }),
        task('hunt', { objectiveType: 'monster', order: 0, current: '3', total: 0 }),
        { id: 'nameless', name: '   ', order: -1 },
      ],
      bo: [task('bo-task')],
    },
  });
  assert.deepEqual(await rowIds(page), ['dungeon', 'weekly']);
  const markup = await page.$eval(row('dungeon'), (card) => ({
    classes: card.className,
    tabIndex: card.tabIndex,
    draggable: card.getAttribute('draggable'),
    profileId: card.dataset.profileId,
    progress: card.style.getPropertyValue('--progress').trim(),
    icon: card.querySelector('.mission-type-icon').textContent,
    label: card.querySelector('.mission-log-copy span').textContent,
    name: card.querySelector('.mission-log-copy strong').textContent,
    detail: card.querySelector('.mission-log-copy small').textContent,
    actions: [...card.querySelectorAll('.mission-log-actions button')].map((b) => [
      b.dataset.action,
      b.title,
      b.getAttribute('aria-label'),
      b.textContent,
    ]),
  }));
  assert.deepEqual(markup, {
    classes: 'mission-log-card',
    tabIndex: 0,
    draggable: 'true',
    profileId: 'ari',
    progress: '25%',
    icon: 'D',
    label: 'DUNGEON / DAILY / GLOBAL / PATCH UNKNOWN',
    name: 'Hollow King',
    detail: 'ARI / CHARACTER / 1 / 4 / Norvessa',
    actions: [
      ['decrement', 'Decrease progress', 'Decrease progress', '-'],
      ['increment', 'Increase progress', 'Increase progress', '+'],
      ['copy', 'Copy mission', 'Copy Hollow King', '⧉'],
      ['edit', 'Edit mission', 'Edit Hollow King', '✎'],
      ['delete', 'Delete mission', 'Delete Hollow King', '×'],
    ],
  });

  const filter = async (name) => {
    await page.click(`#mission-filters [data-filter="${name}"]`);
    return [
      await rowIds(page),
      await page.$$eval('#mission-filters .is-active', (buttons) => buttons.map((b) => b.dataset.filter)),
    ];
  };
  assert.deepEqual(await filter('daily'), [['dungeon', 'done-daily'], ['daily']]);
  assert.deepEqual(await filter('weekly'), [['weekly'], ['weekly']]);
  // A stored total of 0 counts as 1, so "3" of 0 is finished and drawn full.
  assert.deepEqual(await filter('complete'), [['hunt', 'done-daily'], ['complete']]);
  assert.equal(
    await page.$eval(row('hunt'), (card) =>
      [card.className, card.style.getPropertyValue('--progress').trim()].join(' '),
    ),
    'mission-log-card is-done 100%',
  );
  assert.equal(await page.textContent(`${row('hunt')} small`), 'ARI / CHARACTER / 1 / 1');

  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="bo"]');
  assert.equal(await page.textContent('#mission-list .mission-empty'), 'No objectives match these filters.');
  assert.deepEqual(page.errors, []);
});

test('raising, lowering and deleting checkpoint and record even when nothing changes', async () => {
  const page = await openLog({
    profiles: [profile('ari', { role: 'main' })],
    profileTasks: {
      ari: [task('full', { current: 2, total: 2 }), task('zero', { order: 1, total: 3 }), task('gone', { order: 2 })],
    },
  });
  await page.click('#mission-filters [data-filter="daily"]');
  await page.click('#mission-filters [data-filter="active"]');
  await page.click(`${row('zero')} [data-action="increment"]`);
  await page.click(`${row('zero')} [data-action="decrement"]`);
  await page.click(`${row('zero')} [data-action="decrement"]`);
  await page.click(`${row('gone')} [data-action="delete"]`);
  await page.click('#mission-filters [data-filter="complete"]');
  await page.click(`${row('full')} [data-action="increment"]`);

  const saved = await savedState(page);
  assert.deepEqual(
    saved.profileTasks.ari.map((t) => [t.id, t.current]),
    [
      ['full', 2],
      ['zero', 0],
    ],
  );
  assert.deepEqual(
    saved.taskUndoStack.map((entry) => entry.label),
    ['increment Task full', 'delete Task gone', 'decrement Task zero', 'decrement Task zero', 'increment Task zero'],
  );
  assert.deepEqual(
    saved.taskHistory.map((entry) => [entry.action, entry.taskId, entry.from, entry.to]),
    [
      ['increment', 'full', 2, 2],
      ['delete', 'gone', 0, null],
      ['decrement', 'zero', 0, 0],
      ['decrement', 'zero', 1, 0],
      ['increment', 'zero', 0, 1],
    ],
  );
  assert.deepEqual(
    saved.taskUndoStack[1].profileTasks.ari.map((t) => t.id),
    ['full', 'zero', 'gone'],
    'the checkpoint is taken before the change',
  );
});

test('the inline editor saves each field, clamps numbers and keeps a name of blanks out', async () => {
  const page = await openLog({
    profiles: [profile('ari', { role: 'main' })],
    profileTasks: {
      ari: [
        task('e', { name: 'Edit me', current: 1, total: 4, reset: 'daily' }),
        task('linked', { order: 1, targetGoal: { profileId: 'ari', targetId: 't1' } }),
      ],
    },
    // A link stands only while its progress goal exists.
    profileTargets: { ari: [{ id: 't1', name: 'Task linked', category: 'custom', current: 0, total: 1, order: 0 }] },
  });
  await page.click('#mission-filters [data-filter="daily"]');
  await page.click(`${row('e')} [data-action="edit"]`);
  const panel = await page.$eval(row('e'), (card) => ({
    classes: card.className,
    draggable: card.getAttribute('draggable'),
    header: card.querySelector('.mission-edit-panel header').textContent,
    fields: [...card.querySelectorAll('[data-task-edit]')].map((field) => [
      field.dataset.taskEdit,
      field.value,
      field.disabled,
    ]),
    note: card.querySelector('.mission-edit-panel > small').textContent,
  }));
  assert.deepEqual(panel, {
    classes: 'mission-log-card is-expanded',
    draggable: 'false',
    header: 'EDIT MISSION×',
    fields: [
      ['name', 'Edit me', false],
      ['description', 'About e', false],
      ['current', '1', false],
      ['total', '4', false],
      ['priority', 'normal', false],
      ['reset', 'daily', false],
      ['scope', 'CHARACTER', false],
    ],
    note: 'Changes save when you leave a field.',
  });

  const edit = async (field, value) => {
    const selector = `${row('e')} [data-task-edit="${field}"]`;
    if (['priority', 'reset', 'scope'].includes(field)) await page.selectOption(selector, value);
    else {
      await page.fill(selector, value);
      await page.press(selector, 'Tab');
      // The redraw after a text edit waits one task for the focus to settle.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    }
  };
  await edit('name', '   ');
  await edit('total', '0');
  await edit('current', '50');
  await edit('description', 'New detail  ');
  assert.deepEqual(
    await page.evaluate(() => [document.activeElement.dataset.taskEdit, document.activeElement.isConnected]),
    ['current', true],
    'Tab from a field lands on the next field of the redrawn editor',
  );
  await edit('priority', 'high');
  await edit('scope', 'SERVER');
  await edit('name', '  Renamed  ');
  assert.equal(await feedback(page), 'MISSION SAVED');
  assert.equal(
    await page.getAttribute(row('e'), 'class'),
    'mission-log-card is-done is-expanded',
    'the panel stays open across redraws',
  );
  await edit('reset', 'weekly');

  const saved = await savedState(page);
  const edited = saved.profileTasks.ari[0];
  assert.deepEqual(
    [edited.name, edited.total, edited.current, edited.description, edited.priority, edited.reset, edited.scope],
    ['Renamed', 1, 1, 'New detail  ', 'high', 'weekly', 'SERVER'],
  );
  assert.deepEqual(
    saved.taskHistory.map((entry) => entry.action),
    Array(8).fill('edit'),
  );
  assert.deepEqual(
    [saved.taskHistory.at(-2).from, saved.taskHistory.at(-2).to],
    [1, 1],
    'total 0 becomes 1 and clamps the count',
  );
  assert.deepEqual(saved.taskUndoStack.map((entry) => entry.label).slice(0, 2), ['Edit Renamed', 'Edit Edit me']);

  await page.click('#mission-filters [data-filter="active"]');
  await page.click(`${row('linked')} [data-action="edit"]`);
  assert.equal(await page.$eval(`${row('linked')} [data-task-edit="reset"]`, (select) => select.disabled), true);
  await page.click(`${row('linked')} [data-action="edit"]`);
  assert.equal(await page.$$eval('.mission-inline-panel', (panels) => panels.length), 0, 'a second click closes it');
  await page.click(`${row('linked')} [data-action="edit"]`);
  await page.click(`${row('linked')} [data-action="close-panel"]`);
  assert.equal(await page.$$eval('.mission-inline-panel', (panels) => panels.length), 0);
});

test('copying makes one goal-free copy per character and says when it already exists', async () => {
  const page = await openLog({
    profiles: [
      profile('ari', { role: 'main' }),
      profile('bo', { className: 'Druid' }),
      profile('cy', { className: '' }),
    ],
    profileTasks: {
      ari: [task('goal', { name: 'Goal task', targetGoal: { targetId: 't1' }, current: 1, total: 5 })],
      bo: [task('bo-1', { order: 4 }), { id: ' raw\tid ', name: ' Raw ', total: 'lots' }],
      cy: [],
    },
  });
  await page.click(`${row('goal')} [data-action="copy"]`);
  assert.deepEqual(
    await page.$$eval('.mission-copy-panel [data-copy-profile]', (buttons) =>
      buttons.map((b) => [b.dataset.copyProfile, b.innerText.replace(/\s+/g, ' ').trim()]),
    ),
    [
      ['bo', 'BO Druid'],
      ['cy', 'CY Character'],
    ],
  );
  assert.equal(await page.textContent('.mission-copy-panel header'), 'COPY THIS MISSION TO×');
  await page.click('.mission-copy-panel [data-copy-profile="bo"]');
  assert.equal(await feedback(page), 'Goal task COPIED TO BO');
  assert.equal(await page.$$eval('.mission-inline-panel', (panels) => panels.length), 0);

  let saved = await savedState(page);
  const bo = saved.profileTasks.bo;
  assert.deepEqual(
    bo.map((t) => [t.id.replace(/-\d+-0-[0-9a-z]{5}$/, '-N'), t.name, t.total, t.order]),
    [
      ['bo-1', 'Task bo-1', 1, 4],
      ['raw id', 'Raw', 1, 1],
      ['task-copy-N', 'Goal task', 5, 5],
    ],
  );
  assert.deepEqual(
    [bo[2].current, 'targetGoal' in bo[2], bo[2].copySourceKey, bo[2].ownerProfileId],
    [1, false, 'ari:goal', 'bo'],
  );
  assert.deepEqual(
    [saved.taskUndoStack[0].label, saved.taskHistory[0].action, saved.taskHistory[0].profileId],
    ['Copy Goal task to BO', 'copy', 'bo'],
  );

  await page.click(`${row('goal')} [data-action="copy"]`);
  await page.click('.mission-copy-panel [data-copy-profile="bo"]');
  assert.equal(await feedback(page), 'MISSION ALREADY EXISTS FOR THIS CHARACTER');
  saved = await savedState(page);
  assert.equal(saved.profileTasks.bo.length, 3);
  assert.equal(saved.taskHistory.length, 1, 'no history entry when nothing was copied');

  // Once the copy is deleted from the destination, copying is allowed again.
  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="bo"]');
  const copyId = (await savedState(page)).profileTasks.bo[2].id;
  await page.click(`${row(copyId)} [data-action="delete"]`);
  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="ari"]');
  await page.click(`${row('goal')} [data-action="copy"]`);
  await page.click('.mission-copy-panel [data-copy-profile="bo"]');
  assert.equal(await feedback(page), 'Goal task COPIED TO BO');
});

test('a lone character has nowhere to copy to', async () => {
  const page = await openLog({ profiles: [profile('ari', { role: 'main' })], profileTasks: { ari: [task('a')] } });
  await page.click(`${row('a')} [data-action="copy"]`);
  assert.equal(
    await page.textContent('.mission-copy-panel > small'),
    'Add another character from the website dashboard first.',
  );
  await page.click('#mission-filters [data-filter="daily"]');
  await page.click('#mission-filters [data-filter="active"]');
  assert.equal(
    await page.$$eval('.mission-inline-panel', (panels) => panels.length),
    0,
    'a filter change closes the panel',
  );
});

test('dragging a row onto another puts it in that place and renumbers the list', async () => {
  const page = await openLog({
    profiles: [profile('ari', { role: 'main' })],
    profileTasks: { ari: ['a', 'b', 'c', 'd'].map((id, order) => task(id, { order: order * 10 })) },
  });
  await page.dragAndDrop(row('a'), row('c'));
  assert.deepEqual(await rowIds(page), ['b', 'c', 'a', 'd']);
  await page.dragAndDrop(row('d'), row('b'));
  assert.deepEqual(await rowIds(page), ['d', 'b', 'c', 'a']);
  await page.dragAndDrop(row('c'), row('c'));
  assert.equal(await page.$$eval('.is-dragging', (rows) => rows.length), 0);

  const saved = await savedState(page);
  assert.deepEqual(
    saved.profileTasks.ari.map((t) => [t.id, t.order]),
    [
      ['d', 0],
      ['b', 1],
      ['c', 2],
      ['a', 3],
    ],
  );
  assert.deepEqual(
    saved.taskUndoStack.map((entry) => entry.label),
    ['Reorder tasks', 'Reorder tasks'],
  );
  assert.deepEqual(saved.taskHistory, [], 'reordering records no history');
});

test('Alt with the arrow keys moves a focused row and keeps the focus on it', async () => {
  const page = await openLog({
    profiles: [profile('ari', { role: 'main' })],
    profileTasks: { ari: ['a', 'b', 'c'].map((id, order) => task(id, { order })) },
  });
  await page.focus(row('c'));
  await page.keyboard.press('Alt+ArrowUp');
  await page.keyboard.press('Alt+ArrowUp');
  assert.deepEqual(await rowIds(page), ['c', 'a', 'b']);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.taskId), 'c');
  await page.keyboard.press('Alt+ArrowUp');
  await page.keyboard.press('Alt+ArrowDown');
  assert.deepEqual(await rowIds(page), ['a', 'c', 'b']);
  assert.equal((await savedState(page)).taskUndoStack.length, 3, 'a move past the top changes nothing');
});

test('the website operations replace a mission in place and patch only valid fields', async () => {
  const page = await openLog({ profiles: [profile('ari', { role: 'main' })], profileTasks: { ari: [] } });
  const result = await page.evaluate(async () => {
    const app = await import(document.querySelector('script[type="module"]').src);
    const list = [
      { id: 'kept', name: 'Kept', current: 4, total: 5, order: 7, targetGoal: { targetId: 't1' }, reset: 'none' },
      { id: 'other', name: 'Other', current: 0, total: 1, order: 8 },
    ];
    const upserts = [
      app.upsertMissionTask({ taskId: ' kept ', name: 'Kept again', total: 3, reset: 'daily' }, list),
      app.upsertMissionTask({ taskId: 'fresh', name: 'Fresh', sourceName: 'Guild' }, list),
      app.upsertMissionTask({ taskId: 'other', name: '  ' }, list),
    ];
    const task = {
      id: 't',
      name: 'Patch me',
      current: 2,
      total: 4,
      reset: 'daily',
      priority: 'high',
      scope: 'CHARACTER',
    };
    const patches = [
      app.patchMissionTask(task, 'nope'),
      app.patchMissionTask(task, {
        reset: 'monthly',
        priority: 'urgent',
        objectiveType: 'quest',
        order: 'x',
        name: '  ',
      }),
      app.patchMissionTask(task, { total: 0 }),
      app.patchMissionTask(task, { total: 10, current: 50, scope: 'account', time: 'later', description: ' Text ' }),
    ];
    return { upserts, list, patches, task };
  });
  assert.deepEqual(result.upserts, [true, true, false]);
  const [kept, other, fresh] = result.list;
  assert.deepEqual(
    [kept.id, kept.name, kept.total, kept.current, kept.order, kept.targetGoal, kept.reset, kept.sourceName],
    ['kept', 'Kept again', 3, 3, 7, { targetId: 't1' }, 'daily', 'Norvessa'],
  );
  assert.deepEqual([other.name, fresh.id, fresh.sourceName, fresh.order], ['Other', 'fresh', 'Guild', 9]);
  assert.deepEqual(result.patches, [false, true, true, true]);
  assert.deepEqual(result.task, {
    id: 't',
    name: 'Patch me',
    current: 10,
    total: 10,
    reset: 'daily',
    priority: 'high',
    scope: 'ACCOUNT',
    time: 'later',
    description: ' Text ',
  });
});

test('a stored id with blanks and control characters is found by its row, its copy and its move', async () => {
  const raw = ' pad\u0007ded ';
  const page = await openLog({
    profiles: [profile('ari', { role: 'main' }), profile('bo')],
    profileTasks: { ari: [task('first'), task(raw, { name: 'Padded', order: 1, total: 3 })], bo: [] },
  });
  assert.deepEqual(await rowIds(page), ['first', 'pad ded']);
  await page.click(`${row('pad ded')} [data-action="increment"]`);
  await page.focus(row('pad ded'));
  await page.keyboard.press('Alt+ArrowUp');
  await page.click(`${row('pad ded')} [data-action="copy"]`);
  await page.click('.mission-copy-panel [data-copy-profile="bo"]');
  const saved = await savedState(page);
  assert.deepEqual(
    saved.profileTasks.ari.map((t) => [t.id, t.current, t.order]),
    [
      ['pad ded', 1, 0],
      ['first', 0, 1],
    ],
  );
  assert.deepEqual([saved.profileTasks.bo[0].name, saved.profileTasks.bo[0].copySourceKey], ['Padded', 'ari:pad ded']);
});
