// The Search view in Chromium against the fixture website on the development origin
// (127.0.0.1:3000); the website's own origin is refused unless a test routes it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, until } from '../support/browser.js';
import { searchRoute, sendJson, startFixtureSite, websiteApiRoutes } from '../support/fixture-site.js';
import { WEBSITE_ORIGIN } from '../../ui/site-connection.js';
import { cacheEntries, profile, savedState, storedState } from './hud-page.js';
import { logObjectUrls } from './object-url-log.js';
import { useWebsiteHarness } from './website-harness.js';

const harness = useWebsiteHarness();
const searchRequests = () => harness.site.requests.filter((r) => r.path === '/api/hollet/search');

async function openSearch(options = {}) {
  const page = await harness.open(options);
  await page.click('.tab[data-view="search"]');
  return page;
}

const status = (page) => page.textContent('#search-service-status .search-status-label');
const rowTitles = (page) =>
  page.$$eval('#search-results .quick-search-result strong', (els) => els.map((e) => e.textContent));

async function searchFor(page, text) {
  await page.fill('#search-input', text);
  await page.press('#search-input', 'Enter');
}

test('typing asks once after the pause and shows the results with their lines', async () => {
  const page = await openSearch({ beforeLoad: (p) => p.clock.install() });
  // The installed clock runs on by itself: hold it so a slow machine cannot stretch the
  // gaps between keystrokes past the pause.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  assert.equal(await status(page), 'SITE ENGINE');
  await page.type('#search-input', 'iron');
  assert.equal(await status(page), 'SITE ENGINE');
  await page.clock.runFor(400);
  await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'SITE RESULT');
  assert.equal(searchRequests().length, 1, 'one request for the whole word');
  assert.deepEqual(searchRequests()[0].query, { q: 'iron', kind: 'all' });
  assert.deepEqual(await rowTitles(page), ['Iron Ore', 'Ironhide Boar', 'Iron Sword']);
  const sword = await page.$$eval('#search-results .quick-search-result', (rows) => [
    rows[2].querySelector('.quick-search-text small').textContent,
    rows[2].querySelector('.quick-search-text span').textContent,
    rows[2].querySelector('.quick-search-level').textContent,
    rows[0].querySelector('.quick-search-icon b').textContent,
    rows[1].querySelector('.quick-search-icon b').textContent,
  ]);
  assert.deepEqual(sword, ['item · Norvessa', 'Attack 140 at +8', '+8', 'I', 'M']);
  // The icon is fetched once and shown from an object URL.
  await page.waitForSelector('#search-results img.is-loaded');
  assert.match(await page.getAttribute('#search-results img', 'src'), /^blob:/);
  assert.equal(page.errors.length, 0);
});

test('the level token does not count toward the two characters but is sent along', async () => {
  const page = await openSearch();
  await searchFor(page, '+8 a');
  assert.equal(
    await page.textContent('#search-results'),
    'Enter at least two characters. Equipment can include a level such as +8.',
  );
  assert.equal(await status(page), 'SITE ENGINE');
  await searchFor(page, '   ');
  assert.equal(await status(page), 'LINKED RECORDS');
  assert.equal(searchRequests().length, 0);
  await searchFor(page, 'iron +8');
  await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'SITE RESULT');
  assert.equal(searchRequests()[0].query.q, 'iron +8');
  assert.deepEqual((await savedState(page)).searchHistory, ['iron +8'], 'a submitted search is recorded');
});

