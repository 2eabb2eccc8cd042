// The Now card and the deck in Chromium: order, texts, progress with feedback and
// the timed completion transition (under Playwright's fake clock), raising and
// priorities, CLEAR, the bookkeeping records, and the Arabic texts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHudHarness } from '../support/browser.js';
import { openHud, profile, savedState, storedState, task } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());

const oneCharacter = (tasks) =>
  storedState({ profiles: [profile('ari', { role: 'main' })], profileTasks: { ari: tasks } });

const withClock = (page) => page.clock.install({ time: new Date('2026-03-02T10:00:00Z') });
// The installed clock also runs on with real time, which a slow machine stretches: hold it so
// only runFor moves it.
const holdClock = async (page) => page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);

function cardState(page) {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    const card = document.getElementById('priority-card');
    return {
      classes: card.className,
      index: document.getElementById('priority-index').innerHTML,
      name: text('task-name'),
      description: text('task-description'),
      meta: [text('task-scope'), text('task-time'), text('task-progress')],
      bar: document.getElementById('task-progress-bar').style.width,
      summary: text('deck-summary'),
      next: text('next-task-name'),
      routeCount: text('route-count'),
      complete: [document.getElementById('complete-task').innerHTML, document.getElementById('complete-task').disabled],
      finish: [document.getElementById('finish-task').hidden, document.getElementById('finish-task').disabled],
      single: document.getElementById('task-completion-actions').classList.contains('is-single'),
      picked: [...document.querySelectorAll('#priority-picker .is-selected')].map((b) => b.dataset.priority),
      promoteDisabled: document.getElementById('promote-active').disabled,
      clearDisabled: document.getElementById('clear-task-list').disabled,
    };
  });
}

function deckCards(page) {
  return page.$$eval('#task-deck-list .deck-card', (cards) =>
    cards.map((card) => ({
      id: card.dataset.taskId,
      classes: card.className,
      label: card.querySelector('.deck-card-copy span').textContent,
      name: card.querySelector('strong').textContent,
      count: card.querySelector('small').textContent,
      priority: card.querySelector('select').value,
    })),
  );
}

const feedbackState = (page) => page.$eval('#card-feedback', (node) => [node.textContent, node.className]);

test('an empty list shows the empty card, an empty deck and opens the dashboard', async () => {
  const page = await openHud(hud, { storage: oneCharacter([]) });
  const state = await cardState(page);
  assert.deepEqual(state, {
    classes: 'priority-card is-empty',
    index: 'CLEAR <span>/ TODAY</span>',
    name: 'No additional objectives today',
    description: 'Open the website dashboard to add more objectives or edit your lists.',
    meta: ['DASHBOARD', 'READY', '0 / 0'],
    bar: '0%',
    summary: 'No objectives today',
    next: '',
    routeCount: '0',
    complete: ['Open dashboard <b>↗</b>', false],
    finish: [true, false],
    single: true,
    picked: [],
    promoteDisabled: true,
    clearDisabled: true,
  });
  assert.equal(await page.textContent('#task-deck-list .deck-empty'), 'Your objective list is empty.');
  await page.evaluate(() => {
    window.open = (...args) => {
      window.__opened = args;
    };
  });
  await page.click('#complete-task');
  assert.deepEqual(await page.evaluate(() => window.__opened), [
    'https://norvessa.example/hollet',
    '_blank',
    'noopener',
  ]);
});

