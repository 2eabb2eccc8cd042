// The simulator viewer page in Chromium. The record is handed over the way the host does it:
// its init script assigns the frozen record before the module runs, and an update script
// assigns a new one and calls the page's render function.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, startHudHarness, until } from '../support/browser.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
afterEach(() => hud.closePages());
after(() => hud?.close());

const freeze = (record) => `window.__HOLLET_SIMULATOR__ = Object.freeze(${JSON.stringify(record)});`;
const update = (record) => `${freeze(record)} window.__HOLLET_SET_SIMULATOR__?.(window.__HOLLET_SIMULATOR__);`;

function kelthar(extra = {}) {
  return {
    id: 'sim-1',
    type: 'kelthar',
    title: 'Crit build',
    profileName: 'Aria',
    classKey: 'mage',
    className: 'Mage',
    boardName: 'Main',
    url: 'https://norvessa.example/build-planner#share=abc',
    path: '/build-planner#share=abc',
    selectedCount: 7,
    previewNodes: [
      { cell: 0, grade: 'none', selected: false },
      { cell: 14, grade: 'rare', selected: true },
      { cell: 224, grade: 'unique', selected: true },
      { cell: 225, grade: 'rare' },
      { cell: 3.5, grade: 'rare' },
      { cell: 20, grade: 'epic' },
      { cell: 16, grade: 'common' },
      { cell: 16, grade: 'rare', selected: true },
    ],
    ...extra,
  };
}

// Opens the viewer with a host stand-in; `record` undefined opens it without one.
async function openViewer({ record, host = true, invoke } = {}) {
  const events = [];
  const page = await hud.openPage({
    path: 'simulator-window.html',
    runtime: host
      ? {
          label: 'simulator-viewer',
          invoke: async (command, args) => {
            if (command === 'simulator_window_event') events.push(args);
            return invoke?.(command, args) ?? null;
          },
        }
      : undefined,
    beforeLoad: (p) => (record === undefined ? undefined : p.addInitScript(freeze(record))),
  });
  page.events = events;
  return page;
}

const texts = (page) =>
  page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      kind: text('simulator-kind'),
      title: text('board-title'),
      owner: text('board-owner'),
      count: text('selected-count'),
      doc: document.title,
      boardHidden: document.getElementById('board-grid').hidden,
      cardHidden: document.getElementById('generic-preview').hidden,
      legendHidden: document.querySelector('.simulator-legend').hidden,
      footer: document.getElementById('simulator-footer-text').textContent,
    };
  });

const nodes = (page) =>
  page.$$eval('#board-grid .board-cell', (cells) =>
    cells.flatMap((cell, index) => {
      const node = cell.querySelector('.board-node');
      return node
        ? [{ index, className: node.className, label: node.getAttribute('aria-label'), title: node.title }]
        : [];
    }),
  );

test('a Kelthar record draws its valid nodes in their cells and shows the sent count', async () => {
  const page = await openViewer({ record: kelthar() });
  await until(() => page.events.length === 1);
  assert.deepEqual(page.events, [{ event: 'preview-rendered', details: '' }]);
  assert.deepEqual(await texts(page), {
    kind: 'KELTHAR BOARD PLANNER',
    title: 'Main Board',
    owner: 'Aria · Mage',
    count: '7 selected',
    doc: 'Main · Mage · Aria',
    boardHidden: false,
    cardHidden: true,
    legendHidden: false,
    footer: 'Editing remains on the website. This window displays the board sent to this character.',
  });
  assert.equal(await page.$$eval('#board-grid .board-cell', (cells) => cells.length), 225);
  assert.deepEqual(await nodes(page), [
    { index: 0, className: 'board-node grade-none', label: 'none node at cell 1', title: 'none node at cell 1' },
    {
      index: 14,
      className: 'board-node grade-rare is-selected',
      label: 'rare node at cell 15, selected',
      title: 'rare node at cell 15, selected',
    },
    {
      index: 16,
      className: 'board-node grade-rare is-selected',
      label: 'rare node at cell 17, selected',
      title: 'rare node at cell 17, selected',
    },
    {
      index: 224,
      className: 'board-node grade-unique is-selected',
      label: 'unique node at cell 225, selected',
      title: 'unique node at cell 225, selected',
    },
  ]);
  // Corners: top-left, top-right, bottom-right.
  const boxes = await page.$$eval('#board-grid .board-node', (list) => list.map((n) => n.getBoundingClientRect()));
  assert.ok(boxes[0].x < boxes[1].x && Math.abs(boxes[0].y - boxes[1].y) < 1);
  assert.ok(Math.abs(boxes[1].x - boxes[3].x) < 1 && boxes[3].y > boxes[1].y);
  assert.deepEqual(page.errors, []);
});

test('missing names take their defaults and record texts stay plain text', async () => {
  const record = kelthar({
    boardName: undefined,
    className: '',
    profileName: undefined,
    selectedCount: 'many',
    title: '</script><img src=x onerror="window.__pwned=1">"quoted"',
  });
  const page = await openViewer({ record });
  await until(() => page.events.length === 1);
  const shown = await texts(page);
  assert.equal(shown.title, `${record.title} Board`);
  assert.equal(shown.owner, 'Character · mage');
  assert.equal(shown.count, '0 selected');
  assert.equal(shown.doc, `${record.title} · mage · Character`);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$$eval('img', (list) => list.length), 0);
});