test('an open record shows its details and actions; a note saves it; the saved list deletes it', async () => {
  const page = await openSearch();
  await searchFor(page, 'iron');
  await page.waitForSelector('.quick-search-result');
  await page.click('.quick-search-result:nth-child(1) .quick-search-select');
  const open = await page.$eval('.quick-search-expanded', (el) => ({
    label: el.getAttribute('aria-label'),
    facts: [...el.querySelectorAll('.quick-search-fact')].map((f) => f.textContent),
    group: el.querySelector('.quick-search-group')?.textContent,
    actions: [...el.querySelectorAll('[data-search-action]')].map((b) => b.dataset.searchAction),
  }));
  assert.deepEqual(open, {
    label: 'Iron Ore details',
    facts: ['SOURCENorvessa', 'LOCATIONGreen Vale', 'Tier2'],
    group: 'Used inIron BladeSmithingx4',
    actions: ['open', 'target'],
  });
  assert.deepEqual((await savedState(page)).searchHistory, ['iron'], 'opening a row records the query');

  await page.fill('[data-search-note]', 'farm at dusk');
  const saved = (await savedState(page)).searchFavorites;
  assert.deepEqual(
    saved.map((f) => [f.path, f.note, f.title]),
    [['/items/iron-ore', 'farm at dusk', 'Iron Ore']],
  );

  await page.click('.quick-search-result:nth-child(3) .quick-search-select');
  assert.equal(await page.$$eval('.quick-search-expanded', (els) => els.length), 1, 'one record is open at a time');

  await searchFor(page, '');
  assert.equal(await status(page), 'LINKED RECORDS');
  assert.deepEqual(await rowTitles(page), ['Iron Ore']);
  await page.click('.quick-search-result .quick-search-remove');
  assert.deepEqual((await savedState(page)).searchFavorites, []);
  assert.equal(await page.textContent('#search-results'), '');
});

test('offline, the cached reply of the same query shows with its age until a saved record is deleted', async () => {
  const favorite = { path: '/items/x', title: 'Saved X', kind: 'item', source: 'Norvessa' };
  const page = await openSearch({ storage: storedState({ searchFavorites: [favorite] }) });
  await searchFor(page, 'Iron');
  await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'SITE RESULT');
  assert.ok((await cacheEntries(page)).some((entry) => entry.key === 'search:all:iron'));

  harness.site.setRoute('/api/hollet/search', (req, res) => sendJson(res, { error: 'down' }, 500));
  await searchFor(page, 'IRON ');
  await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'STALE CACHE');
  assert.equal(
    await page.textContent('#search-results .stale-cache-notice'),
    'Offline cache from just now. Verify changes when the website reconnects.',
  );
  assert.equal((await rowTitles(page)).length, 3);
  assert.equal(await page.getAttribute('#search-service-status', 'data-connection'), 'disconnected');

  await searchFor(page, '');
  await page.click('.quick-search-remove');
  assert.equal((await cacheEntries(page)).filter((entry) => entry.key.startsWith('search:')).length, 0);
  await searchFor(page, 'iron');
  await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'SITE OFFLINE');
  assert.equal(
    await page.textContent('#search-results'),
    'The website search service could not be reached and no saved result exists.',
  );
});

test('a search whose last endpoint times out ends as offline, not as superseded', async () => {
  let hung = 0;
  const page = await openSearch({
    beforeLoad: async (p) => {
      await p.clock.install();
      // The website's endpoint never answers; the development endpoint fails at once. Only
      // searches are counted: the page may ask the website for other things meanwhile.
      await p.route(`${WEBSITE_ORIGIN}/**`, (route) => {
        if (new URL(route.request().url()).pathname === '/api/hollet/search') hung += 1;
      });
    },
  });
  harness.site.setRoute('/api/hollet/search', (req, res) => sendJson(res, { error: 'down' }, 500));
  await searchFor(page, 'iron');
  await until(() => hung === 1);
  assert.equal(await status(page), 'SEARCHING');
  await page.clock.runFor(5_000);
  await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'SITE OFFLINE');
  assert.equal(
    await page.textContent('#search-results'),
    'The website search service could not be reached and no saved result exists.',
  );
  assert.equal(await page.isEnabled('#search-submit'), true);
});

test('a reply that arrives after the field changed is not shown', async () => {
  let releaseOld;
  harness.site.setRoute('/api/hollet/search', (req, res, url) => {
    if (url.searchParams.get('q') === 'iron') {
      releaseOld = () => searchRoute(req, res, url);
      return undefined;
    }
    return searchRoute(req, res, url);
  });
  const page = await openSearch();
  await searchFor(page, 'iron');
  await until(() => releaseOld);
  await searchFor(page, 'boar');
  await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'SITE RESULT');
  await releaseOld();
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  assert.deepEqual(await rowTitles(page), ['Ironhide Boar']);
});

