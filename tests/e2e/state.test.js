// The stored state in the page: loading, migrating and saving it, keeping
// unreadable data untouched, and never letting a refused write pass silently.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, readStorage, startHudHarness, until } from '../support/browser.js';
import { noticeText, savedState as storedState } from './hud-page.js';

const V6 = 'velmora-hollet:hud-state:v6';
const V5 = 'velmora-hollet:hud-state:v5';
const MEMBERS = [
  'schemaVersion',
  'identity',
  'profiles',
  'activeProfileId',
  'profileTasks',
  'profileTargets',
  'profileSimulators',
  'profileInventory',
  'taskTemplates',
  'taskHistory',
  'taskUndoStack',
  'taskFilters',
  'preferences',
  'pendingTargetUpdates',
  'serverSettings',
  'searchHistory',
  'searchFavorites',
  'side',
  'pinned',
];

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

const profile = (i) => ({
  id: `hero-${i}`,
  name: `Hero ${i}`,
  className: 'Mage',
  level: 10,
  role: i === 1 ? 'main' : 'alt',
});

// Leaves the page so its "pagehide" save runs, then reads the storage from the seed page.
async function leave(page) {
  await page.goto(`${hud.origin}/__seed`);
  return readStorage(page);
}

// Makes local storage refuse writes of the HUD key while window.__refuseWrites is true.
const refusingStorage = (page) =>
  page.addInitScript((key) => {
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = function setItem(name, value) {
      if (window.__refuseWrites && name === key)
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return original.call(this, name, value);
    };
  }, V6);

describe('loading and saving', () => {
  test('a stored state loads into memory and is written back whole, in member order', async () => {
    const stored = {
      schemaVersion: 6,
      profiles: Array.from({ length: 11 }, (_, i) => profile(i + 1)).map((p, i) =>
        i === 2 ? { ...p, level: '5000' } : p,
      ),
      activeProfileId: 'nobody',
      profileTasks: { 'hero-11': [{ id: 'kept' }] },
      profileTargets: { 'hero-11': [{ id: 'tgt' }] },
      profileSimulators: {},
      profileInventory: { 'hero-1': Array.from({ length: 205 }, (_, i) => ({ id: `inv-${i}` })) },
      taskTemplates: [],
      taskHistory: [],
      taskUndoStack: Array.from({ length: 25 }, (_, i) => ({ id: `undo-${i}` })),
      taskFilters: { profileId: 'hero-4', extra: 1 },
      preferences: { nextUpgradeSuggestions: true, theme: 'kept' },
      pendingTargetUpdates: [],
      serverSettings: { preset: 'korea', custom: 'kept' },
      searchHistory: ['a', 7, 'b'],
      searchFavorites: [{ path: '/x', title: 'X' }, { title: 'no path' }, 'junk', { path: '' }],
      side: 'left',
      pinned: false,
      unknownTopLevel: true,
    };
    const page = await hud.openPage({ storage: { [V6]: JSON.stringify(stored) } });
    assert.equal(await page.getAttribute('.hollet-shell', 'data-side'), 'left');
    assert.equal(
      await page.evaluate(() => document.getElementById('pin-toggle').classList.contains('is-active')),
      false,
    );

    await page.click('#startup-dismiss');
    await page.click('#dock-toggle');
    const saved = await storedState(page);
    assert.deepEqual(Object.keys(saved), MEMBERS);
    assert.equal(saved.side, 'right');
    assert.equal(saved.pinned, false);
    assert.deepEqual(saved.identity, { schemaVersion: 1, region: 'kr', patchVersion: 'unknown' });
    assert.deepEqual(
      saved.profiles.map((p) => p.id),
      Array.from({ length: 10 }, (_, i) => `hero-${i + 1}`),
    );
    assert.equal(saved.profiles[2].level, 999);
    assert.deepEqual(saved.profiles[0].entityRef, {
      schemaVersion: 1,
      kind: 'character',
      id: 'hero-1',
      region: 'kr',
      patchVersion: 'unknown',
    });
    assert.equal(saved.activeProfileId, 'hero-1');
    assert.deepEqual(saved.profileTasks['hero-11'], [{ id: 'kept' }], "the dropped character's lists survive");
    assert.deepEqual(saved.profileTargets['hero-11'], [{ id: 'tgt' }]);
    assert.equal(saved.profileInventory['hero-1'].length, 200);
    assert.deepEqual(saved.profileInventory['hero-2'], []);
    assert.equal(saved.taskUndoStack.length, 20);
    assert.deepEqual(saved.taskFilters, { profileId: 'hero-4', type: 'all', status: 'all', source: '', extra: 1 });
    assert.deepEqual(saved.preferences, { nextUpgradeSuggestions: true, resetReminderKeys: [], theme: 'kept' });
    assert.equal(saved.serverSettings.custom, 'kept');
    assert.equal(saved.serverSettings.keepInTray, true);
    assert.deepEqual(saved.searchHistory, ['a', 'b']);
    assert.deepEqual(saved.searchFavorites, [{ path: '/x', title: 'X' }]);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key).includes('\n'), V6), false, 'compact JSON');
  });

  test('a schema-5 state is migrated at start and its own key is left in place', async () => {
    const v5 = JSON.stringify({
      profiles: [profile(1)],
      serverSettings: { preset: 'taiwan' },
      profileTasks: { 'hero-1': [] },
    });
    const page = await hud.openPage({ storage: { [V5]: v5 } });
    const storage = await readStorage(page);
    assert.equal(storage[V5], v5);
    const saved = JSON.parse(storage[V6]);
    assert.equal(saved.schemaVersion, 6);
    assert.deepEqual(saved.profiles[0].entityRef.region, 'tw');
    assert.deepEqual(page.errors, []);
  });

  test('the page saves again when it is hidden', async () => {
    const page = await hud.openPage();
    await page.evaluate(() => {
      document.querySelector('.hollet-shell').dataset.side = 'left';
    });
    const storage = await leave(page);
    assert.equal(JSON.parse(storage[V6]).side, 'left');
  });
});

