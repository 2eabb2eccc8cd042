// The composer and the website's mission catalogue in Chromium, against the
// fixture website: searching and picking, custom missions, the local character,
// and the catalogue's offline copy in chunks (written whole or not at all).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHudHarness } from '../support/browser.js';
import { sendJson, startFixtureSite } from '../support/fixture-site.js';
import {
  CACHE_KEY,
  cacheEntries,
  openHud,
  profile,
  routeWebsite,
  savedState,
  storedState,
  withApp,
} from './hud-page.js';

let hud;
let site;
before(async () => {
  // A free port: the page reaches the fixture website through routing, not by address.
  [hud, site] = await Promise.all([startHudHarness(), startFixtureSite({ port: 0 })]);
  site.setRoute('/data/hollet-catalog-huge.json', (req, res) =>
    sendJson(res, {
      entries: Array.from({ length: 7_000 }, (_, i) => ({
        id: `huge-${i}`,
        name: `Huge entry ${i}`,
        detail: 'x'.repeat(120),
        type: 'mission',
      })),
    }),
  );
});
after(async () => {
  await hud?.close();
  await site?.close();
});

async function openWithCatalog({ catalog, status, storage, beforeLoad } = {}) {
  const warnings = [];
  const page = await openHud(hud, {
    storage,
    beforeLoad: async (p) => {
      p.on('console', (message) => {
        if (message.type() === 'warning') warnings.push(message.text());
      });
      await routeWebsite(p, site, { catalog, status });
      await beforeLoad?.(p);
    },
  });
  await withApp(page, (app) => app.loadMissionCatalog());
  page.warnings = warnings;
  await page.click('.tab[data-view="missions"]');
  await page.click('#mission-add-toggle');
  return page;
}

const results = (page) =>
  page.$$eval('#mission-catalog-results .mission-catalog-result', (buttons) =>
    buttons.map((b) => [
      b.dataset.catalogIndex,
      b.querySelector('strong').textContent,
      b.querySelector('small').textContent,
      b.querySelector('b').textContent,
    ]),
  );

const resultText = (page) => page.textContent('#mission-catalog-results');

async function search(page, text) {
  await page.fill('#mission-catalog-query', text);
}

function catalogKeys(entries) {
  return entries
    .map((entry) => entry.key)
    .filter((key) => key.startsWith('catalog:missions:'))
    .sort();
}

test('the composer searches the catalogue, and a picked entry becomes a mission of a new local character', async () => {
  const page = await openWithCatalog();
  assert.equal(await page.getAttribute('#mission-add-toggle', 'class'), 'mission-add-button is-active');
  assert.equal(await page.getAttribute('#mission-add-toggle', 'aria-expanded'), 'true');
  assert.equal(await page.textContent('#add-mission-submit'), 'CREATE LOCAL CHARACTER & ADD');
  await page.waitForFunction(() => document.activeElement?.id === 'mission-catalog-query');

  await search(page, ' e ');
  assert.equal(await resultText(page), 'Search the connected wiki catalog or enter a custom name below.');
  await search(page, 'EMBER');
  const ember = await results(page);
  assert.equal(ember.length, 12, 'thirteen matches show twelve');
  assert.deepEqual(ember[0], ['0', 'Ember Trial 01', 'DUNGEON · Ember caverns', 'USE']);
  await search(page, 'moss fen');
  assert.equal(await resultText(page), 'No wiki match. Continue below to create a custom objective.');
  await search(page, 'hollow');
  assert.deepEqual(await results(page), [['0', 'The Hollow King', 'DUNGEON · Wiki record', 'USE']]);

  await search(page, 'dawn');
  await page.click('#mission-catalog-results [data-catalog-index="0"]');
  assert.deepEqual(
    [await page.inputValue('#custom-mission-name'), await page.inputValue('#custom-mission-type')],
    ['Dawn Patrol', 'mission'],
  );
  await page.selectOption('#custom-mission-reset', 'weekly');
  await page.fill('#custom-mission-target', '3');
  await page.click('#add-mission-submit');

  assert.equal(await page.isHidden('#mission-composer'), true);
  assert.equal(await page.inputValue('#custom-mission-target'), '1');
  assert.equal(await page.textContent('#active-profile-name'), 'Local Character');
  const saved = await savedState(page);
  assert.equal(saved.profiles.length, 1);
  assert.deepEqual(
    [saved.profiles[0].name, saved.profiles[0].className, saved.profiles[0].level, saved.profiles[0].role],
    ['Local Character', 'Unassigned', 1, 'main'],
  );
  assert.match(saved.profiles[0].id, /^profile-local-\d+$/);
  const [made] = saved.profileTasks[saved.activeProfileId];
  assert.deepEqual(made, {
    id: 'wiki-dawn-patrol',
    name: 'Dawn Patrol',
    description: 'Sweep the harbour before sunrise',
    scope: 'ACCOUNT',
    time: '15 MIN',
    current: 0,
    total: 3,
    priority: 'high',
    reset: 'weekly',
    objectiveType: 'mission',
    sourceId: 'dawn-patrol',
    sourceRef: { schemaVersion: 1, kind: 'quest', id: 'dawn-patrol', region: 'global', patchVersion: 'unknown' },
    sourceHref: '/quests/dawn-patrol',
    sourceName: 'Norvessa',
    order: 0,
  });
  assert.deepEqual(saved.taskUndoStack, [], 'adding from the composer makes no checkpoint');
  assert.deepEqual(page.errors, []);
});

