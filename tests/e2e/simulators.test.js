// The HUD's simulators in Chromium: the stored lists' normal form and location rule, the two
// store operations the website commands use, the Sims view's cards and remove button, and
// opening a simulator in the viewer (or on the website in a plain browser).
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, startHudHarness, until } from '../support/browser.js';
import { openHud, profile, savedState, storedState, withApp } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
afterEach(() => hud.closePages());
after(() => hud?.close());

const SITE = 'https://norvessa.example';

function sim(id, extra = {}) {
  const path = `/simulators/${id}`;
  return { id, type: 'kelthar', title: `Title ${id}`, url: `${SITE}${path}`, path, updatedAt: 1000, ...extra };
}

test('the location rule: website origin or loopback with a port, and the url naming exactly the path', async () => {
  const page = await hud.openPage();
  const share = '/build-planner#share=aZ09_-';
  const cases = [
    [share, `${SITE}${share}`, true],
    ['/simulators/x?y=1#z', `${SITE}/simulators/x?y=1#z`, true],
    ['/simulators/x', `${SITE}:443/simulators/x`, true],
    ['/simulators/x', `http://localhost:5173/simulators/x`, true],
    ['/simulators/x', `http://127.0.0.1:8080/simulators/x`, true],
    ['/simulators/x', `http://localhost/simulators/x`, false],
    ['/simulators/x', `http://localhost:80/simulators/x`, false],
    ['/simulators/x', `https://localhost:5173/simulators/x`, false],
    ['/simulators/x', `http://${SITE.slice(8)}/simulators/x`, false],
    ['/simulators/x', `https://www.norvessa.example/simulators/x`, false],
    ['/simulators/x', `${SITE}:8443/simulators/x`, false],
    ['/simulators/x', `${SITE}/simulators/x?q=1`, false],
    ['/simulators/x', `/simulators/x`, false],
    ['/build-planner', `${SITE}/build-planner`, false],
    ['/build-planner#share=', `${SITE}/build-planner#share=`, false],
    ['/build-planner#share=a+b', `${SITE}/build-planner#share=a+b`, false],
    [`/build-planner#share=${'a'.repeat(8171)}`, `${SITE}/build-planner#share=${'a'.repeat(8171)}`, true],
    [`/build-planner#share=${'a'.repeat(8172)}`, `${SITE}/build-planner#share=${'a'.repeat(8172)}`, false],
    [`/simulators/${'a'.repeat(988)}`, `${SITE}/simulators/${'a'.repeat(988)}`, true],
    [`/simulators/${'a'.repeat(989)}`, `${SITE}/simulators/${'a'.repeat(989)}`, false],
    ['/simulators/a b', `${SITE}/simulators/a b`, false],
  ];
  const results = await withApp(
    page,
    (app, list) => list.map(([path, url]) => app.validSimulatorLocation(path, url)),
    cases,
  );
  cases.forEach(([path, url, expected], index) =>
    assert.equal(results[index], expected, `${path.slice(0, 40)} ${url.slice(0, 60)}`),
  );
});