test('the card takes the first incomplete task by priority and order; the deck lists all', async () => {
  const page = await openHud(hud, {
    storage: oneCharacter([
      task('a', { name: 'Alpha', priority: 'normal', order: 0, reset: 'daily' }),
      task('b', { name: 'Bravo', priority: 'high', order: 5, scope: 'ACCOUNT', time: '5 MIN', current: 1, total: 3 }),
      task('c', { name: 'Charlie', priority: 'high', order: -9, current: 2, total: 2, reset: 'weekly' }),
      // Counts stored as text (edited backup) are read as numbers.
      task('d', { name: 'Delta', priority: 'medium', order: 2, current: '10', total: '12' }),
      task('e', { name: 'Echo', priority: 'odd', order: 1, reset: undefined }),
    ]),
  });
  const state = await cardState(page);
  assert.equal(state.classes, 'priority-card');
  assert.equal(state.index, '01 <span>/ 05</span>');
  assert.deepEqual(
    [state.name, state.description, ...state.meta, state.bar],
    ['Bravo', 'About b', 'ACCOUNT', '5 MIN', '1 / 3', '33%'],
  );
  assert.deepEqual([state.summary, state.next, state.routeCount], ['1 of 5 cleared', 'Delta', '4']);
  assert.deepEqual(
    [state.complete, state.finish, state.single, state.picked],
    [['Complete <b>+1</b>', false], [false, false], false, ['high']],
  );
  assert.deepEqual(await deckCards(page), [
    {
      id: 'b',
      classes: 'deck-card',
      label: '01 · IMPORTANT',
      name: 'Bravo',
      count: '1 / 3 · ACTIVE',
      priority: 'high',
    },
    {
      id: 'd',
      classes: 'deck-card',
      label: '02 · MEDIUM',
      name: 'Delta',
      count: '10 / 12 · ACTIVE',
      priority: 'medium',
    },
    { id: 'a', classes: 'deck-card', label: '03 · NORMAL', name: 'Alpha', count: '0 / 1 · DAILY', priority: 'normal' },
    { id: 'e', classes: 'deck-card', label: '04 · NORMAL', name: 'Echo', count: '0 / 1 · ACTIVE', priority: 'high' },
    {
      id: 'c',
      classes: 'deck-card is-done',
      label: '05 · IMPORTANT',
      name: 'Charlie',
      count: '2 / 2 · WEEKLY',
      priority: 'high',
    },
  ]);
});

test('progress on the card shows feedback, then completion locks, shatters and moves on', async () => {
  const page = await openHud(hud, {
    beforeLoad: withClock,
    storage: oneCharacter([
      task('x', { name: 'Xray', priority: 'high', current: 1, total: 3 }),
      task('y', { name: 'Yankee', order: 1 }),
      task('z', { name: 'Zulu', order: 2 }),
    ]),
  });
  await holdClock(page);
  await page.click('#complete-task');
  await page.clock.runFor(20);
  assert.deepEqual(await feedbackState(page), ['Progress added · 1 remaining', 'card-feedback is-visible']);
  let state = await cardState(page);
  assert.deepEqual([state.name, state.meta[2], state.bar], ['Xray', '2 / 3', '67%']);
  await page.clock.runFor(1_200);
  assert.deepEqual(await feedbackState(page), ['Progress added · 1 remaining', 'card-feedback']);

  await page.click('#complete-task');
  await page.clock.runFor(20);
  assert.deepEqual(await feedbackState(page), ['Objective completed in full', 'card-feedback is-complete is-visible']);
  state = await cardState(page);
  assert.deepEqual(
    [state.name, state.meta[2], state.bar, state.complete[1], state.finish[1]],
    ['Xray', '3 / 3', '100%', true, true],
  );
  assert.equal((await deckCards(page)).at(-1).id, 'x', 'the deck is redrawn at once');

  await page.clock.runFor(500);
  assert.equal(await page.getAttribute('#priority-card', 'class'), 'priority-card is-shattering');
  assert.equal(await page.getAttribute('#priority-stage', 'class'), 'priority-stage is-revealing');
  await page.clock.runFor(400);
  assert.equal((await feedbackState(page))[1], 'card-feedback is-complete', 'a completion hides after 850 ms');
  assert.equal((await cardState(page)).name, 'Xray');
  await page.clock.runFor(600);
  state = await cardState(page);
  assert.deepEqual(
    [state.classes, state.name, state.complete[1], state.next],
    ['priority-card', 'Yankee', false, 'Zulu'],
  );
  assert.equal(await page.getAttribute('#priority-stage', 'class'), 'priority-stage');

  const saved = await savedState(page);
  assert.deepEqual(
    saved.profileTasks.ari.map((t) => t.current),
    [3, 0, 0],
  );
  assert.deepEqual(
    saved.taskUndoStack.map((entry) => [entry.label, entry.profileTasks.ari[0].current]),
    [
      ['Progress task', 2],
      ['Progress task', 1],
    ],
  );
  assert.deepEqual(
    saved.taskHistory.map((entry) => [entry.action, entry.taskId, entry.from, entry.to, entry.region, entry.timezone]),
    [
      ['complete', 'x', 2, 3, 'global', 'UTC'],
      ['progress', 'x', 1, 2, 'global', 'UTC'],
    ],
  );
});