test('typing after a pick forgets it, so the mission is added as a custom one', async () => {
  const page = await openWithCatalog({
    storage: storedState({ profiles: [profile('ari', { role: 'main' })], profileTasks: { ari: [] } }),
  });
  assert.equal(await page.textContent('#add-mission-submit'), 'ADD TO CURRENT CHARACTER');
  await search(page, 'wyrm');
  await page.click('#mission-catalog-results [data-catalog-index="0"]');
  await search(page, 'wyrm ');
  await page.click('#add-mission-submit');
  // A picked entry keeps its own reference, re-tagged as the page normalises it.
  await page.click('#mission-add-toggle');
  await search(page, 'wyrm');
  await page.click('#mission-catalog-results [data-catalog-index="0"]');
  await page.click('#add-mission-submit');

  const [custom, picked] = (await savedState(page)).profileTasks.ari;
  assert.deepEqual(
    [custom.name, custom.objectiveType, custom.sourceName, custom.sourceId, 'sourceRef' in custom],
    ['Ash Wyrm', 'monster', '', '', false],
  );
  assert.deepEqual(
    [picked.sourceName, picked.sourceId, picked.description, picked.order],
    ['Norvessa', 'ash-wyrm', 'World boss', 1],
  );
  assert.deepEqual(picked.sourceRef, {
    schemaVersion: 1,
    kind: 'monster',
    id: 'ash-wyrm-boss',
    region: 'kr',
    patchVersion: 'unknown',
  });
  assert.equal(await page.$$eval('#mission-list .mission-log-card', (rows) => rows.length), 2);
  assert.equal(
    await page.textContent('#mission-list .mission-log-card:nth-child(2) .mission-log-copy span'),
    'HUNT / DAILY / KR / PATCH UNKNOWN',
  );
});

test('catalogue entries that are not objects are skipped and never break the composer', async () => {
  const page = await openWithCatalog({ catalog: '/data/hollet-catalog-malformed.json' });
  await search(page, 'valid');
  assert.deepEqual(await results(page), [
    ['0', 'Valid One', 'DUNGEON · kept', 'USE'],
    ['1', 'Valid Typed', 'MISSION · Wiki record', 'USE'],
  ]);
  await search(page, 'without a name');
  assert.deepEqual(await results(page), [['0', '', 'MISSION · entry without a name', 'USE']]);
  await search(page, 'listed');
  assert.equal(await resultText(page), 'No wiki match. Continue below to create a custom objective.');
  await search(page, 'valid typed');
  await page.click('#mission-catalog-results [data-catalog-index="0"]');
  assert.equal(await page.inputValue('#custom-mission-type'), 'mission');
  await page.click('#add-mission-submit');
  const saved = await savedState(page);
  assert.equal(saved.profileTasks[saved.activeProfileId][0].name, 'Valid Typed');
  const cached = (await cacheEntries(page)).find((entry) => entry.key === 'catalog:missions:0');
  assert.equal(cached.value.entries.length, 4);
  assert.deepEqual(page.errors, []);
});