test('normalizeSimulators keeps the first 12 valid records in normal form', async () => {
  const page = await hud.openPage();
  const input = [
    'text',
    null,
    sim(''),
    sim('   '),
    sim('bad-url', { url: `${SITE}/simulators/other` }),
    {
      id: '  a  ',
      type: 0,
      title: false,
      profileName: '  Aria  ',
      classKey: ' mage ',
      className: 'Mage',
      boardId: ' b1 ',
      boardName: ' Main ',
      url: ` ${SITE}/simulators/a `,
      path: ' /simulators/a ',
      stateLabel: '',
      selectedCount: 12000,
      updatedAt: 0,
      extra: 'dropped',
      previewNodes: [
        { cell: 3.7, grade: 'Rare', selected: 1 },
        { cell: '12', grade: 'none' },
        { cell: 300, grade: 'rare' },
        { cell: 5, grade: 'legend' },
        { cell: 5, grade: 'unique' },
        { grade: 'unique', selected: true },
        { cell: null, grade: 'common', selected: 0 },
        { cell: 7, grade: 'epic' },
        { cell: 'x', grade: 'rare' },
        { cell: -1, grade: 'rare' },
      ],
    },
    sim('neg', { selectedCount: -4 }),
    sim('half', { selectedCount: 2.5 }),
    sim('nan', { selectedCount: 'many' }),
    ...Array.from({ length: 12 }, (_, i) => sim(`fill-${i}`)),
  ];
  const { list, now } = await withApp(
    page,
    (app, value) => ({ list: app.normalizeSimulators(value), now: Date.now() }),
    input,
  );
  assert.equal(list.length, 12);
  assert.deepEqual(list.map((s) => s.id).slice(0, 5), ['a', 'neg', 'half', 'nan', 'fill-0']);
  const [first] = list;
  assert.deepEqual(Object.keys(first), [
    'id',
    'entityRef',
    'type',
    'title',
    'profileName',
    'classKey',
    'className',
    'boardId',
    'boardName',
    'url',
    'path',
    'stateLabel',
    'selectedCount',
    'previewNodes',
    'updatedAt',
  ]);
  assert.deepEqual(
    { ...first, updatedAt: undefined },
    {
      id: 'a',
      entityRef: { schemaVersion: 1, kind: 'simulator', id: 'a', region: 'global', patchVersion: 'unknown' },
      type: 'simulator',
      title: 'Simulator',
      profileName: 'Aria',
      classKey: ' mage ',
      className: 'Mage',
      boardId: 'b1',
      boardName: 'Main',
      url: `${SITE}/simulators/a`,
      path: '/simulators/a',
      stateLabel: 'Current tool',
      selectedCount: 9999,
      previewNodes: [
        { cell: 3, grade: 'rare', selected: true },
        { cell: 12, grade: 'none', selected: false },
        { cell: 5, grade: 'legend', selected: false },
        { cell: 0, grade: 'common', selected: false },
      ],
      updatedAt: undefined,
    },
  );
  assert.ok(first.updatedAt > 0 && first.updatedAt <= now);
  assert.deepEqual(
    list.slice(1, 4).map((s) => s.selectedCount),
    [0, 2.5, 0],
  );
  assert.equal(list[1].updatedAt, 1000);
  assert.deepEqual(await withApp(page, (app) => [app.normalizeSimulators({}), app.normalizeSimulators(null)]), [
    [],
    [],
  ]);
});

test('upsert puts the record first, replaces by id and by unnamed Kelthar board of the class; delete reports changes', async () => {
  const page = await hud.openPage({ storage: storedState({ profiles: [profile('aria')] }) });
  const result = await withApp(
    page,
    (app, SITE_) => {
      const mk = (id, extra = {}) => ({
        id,
        type: 'kelthar',
        url: `${SITE_}/simulators/${id}`,
        path: `/simulators/${id}`,
        ...extra,
      });
      // The active character's list as the Sims view draws it.
      const ids = () => {
        app.renderAll();
        return [...document.querySelectorAll('#simulator-list [data-simulator-action="open"]')].map(
          (b) => b.dataset.simulatorId,
        );
      };
      const log = {};
      log.unknownCharacter = app.upsertProfileSimulator('nobody', mk('x'));
      log.otherRegion = app.upsertProfileSimulator(
        'aria',
        mk('x', { entityRef: { schemaVersion: 1, kind: 'simulator', id: 'x', region: 'kr', patchVersion: '1' } }),
      );
      log.invalid = app.upsertProfileSimulator('aria', mk('x', { url: 'https://evil.example/simulators/x' }));
      for (let i = 1; i <= 13; i += 1) app.upsertProfileSimulator('aria', mk(`s${i}`, { type: 'tool' }));
      log.thirteen = ids();
      app.upsertProfileSimulator('aria', mk('s5', { type: 'tool', title: 'Again' }));
      log.again = ids().slice(0, 3);
      app.upsertProfileSimulator('aria', mk('k1', { classKey: 'mage', boardId: '' }));
      app.upsertProfileSimulator('aria', mk('k2', { classKey: 'mage', boardId: 'named' }));
      app.upsertProfileSimulator('aria', mk('k3', { classKey: 'rogue', boardId: '' }));
      app.upsertProfileSimulator('aria', mk('k4', { classKey: 'mage' }));
      log.kelthar = ids().slice(0, 4);
      log.deleted = app.deleteProfileSimulator('aria', 'k2');
      log.deletedAgain = app.deleteProfileSimulator('aria', 'k2');
      log.noList = app.deleteProfileSimulator('nobody', 'k3');
      log.after = ids().slice(0, 3);
      return log;
    },
    SITE,
  );
  assert.deepEqual(result, {
    unknownCharacter: false,
    otherRegion: false,
    invalid: false,
    thirteen: ['s13', 's12', 's11', 's10', 's9', 's8', 's7', 's6', 's5', 's4', 's3', 's2'],
    again: ['s5', 's13', 's12'],
    kelthar: ['k4', 'k3', 'k2', 's5'],
    deleted: true,
    deletedAgain: false,
    noList: false,
    after: ['k4', 'k3', 's5'],
  });
});