test('generic records show the card; a later Kelthar record without nodes only swaps the texts', async () => {
  const page = await openViewer({
    record: { type: 'gear-planner', title: 'Gear', path: '/simulators/gear/1', stateLabel: '' },
    invoke: () => null,
  });
  await until(() => page.events.length === 1);
  assert.equal(page.events[0].event, 'generic-preview-rendered');
  assert.deepEqual(await texts(page), {
    kind: 'GEAR PLANNER',
    title: 'Gear',
    owner: 'Character / Unassigned',
    count: 'VIEW ONLY',
    doc: 'Kelthar Board',
    boardHidden: true,
    cardHidden: false,
    legendHidden: true,
    footer: 'The simulator stays editable on the website. This lightweight window keeps its saved state link.',
  });
  assert.deepEqual(
    await page.evaluate(() =>
      ['generic-code', 'generic-title', 'generic-state'].map((id) => document.getElementById(id).textContent),
    ),
    ['GEA', 'Gear', 'Current tool state'],
  );

  await page.click('#open-simulator-site');
  await until(() => commandArgs(page, 'open_site_path').length > 0);
  assert.deepEqual(commandArgs(page, 'open_site_path')[0], { path: '/simulators/gear/1' });

  await page.evaluate(update(kelthar({ previewNodes: [{ cell: 300, grade: 'rare' }] })));
  await until(() => page.events.length === 2);
  assert.equal(page.events[1].event, 'preview-unavailable');
  const after = await texts(page);
  assert.equal(after.title, 'Preview unavailable');
  assert.equal(after.owner, 'Return to Hollet and try again');
  assert.equal(after.count, '0 selected');
  // What the generic render set stays.
  assert.equal(after.kind, 'GEAR PLANNER');
  assert.equal(after.cardHidden, false);
  assert.equal(after.legendHidden, true);
  assert.equal(
    after.footer,
    'The simulator stays editable on the website. This lightweight window keeps its saved state link.',
  );
});

test('OPEN ON WEBSITE calls the host only for simulator paths and board shares', async () => {
  const cases = [
    ['/simulators/a', true],
    ['/build-planner#share=aZ0_-', true],
    ['/build-planner', false],
    ['/build-planner#share=a+b', false],
    ['/build-planner#share=', false],
    ['https://evil.example/simulators/a', false],
    [undefined, false],
  ];
  const page = await openViewer({ record: { type: 'tool' } });
  for (const [path, opens] of cases) {
    await page.evaluate(update({ type: 'tool', path }));
    const before = page.runtimeCalls.length;
    await page.click('#open-simulator-site');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    const calls = page.runtimeCalls.slice(before).filter((c) => c.command === 'open_site_path');
    assert.deepEqual(
      calls.map((c) => c.args.path),
      opens ? [path] : [],
      String(path),
    );
  }
});

test('without a record the page shows the unavailable state; without a host nothing is called', async () => {
  const page = await openViewer({ host: false });
  const shown = await texts(page);
  assert.equal(shown.title, 'Preview unavailable');
  assert.equal(shown.kind, 'SIMULATOR');
  assert.equal(await page.evaluate(() => typeof window.__HOLLET_SET_SIMULATOR__), 'function');
  await page.evaluate(update(kelthar()));
  assert.equal((await texts(page)).title, 'Main Board');
  assert.deepEqual(page.errors, []);
});

test('Escape and the close button report close-clicked, then close through the host or the browser', async () => {
  let refuse = false;
  const page = await openViewer({
    record: kelthar(),
    invoke: (command) => {
      if (command === 'close_simulator_window' && refuse) throw new Error('gone');
      return null;
    },
  });
  await until(() => page.events.length === 1);
  await page.keyboard.press('Escape');
  await until(() => commandArgs(page, 'close_simulator_window').length > 0);
  const order = page.runtimeCalls.map((c) => c.args?.event ?? c.command).filter(Boolean);
  assert.deepEqual(order.slice(-2), ['close-clicked', 'close_simulator_window']);
  assert.equal(page.isClosed(), false);

  // A refused close falls back to the browser's own close.
  refuse = true;
  await page.evaluate(() => {
    window.close = () => {
      window.__closedByBrowser = true;
    };
  });
  await page.click('#close-window');
  await page.waitForFunction(() => window.__closedByBrowser === true);
});

test('uncaught errors and unhandled rejections are reported on one line', async () => {
  const page = await openViewer({ record: kelthar() });
  await until(() => page.events.length === 1);
  await page.evaluate(() => {
    setTimeout(() => {
      throw new Error('first line\r\nsecond line');
    });
    Promise.reject('plain reason');
  });
  await until(() => page.events.length === 3);
  const reported = page.events.slice(1).sort((a, b) => a.event.localeCompare(b.event));
  assert.equal(reported[0].event, 'script-error');
  assert.match(reported[0].details, /first line second line$/);
  assert.deepEqual(reported[1], { event: 'unhandled-rejection', details: 'plain reason' });
});

test('the header and its title block are drag regions; the close button is not', async () => {
  const page = await openViewer({ record: kelthar() });
  const marked = await page.$$eval('[data-zorvel-drag-region]', (list) => list.map((e) => e.className));
  assert.deepEqual(marked, ['simulator-header', 'simulator-heading']);
});