test('a catalogue of 701 entries is kept offline in three chunks and read back without the website', async () => {
  const online = await openWithCatalog({ catalog: '/data/hollet-catalog-large.json' });
  const entries = await cacheEntries(online);
  assert.deepEqual(catalogKeys(entries), [
    'catalog:missions:0',
    'catalog:missions:1',
    'catalog:missions:2',
    'catalog:missions:manifest',
  ]);
  const byKey = Object.fromEntries(entries.map((entry) => [entry.key, entry.value]));
  assert.deepEqual(
    [0, 1, 2].map((k) => byKey[`catalog:missions:${k}`].entries.length),
    [350, 350, 1],
  );
  assert.deepEqual(byKey['catalog:missions:manifest'], { chunks: 3 });
  assert.equal(entries[0].key, 'catalog:missions:manifest', 'the manifest is written last');

  const stored = await online.evaluate((key) => localStorage.getItem(key), CACHE_KEY);
  const offline = await openWithCatalog({ status: 503, storage: { [CACHE_KEY]: stored } });
  await search(offline, 'passage 700');
  assert.deepEqual(
    (await results(offline)).map((r) => r[1]),
    ['Rite of Passage 700'],
  );
  assert.ok(offline.warnings.some((text) => text.startsWith('The website mission catalog is unavailable.')));
});

test('the offline copy reads at most twenty chunks and is empty when one is missing', async () => {
  const now = Date.now();
  const chunk = (k, name) => ({
    key: `catalog:missions:${k}`,
    cachedAt: now,
    value: { entries: [{ name, type: 'mission' }] },
  });
  const cache = (manifest, chunks) => ({
    [CACHE_KEY]: JSON.stringify([{ key: 'catalog:missions:manifest', cachedAt: now, value: manifest }, ...chunks]),
  });

  const twentyOne = Array.from({ length: 21 }, (_, k) => chunk(k, k === 20 ? 'Offline beyond' : `Offline part ${k}`));
  let page = await openWithCatalog({ status: 500, storage: cache({ chunks: 25 }, twentyOne) });
  await search(page, 'offline');
  assert.equal((await results(page)).length, 12);
  await search(page, 'beyond');
  assert.equal(await resultText(page), 'No wiki match. Continue below to create a custom objective.');
  await search(page, 'part 19');
  assert.equal((await results(page)).length, 1);

  page = await openWithCatalog({
    status: 500,
    storage: cache({ chunks: 3 }, [chunk(0, 'Offline zero'), chunk(2, 'Offline two')]),
  });
  await search(page, 'offline');
  assert.equal(await resultText(page), 'No wiki match. Continue below to create a custom objective.');

  page = await openWithCatalog({ status: 500, storage: cache({ chunks: 'two' }, [chunk(0, 'Offline zero')]) });
  await search(page, 'offline');
  assert.equal(await resultText(page), 'No wiki match. Continue below to create a custom objective.');
});

test('a catalogue that does not fit the offline cache whole leaves no partial copy behind', async () => {
  // 7,000 entries make twenty chunks whose total is past the cache's size, so
  // later chunks push earlier ones out although every single write succeeds.
  const page = await openWithCatalog({ catalog: '/data/hollet-catalog-huge.json' });
  assert.deepEqual(catalogKeys(await cacheEntries(page)), []);
  assert.equal(await withApp(page, (app) => app.cachedMissionCatalog().length), 0);
  await search(page, 'huge entry 6999');
  assert.deepEqual(
    (await results(page)).map((r) => r[1]),
    ['Huge entry 6999'],
    'the catalogue still works in memory',
  );
});

test('a storage that refuses a chunk leaves no partial copy behind', async () => {
  const page = await openWithCatalog({
    catalog: '/data/hollet-catalog-large.json',
    storage: { [CACHE_KEY]: JSON.stringify([{ key: 'search:all:kept', cachedAt: 1, value: { results: [] } }]) },
    beforeLoad: (p) =>
      p.addInitScript((cacheKey) => {
        const setItem = Storage.prototype.setItem;
        Storage.prototype.setItem = function refuseSecondChunk(key, value) {
          if (key === cacheKey && String(value).includes('"catalog:missions:1"')) {
            throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
          }
          return setItem.call(this, key, value);
        };
      }, CACHE_KEY),
  });
  const entries = await cacheEntries(page);
  assert.deepEqual(catalogKeys(entries), []);
  assert.deepEqual(
    entries.map((entry) => entry.key),
    ['search:all:kept'],
    'other cached replies stay',
  );
  await search(page, 'passage 700');
  assert.equal((await results(page)).length, 1);
});