function storedWith(simulators, extra = {}) {
  return storedState({
    profiles: [profile('aria', { name: 'Aria', className: 'Mage' }), profile('bo', { name: 'Bo' })],
    profileSimulators: { aria: simulators },
    ...extra,
  });
}

const cards = (page) =>
  page.$$eval('#simulator-list .simulator-card', (list) =>
    list.map((card) => ({
      preview: card.firstElementChild.className,
      dots: [...card.querySelectorAll('.simulator-card__preview i')].map(
        (i) => `${i.className}@${i.style.left},${i.style.top}`,
      ),
      icon: card.querySelector('.simulator-card__icon')?.textContent ?? null,
      small: card.querySelector('small').textContent,
      strong: card.querySelector('strong').textContent,
      meta: card.querySelector('.simulator-card__meta').textContent,
      buttons: [...card.querySelectorAll('button')].map((b) => [
        b.textContent,
        b.title,
        b.getAttribute('aria-label'),
        b.dataset.simulatorAction,
        b.dataset.simulatorId,
      ]),
    })),
  );

async function openSims(options) {
  const page = await openHud(hud, options);
  await page.click('.tab[data-view="simulators"]');
  return page;
}

test('stored lists are normalised at start and drawn as cards for the active character', async () => {
  const stored = [
    sim('k', {
      boardName: 'Main',
      profileName: '',
      className: '',
      classKey: 'mage',
      selectedCount: 7,
      previewNodes: [
        { cell: 16, grade: 'rare', selected: true },
        { cell: 0, grade: 'none' },
      ],
    }),
    sim('t', {
      type: 'gear-planner',
      title: '<b>Gear</b> & "co"',
      stateLabel: '',
      profileName: 'Alt',
      entityRef: { schemaVersion: 1, kind: 'simulator', id: 't', region: 'tw', patchVersion: '3.1' },
    }),
    sim('deeper-host', { url: 'https://sub.norvessa.example/simulators/deeper-host' }),
    sim('query', { url: `${SITE}/simulators/query?x=1` }),
  ];
  const page = await openSims({ storage: storedWith(stored) });
  assert.equal(await page.textContent('#simulator-count'), '2 ACTIVE');
  assert.equal(await page.isHidden('#simulator-empty'), true);
  assert.deepEqual(await cards(page), [
    {
      preview: 'simulator-card__preview',
      dots: ['grade-rare is-selected@13.6%,13.6%', 'grade-none@8%,8%'],
      icon: null,
      small: 'Aria / mage',
      strong: 'Main Board',
      meta: '7 selected nodes / Kelthar',
      buttons: [
        ['↗', 'Open simulator preview', 'Open Main', 'open', 'k'],
        ['×', 'Remove simulator', 'Remove Main', 'delete', 'k'],
      ],
    },
    {
      preview: 'simulator-card__icon',
      dots: [],
      icon: 'GEA',
      small: 'Alt / Unassigned',
      strong: '<b>Gear</b> & "co"',
      meta: 'Current tool / TW / PATCH 3.1',
      buttons: [
        ['↗', 'Open simulator preview', 'Open <b>Gear</b> & "co"', 'open', 't'],
        ['×', 'Remove simulator', 'Remove <b>Gear</b> & "co"', 'delete', 't'],
      ],
    },
  ]);
  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="bo"]');
  assert.equal(await page.textContent('#simulator-count'), '0 ACTIVE');
  assert.equal(await page.isVisible('#simulator-empty'), true);
  assert.equal(await page.textContent('#simulator-empty strong'), 'No simulators for this character');
  assert.deepEqual(page.errors, []);
});