test('finishing counts the whole task; text counts are added as numbers and stay stored as they were', async () => {
  const page = await openHud(hud, {
    beforeLoad: withClock,
    storage: oneCharacter([task('f', { total: 5 }), task('t', { current: '2', total: '4', order: 1 })]),
  });
  await holdClock(page);
  await page.click('#finish-task');
  let saved = await savedState(page);
  assert.equal(saved.profileTasks.ari[0].current, 5);
  assert.deepEqual(
    [saved.taskUndoStack[0].label, saved.taskHistory[0].action, saved.taskHistory[0].from, saved.taskHistory[0].to],
    ['Finish task', 'complete', 0, 5],
  );

  await page.clock.runFor(1_500);
  assert.equal((await cardState(page)).meta[2], '2 / 4');
  await page.click('#complete-task');
  saved = await savedState(page);
  assert.deepEqual([saved.profileTasks.ari[1].current, saved.profileTasks.ari[1].total], [3, '4']);
  assert.deepEqual([saved.taskHistory[0].from, saved.taskHistory[0].to], [2, 3]);
  assert.equal((await cardState(page)).bar, '75%');
});

test('raising and priorities reorder the deck without bookkeeping', async () => {
  const page = await openHud(hud, {
    storage: oneCharacter([
      task('h1', { priority: 'high', order: 0 }),
      task('h2', { priority: 'high', order: 1 }),
      task('n', { priority: 'normal', order: 0 }),
    ]),
  });
  await page.click('#task-deck-list .deck-card[data-task-id="h2"] [data-action="promote"]');
  assert.equal((await cardState(page)).name, 'Task h2');
  assert.equal((await savedState(page)).profileTasks.ari[1].order, -1);

  const promoteN = () => page.click('#task-deck-list .deck-card[data-task-id="n"] [data-action="promote"]');
  await promoteN();
  assert.equal((await deckCards(page)).find((card) => card.id === 'n').priority, 'medium');
  await promoteN();
  assert.deepEqual(
    (await deckCards(page)).map((card) => [card.id, card.priority]),
    [
      ['h2', 'high'],
      ['h1', 'high'],
      ['n', 'high'],
    ],
  );
  await promoteN();
  assert.deepEqual(
    (await deckCards(page)).map((card) => card.id),
    ['n', 'h2', 'h1'],
  );
  assert.equal((await savedState(page)).profileTasks.ari[2].order, -2);

  await page.selectOption('#task-deck-list .deck-card[data-task-id="n"] select', 'normal');
  assert.deepEqual(
    (await deckCards(page)).map((card) => card.id),
    ['h2', 'h1', 'n'],
  );
  await page.click('#priority-picker [data-priority="medium"]');
  assert.deepEqual(
    (await deckCards(page)).map((card) => card.id),
    ['h1', 'h2', 'n'],
  );
  await page.click('#promote-active');
  assert.equal((await savedState(page)).profileTasks.ari[0].order, -3);

  const saved = await savedState(page);
  assert.deepEqual([saved.taskUndoStack, saved.taskHistory], [[], []]);
});