test('replies that are malformed or lack results fall back to the other endpoint', async () => {
  const production = await startFixtureSite({ port: 0, routes: websiteApiRoutes });
  try {
    const page = await openSearch({
      beforeLoad: (p) =>
        p.route(`${WEBSITE_ORIGIN}/**`, async (route) => {
          const url = new URL(route.request().url());
          const response = await route.fetch({ url: `${production.origin}${url.pathname}?q=boar&kind=all` });
          return route.fulfill({ response });
        }),
    });
    for (const query of ['malformed iron', 'empty iron']) {
      await searchFor(page, query);
      await page.waitForFunction(() => document.querySelector('.search-status-label').textContent === 'SITE RESULT');
      assert.deepEqual(await rowTitles(page), ['Ironhide Boar'], query);
    }
  } finally {
    await production.close();
  }
});

test('record actions: MAP makes a route and switches views; + TARGET needs a character', async () => {
  const page = await openSearch();
  await searchFor(page, 'silverleaf');
  await page.waitForSelector('.quick-search-result');
  await page.click('.quick-search-select');
  await page.click('[data-search-action="map"]');
  await page.waitForFunction(() => document.querySelector('.view[data-view="map"]').classList.contains('is-visible'));
  await page.click('.tab[data-view="search"]');
  assert.equal(await page.textContent('.search-action-feedback'), '3 VERIFIED LOCATIONS ADDED');
  const mapQuery = harness.site.requests.find((r) => r.path === '/api/hollet/map');
  assert.equal(mapQuery.query.q, 'Silverleaf Errand');
  const route = JSON.parse(await page.evaluate(() => localStorage.getItem('velmora-hollet:map-state:v1'))).routes[0];
  assert.deepEqual(
    [route.sourcePath, route.source, route.title],
    ['/quests/silverleaf', 'Search', 'Silverleaf Errand'],
  );

  await searchFor(page, 'iron ore');
  await page.waitForSelector('.quick-search-result');
  await page.click('.quick-search-select');
  await page.click('[data-search-action="target"]');
  assert.equal(await page.textContent('.search-action-feedback'), 'ADD A CHARACTER FROM THE DASHBOARD FIRST');
});

test('DETAILS opens the site path natively, or in a new window without the native side', async () => {
  const page = await openSearch({
    storage: storedState({ profiles: [profile('p1')] }),
    runtime: {
      invoke: (command) => {
        if (command === 'open_site_path') throw new Error('refused');
        return null;
      },
    },
  });
  await page.evaluate(() => {
    window.open = (...args) => {
      window.__opened = args;
      return null;
    };
  });
  await searchFor(page, 'iron ore');
  await page.waitForSelector('.quick-search-result');
  await page.click('.quick-search-select');
  await page.click('[data-search-action="open"]');
  await page.waitForFunction(() => window.__opened);
  assert.deepEqual(commandArgs(page, 'open_site_path'), [{ path: '/items/iron-ore' }]);
  assert.deepEqual(await page.evaluate(() => window.__opened), [
    `${WEBSITE_ORIGIN}/items/iron-ore`,
    '_blank',
    'noopener',
  ]);
});

test('a website record is saved once per path, keeps its note and is refused when unsafe', async () => {
  const page = await openSearch({
    storage: storedState({ searchFavorites: [{ path: '/items/a', title: 'A', note: 'keep me' }] }),
  });
  const outcome = await page.evaluate(async () => {
    const app = await import(document.querySelector('script[type="module"]').src);
    return [
      app.addSearchFavorite({ path: '/items/a', title: '  New A ', note: 'other', kind: 'ITEM', details: [1] }),
      app.addSearchFavorite({ path: '//evil.example/a', title: 'x' }),
      app.addSearchFavorite({ path: '/items/b', title: '   ' }),
      app.addSearchFavorite({
        path: '/items/c',
        title: 'C',
        entityRef: { kind: 'item', id: 'c', region: 'kr', patchVersion: '1' },
      }),
      app.addSearchFavorite('text'),
    ];
  });
  assert.deepEqual(outcome, [true, false, false, false, false]);
});