test('remove saves at once; removing the last shows the empty state', async () => {
  const page = await openSims({ storage: storedWith([sim('a'), sim('b')]) });
  await page.click('[data-simulator-action="delete"][data-simulator-id="a"]');
  assert.equal(await page.textContent('#simulator-count'), '1 ACTIVE');
  assert.deepEqual(
    (await savedState(page)).profileSimulators.aria.map((s) => s.id),
    ['b'],
  );
  await page.click('[data-simulator-action="delete"][data-simulator-id="b"]');
  assert.equal(await page.textContent('#simulator-count'), '0 ACTIVE');
  assert.equal(await page.isVisible('#simulator-empty'), true);
  assert.deepEqual((await savedState(page)).profileSimulators.aria, []);
});

test('open hands the viewer the record without empty names and a title from the board and character', async () => {
  let fail = false;
  const page = await openSims({
    storage: storedWith(
      [
        sim('k', { boardName: '', profileName: '', boardId: '', className: '', title: 'Crit' }),
        sim('n', { boardName: 'Main', className: 'Sorcerer', profileName: 'Z', boardId: 'b' }),
      ],
      { profiles: [profile('aria', { name: '', className: '' })] },
    ),
    runtime: {
      invoke: (command) => {
        if (command === 'open_simulator_window' && fail) throw new Error('Invalid simulator URL');
        return null;
      },
    },
  });
  await page.click('[data-simulator-action="open"][data-simulator-id="k"]');
  await until(() => commandArgs(page, 'open_simulator_window').length > 0);
  const first = commandArgs(page, 'open_simulator_window')[0];
  assert.equal(first.title, 'Crit · Kelthar · Hollet');
  for (const key of ['boardName', 'profileName', 'boardId']) assert.equal(key in first.simulator, false, key);
  assert.equal(first.simulator.className, '');
  assert.equal(first.simulator.path, '/simulators/k');

  await page.click('[data-simulator-action="open"][data-simulator-id="n"]');
  await until(() => commandArgs(page, 'open_simulator_window').length === 2);
  const second = commandArgs(page, 'open_simulator_window')[1];
  assert.equal(second.title, 'Main · Sorcerer · Hollet');
  assert.equal(second.simulator.boardName, 'Main');

  fail = true;
  await page.click('[data-simulator-action="open"][data-simulator-id="n"]');
  await page.waitForSelector('#app-notice:not([hidden])');
  assert.equal(await page.textContent('#simulator-count'), '2 ACTIVE');
});

test('in a plain browser open shows the simulator on the website in a new tab', async () => {
  const page = await openSims({ storage: storedWith([sim('k')]) });
  await page.evaluate(() => {
    window.open = (...args) => {
      window.__opened = args;
      return null;
    };
  });
  await page.click('[data-simulator-action="open"][data-simulator-id="k"]');
  assert.deepEqual(await page.evaluate(() => window.__opened), [`${SITE}/simulators/k`, '_blank', 'noopener']);
});