test('CLEAR empties the list at once and cancels a running completion', async () => {
  const page = await openHud(hud, {
    beforeLoad: withClock,
    storage: oneCharacter([task('only'), task('other', { current: 1, order: 1 })]),
  });
  await holdClock(page);
  await page.click('#complete-task');
  await page.clock.runFor(200);
  await page.click('#clear-task-list');
  await page.clock.runFor(2_000);
  const state = await cardState(page);
  assert.deepEqual(
    [state.classes, state.summary, state.clearDisabled, state.promoteDisabled],
    ['priority-card is-empty', 'No objectives today', true, true],
  );
  assert.equal(await page.getAttribute('#priority-stage', 'class'), 'priority-stage');
  assert.equal(await page.getAttribute('#card-feedback', 'class'), 'card-feedback');
  const saved = await savedState(page);
  assert.deepEqual(saved.profileTasks.ari, []);
  assert.deepEqual(
    saved.taskUndoStack.map((entry) => entry.label),
    ['Progress task'],
    'CLEAR makes no checkpoint',
  );
});

test('a task id holding quotes and markup draws a sound deck card that its controls still reach', async () => {
  const odd = `q"><img src=x onerror="window.__hacked=1">&'`;
  const page = await openHud(hud, {
    storage: oneCharacter([task('first', { priority: 'high' }), task(odd, { name: '<i>odd</i>' })]),
  });
  assert.equal(await page.$$eval('#task-deck-list img', (images) => images.length), 0);
  const cards = await deckCards(page);
  assert.deepEqual([cards[1].id, cards[1].name], [odd, '<i>odd</i>']);
  await page.selectOption('#task-deck-list .deck-card:nth-child(2) select', 'high');
  await page.click('#task-deck-list .deck-card:nth-child(2) [data-action="promote"]');
  const saved = await savedState(page);
  assert.deepEqual([saved.profileTasks.ari[1].priority, saved.profileTasks.ari[1].order], ['high', -1]);
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
});

test('with an Arabic browser language the empty card and the feedback speak Arabic', async () => {
  const context = await hud.browser.newContext({ locale: 'ar-EG' });
  try {
    const page = await context.newPage();
    await page.clock.install();
    await page.goto(`${hud.origin}/index.html`);
    await page.click('#startup-dismiss');
    assert.equal(await page.textContent('#deck-summary'), 'لا توجد مهام اليوم');
    assert.equal(await page.textContent('#task-name'), 'لا توجد مهام إضافية لليوم');
    assert.equal(await page.innerHTML('#complete-task'), 'فتح الداشبورد <b>↗</b>');
    assert.equal(await page.textContent('#task-scope'), 'DASHBOARD');

    await page.click('.tab[data-view="missions"]');
    await page.click('#mission-add-toggle');
    await page.fill('#custom-mission-name', 'Patrol');
    await page.fill('#custom-mission-target', '2');
    await page.click('#add-mission-submit');
    await page.click('.tab[data-view="now"]');
    assert.equal(await page.innerHTML('#complete-task'), 'Complete <b>+1</b>');
    assert.equal(await page.textContent('#deck-summary'), '0 of 1 cleared');
    await page.click('#complete-task');
    assert.equal(await page.textContent('#card-feedback'), 'تمت زيادة التقدم، متبقي 1');
    await page.click('#complete-task');
    assert.equal(await page.textContent('#card-feedback'), 'تم إنجاز المهمة بالكامل');
  } finally {
    await context.close();
  }
});

test('switching character mid-completion cancels the transition and shows the new card', async () => {
  const page = await openHud(hud, {
    beforeLoad: withClock,
    storage: storedState({
      profiles: [profile('ari', { role: 'main' }), profile('bo')],
      profileTasks: { ari: [task('a1')], bo: [task('b1', { name: 'Bo task' })] },
    }),
  });
  await holdClock(page);
  await page.click('#complete-task');
  await page.clock.runFor(100);
  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="bo"]');
  await page.clock.runFor(2_000);
  const state = await cardState(page);
  assert.deepEqual(
    [state.classes, state.name, state.complete[1], state.finish[1]],
    ['priority-card', 'Bo task', false, false],
  );
  assert.equal(await page.getAttribute('#card-feedback', 'class'), 'card-feedback');
  await page.click('#complete-task');
  assert.equal((await savedState(page)).profileTasks.bo[0].current, 1, 'the card is not left locked');
});