describe('unreadable stored data', () => {
  const cases = [
    [
      'a newer schema',
      '{"schemaVersion":7,"profiles":[{"id":"x"}]}',
      'Newer data detected',
      'Update Zorvel Hollet before opening this local data.',
    ],
    [
      'damaged JSON',
      '{"profiles":[',
      'Local data could not be read',
      'Your existing data was left unchanged. Restore a backup or restart the Tavrin.',
    ],
    ['a list', '[]', 'Local data could not be read'],
  ];
  for (const [name, text, title, message] of cases) {
    test(`${name}: empty interface, the state notice, and the stored entry never touched`, async () => {
      const page = await hud.openPage({
        storage: { [V6]: text, [V5]: '{"profiles":[]}' },
        runtime: { invoke: () => null },
      });
      assert.equal(await page.isVisible('#app-notice'), true);
      assert.equal(await page.textContent('#app-notice-title'), title);
      if (message) assert.equal(await page.textContent('#app-notice-message'), message);
      await page.waitForFunction(() => document.getElementById('pin-toggle').classList.contains('is-active'));
      await page.click('#startup-dismiss');
      await page.click('#dock-toggle');
      await page.click('#pin-toggle');
      await page.click('#close-app');
      await until(() => commandArgs(page, 'close_hollet').length > 0);
      const storage = await leave(page);
      assert.equal(storage[V6], text);
      assert.equal(storage[V5], '{"profiles":[]}');
    });
  }
});

describe('a data folder the host cannot write', () => {
  test('the page starts on nothing, says so, and neither saves, publishes nor takes commands', async () => {
    const text = JSON.stringify({ schemaVersion: 6, profiles: [profile(1)], activeProfileId: 'hero-1' });
    const page = await hud.openPage({
      storage: { [V6]: text },
      runtime: { invoke: (command) => (command === 'bridge_info' ? { token: '123456', active: true } : []) },
      beforeLoad: (p) =>
        p.addInitScript(() =>
          Object.defineProperty(window, '__ZORVEL_STORAGE_ERROR__', {
            value: 'The local data folder cannot be written: Read-only file system',
          }),
        ),
    });
    await page.waitForSelector('#app-notice:not([hidden])');
    assert.equal(await page.textContent('#app-notice-title'), 'Local data could not be read');
    assert.equal(
      await page.textContent('#app-notice-message'),
      'Your existing data was left unchanged. Restore a backup or restart the Tavrin.',
    );
    await page.evaluate(() => window.__hollet_test_emit('bridge-command-ready'));
    await page.click('#startup-dismiss');
    await page.click('#dock-toggle');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const commands = page.runtimeCalls.map((c) => c.command);
    assert.ok(!commands.includes('bridge_set_snapshot'), "no empty state is published as the player's");
    assert.ok(!commands.includes('bridge_drain_commands'), 'website commands stay queued');
    assert.equal((await leave(page))[V6], text);
  });
});