// Records "icons A-B" carry icons A..B, each at its own address; "twice N" carries icon N on two rows.
function iconSearchRoute(req, res, url) {
  const q = url.searchParams.get('q') ?? '';
  const icon = (n, row = n) => ({
    kind: 'item',
    source: 'Norvessa',
    title: `Icon ${row}`,
    path: `/items/icon-${row}`,
    image: `http://${req.headers.host}/icons/ore.png?n=${n}`,
  });
  const range = /^icons (\d+)-(\d+)$/.exec(q);
  if (range) {
    const results = [];
    for (let n = Number(range[1]); n <= Number(range[2]); n += 1) results.push(icon(n));
    return sendJson(res, { results });
  }
  const twice = /^twice (\d+)$/.exec(q);
  if (twice) return sendJson(res, { results: [icon(Number(twice[1])), icon(Number(twice[1]), 'again')] });
  return searchRoute(req, res, url);
}

test('icons stay as at most 24 object URLs, oldest out first, and a replaced URL is revoked', async () => {
  harness.site.setRoute('/api/hollet/search', iconSearchRoute);
  const page = await openSearch({
    beforeLoad: logObjectUrls,
  });
  const icons = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => String(from + i));
  // Icon numbers of the URLs still held, and of every URL made, both in order of making.
  const iconUrls = () =>
    page.evaluate(() => {
      const icon = (address) => new URL(address).searchParams.get('n');
      return { held: window.__objectUrls.held().map(icon), made: window.__objectUrls.made().map(icon) };
    });
  // Shows a search's rows and waits until the held icons are exactly `held` (in any order).
  const show = async (query, titles, held) => {
    await searchFor(page, query);
    await page.waitForFunction(
      ([titles, held]) => {
        const shown = [...document.querySelectorAll('#search-results .quick-search-result strong')].map(
          (e) => e.textContent,
        );
        const icon = (address) => new URL(address).searchParams.get('n');
        return (
          shown.join() === titles.join() &&
          window.__objectUrls.held().map(icon).sort().join() === [...held].sort().join()
        );
      },
      [titles, held],
    );
    return iconUrls();
  };

  let state = await show(
    'icons 1-24',
    icons(1, 24).map((n) => `Icon ${n}`),
    icons(1, 24),
  );
  // The order icons were first stored in; a race between two renders may make an icon
  // twice, but it keeps its first place.
  const order = [...new Set(state.made)];
  // The 25th icon pushes out the one stored first.
  const [oldest, second] = order;
  state = await show(
    'icons 25-25',
    ['Icon 25'],
    [...icons(1, 25)].filter((n) => n !== oldest),
  );
  const madeBefore = state.made.length;
  // Showing a held icon again makes no new URL and does not move it up the line ...
  state = await show(
    `icons ${second}-${second}`,
    [`Icon ${second}`],
    [...icons(1, 25)].filter((n) => n !== oldest),
  );
  await page.waitForSelector('#search-results img.is-loaded');
  assert.equal(state.made.length, madeBefore);
  // ... so fetching the evicted one again pushes that icon out next.
  state = await show(
    `icons ${oldest}-${oldest}`,
    [`Icon ${oldest}`],
    [...icons(1, 25)].filter((n) => n !== second),
  );
  assert.equal(state.made.length, madeBefore + 1);
  assert.equal(
    await page.getAttribute('#search-results img', 'src'),
    await page.evaluate(() => window.__objectUrls.last()),
    'the new URL is shown',
  );

  // Two rows with one new icon fetch it twice: the second URL replaces the first, which is revoked.
  // The held set is right as soon as the first fetch lands, so wait for the second as well.
  const heldWith40 = [...icons(1, 25), '40'].filter((n) => n !== second && n !== order[2]);
  await show('twice 40', ['Icon 40', 'Icon again'], heldWith40);
  await page.waitForFunction(
    () => window.__objectUrls.made().filter((a) => new URL(a).searchParams.get('n') === '40').length === 2,
  );
  state = await iconUrls();
  assert.deepEqual(state.held.sort(), heldWith40.sort());
  assert.equal(page.errors.length, 0);
});