describe('a refused write', () => {
  test('shows the general notice for the action and keeps the window open', async () => {
    const page = await hud.openPage({ runtime: { invoke: () => null }, beforeLoad: refusingStorage });
    await page.click('#startup-dismiss');
    assert.equal(await page.isVisible('#app-notice'), false);
    const before = await page.evaluate((key) => localStorage.getItem(key), V6);

    await page.evaluate(() => {
      window.__refuseWrites = true;
    });
    await page.click('#dock-toggle');
    assert.equal(await page.isVisible('#app-notice'), true);
    assert.deepEqual(await noticeText(page), {
      title: 'Something went wrong',
      message: 'Try the action again. If it continues, restart the Tavrin.',
    });

    await page.click('#close-app-notice');
    await page.click('#close-app');
    assert.equal(await page.isVisible('#app-notice'), true, 'closing is refused with a notice');
    assert.deepEqual(commandArgs(page, 'close_hollet'), [], 'the window is not closed over unsaved changes');
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), V6), before);

    await page.evaluate(() => {
      window.__refuseWrites = false;
    });
    await page.click('#close-app');
    await until(() => commandArgs(page, 'close_hollet').length > 0);
    assert.equal(commandArgs(page, 'close_hollet').length, 1, 'only the saved close went through');
    assert.equal((await storedState(page)).side, 'left');
  });

  test('a refusal at start-up, while pinning is applied, is shown too', async () => {
    const page = await hud.openPage({
      beforeLoad: (p) =>
        Promise.all([
          refusingStorage(p),
          p.addInitScript(() => {
            window.__refuseWrites = true;
          }),
        ]),
    });
    await page.waitForSelector('#app-notice:not([hidden])');
    assert.equal(await page.textContent('#app-notice-title'), 'Something went wrong');
    assert.deepEqual(page.errors, []);
  });
});

describe('the settings window', () => {
  test('with nothing stored, its save writes only the version, the identity and the server settings', async () => {
    const page = await hud.openPage({ query: '?settings' });
    const storage = await leave(page);
    const saved = JSON.parse(storage[V6]);
    assert.deepEqual(Object.keys(saved), ['schemaVersion', 'identity', 'serverSettings']);
    assert.deepEqual(saved.identity, { schemaVersion: 1, region: 'global', patchVersion: 'unknown' });
    assert.equal(saved.serverSettings.preset, 'global');

    const main = await hud.openPage({ storage: { [V6]: storage[V6] } });
    assert.equal(await main.isVisible('#app-notice'), false, 'the main window repairs it and starts empty');
    assert.deepEqual((await storedState(main)).profiles, []);
  });

  test('its save keeps every other stored member in its place', async () => {
    const stored = {
      schemaVersion: 6,
      profiles: [profile(1)],
      serverSettings: { preset: 'custom', name: 'Mine' },
      side: 'left',
      pinned: false,
    };
    const complete = {
      ...stored,
      profileSimulators: {},
      profileInventory: {},
      taskFilters: {},
      preferences: {},
      taskTemplates: [],
      taskHistory: [],
      taskUndoStack: [],
      pendingTargetUpdates: [],
    };
    const page = await hud.openPage({ query: '?settings', storage: { [V6]: JSON.stringify(complete) } });
    // The main window changes its state meanwhile; the settings window must not undo that.
    await page.evaluate((key) => {
      const state = JSON.parse(localStorage.getItem(key));
      state.profiles.push({ id: 'newer' });
      localStorage.setItem(key, JSON.stringify(state));
    }, V6);
    const saved = JSON.parse((await leave(page))[V6]);
    assert.deepEqual(Object.keys(saved), [...Object.keys(complete), 'identity']);
    assert.deepEqual(
      saved.profiles.map((p) => p.id),
      ['hero-1', 'newer'],
    );
    assert.equal(saved.serverSettings.name, 'Mine');
    assert.deepEqual(saved.identity, { schemaVersion: 1, region: 'unknown', patchVersion: 'unknown' });
  });
});
