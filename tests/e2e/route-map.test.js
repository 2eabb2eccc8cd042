// The Map view in Chromium against the fixture website on the development origin:
// the search box, the stage with its tiles and markers, point and route controls,
// links to tasks, and failures of the map service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, until } from '../support/browser.js';
import { mapIndex, sendJson } from '../support/fixture-site.js';
import { WEBSITE_ORIGIN } from '../../ui/site-connection.js';
import { STORAGE_KEY } from '../../ui/map.js';
import { profile, storedState, task } from './hud-page.js';
import { logObjectUrls } from './object-url-log.js';
import { useWebsiteHarness } from './website-harness.js';

const harness = useWebsiteHarness();

async function openMap({ storage = {}, mapState, ...options } = {}) {
  const page = await harness.open({
    ...options,
    storage: mapState ? { ...storage, [STORAGE_KEY]: JSON.stringify(mapState) } : storage,
  });
  await page.click('.tab[data-view="map"]');
  return page;
}

const statusOf = (page) =>
  page.$eval('#map-service-status', (el) => [el.dataset.mode, el.querySelector('b').textContent]);
const storedMap = async (page) => JSON.parse(await page.evaluate((key) => localStorage.getItem(key), STORAGE_KEY));
const waitStatus = (page, label) =>
  page.waitForFunction((text) => document.querySelector('#map-service-status b').textContent === text, label);

function vale(id, extra = {}) {
  return (
    mapIndex(harness.site.origin).find((location) => location.id === id) ?? {
      ...mapIndex(harness.site.origin)[0],
      id,
      ...extra,
    }
  );
}

test('the search box groups verified locations and a group becomes the focused route on the tile stage', async () => {
  const page = await openMap();
  assert.deepEqual(await statusOf(page), ['idle', 'NO ROUTE']);
  assert.equal(await page.isVisible('#map-empty'), true);
  await page.fill('#map-search-input', 'silverleaf');
  // The reply's own count includes a pin that fails the checks.
  await waitStatus(page, '4 MAP PINS');
  const groups = await page.$$eval('#map-search-results [data-map-result]', (buttons) =>
    buttons.map((b) => [
      b.querySelector('b').textContent,
      b.querySelector('small').textContent,
      b.querySelector('.map-result-count').textContent,
    ]),
  );
  assert.deepEqual(groups, [
    ['Silverleaf', 'Green Vale · North Ridge · Herb Patch', '2'],
    ['Silverleaf', 'Green Vale · South Fen · Herb Patch', '1'],
  ]);
  await page.click('[data-map-result="0"]');
  assert.equal(await page.isHidden('#map-search-results'), true);
  assert.equal(await page.inputValue('#map-search-input'), '');
  assert.equal(await page.isVisible('#map-content'), true);
  assert.deepEqual(await statusOf(page), ['ready', 'HIGH DETAIL']);
  const view = await page.evaluate(() => ({
    title: document.querySelector('#map-query-title').textContent,
    name: document.querySelector('#map-name').textContent,
    meta: document.querySelector('#map-location-meta').textContent,
    index: document.querySelector('#map-location-index').textContent,
    plane: ['--plane-size', '--focus-x', '--focus-y'].map((p) =>
      document.querySelector('#map-tile-plane').style.getPropertyValue(p),
    ),
    tiles: [...document.querySelectorAll('#map-tiles .map-tile')].map((t) => [
      t.style.left,
      t.style.top,
      t.style.width,
    ]),
    markers: [...document.querySelectorAll('#map-markers .map-marker')].map((m) => [
      m.dataset.mapLocation,
      m.classList.contains('is-active'),
      m.style.left,
    ]),
    routes: [...document.querySelectorAll('#map-route-list .map-route')].map((r) => r.textContent),
    count: document.querySelector('#map-route-count').textContent,
  }));
  assert.deepEqual(view, {
    title: 'Silverleaf · North Ridge',
    name: 'Green Vale',
    meta: 'Herb Patch · North Ridge · 120, 89',
    index: '1 / 2',
    plane: ['550%', '-20%', '-30%'],
    tiles: [
      ['0%', '0%', '25%'],
      ['25%', '0%', '25%'],
      ['0%', '25%', '25%'],
      ['25%', '25%', '25%'],
      ['0%', '50%', '25%'],
      ['25%', '50%', '25%'],
    ],
    markers: [
      ['silverleaf-1', true, '20%'],
      ['silverleaf-2', false, '45%'],
    ],
    routes: ['⌖Silverleaf · North RidgeFARMING / 2 locations×'],
    count: '1',
  });
  await page.waitForFunction(() => document.querySelectorAll('#map-tiles .map-tile.is-loaded').length === 6);
  assert.ok(harness.site.requests.some((r) => r.path === '/maps/vale/tiles/1-2.png'));
  const saved = await storedMap(page);
  assert.deepEqual(
    [saved.routes[0].sourcePath, saved.routes[0].source, saved.undo.label],
    ['map-search:silverleaf::vale::north ridge', 'Map search', 'Add map search route'],
  );
  assert.equal(page.errors.length, 0);
});

test('stage edges, stepping, hiding, restoring and undo through the view', async () => {
  const edge = { ...vale('iron-vein-1') };
  const page = await openMap({
    mapState: {
      routes: [
        { id: 'r1', title: 'Mixed', locations: [edge, vale('silverleaf-1'), vale('silverleaf-2'), vale('marsh-lily')] },
      ],
    },
  });
  const plane = () =>
    page.$eval('#map-tile-plane', (el) => [
      el.style.getPropertyValue('--focus-x'),
      el.style.getPropertyValue('--focus-y'),
    ]);
  const [fx, fy] = await plane();
  assert.equal(Number.parseFloat(fx).toFixed(4), '-9.0909');
  assert.equal(fy, '-50%');
  assert.equal(await page.$eval('.map-marker.is-active', (m) => m.style.left), '3%');
  assert.equal(await page.$$eval('#map-tiles .map-tile', (t) => t.length), 6);
  assert.equal(await page.$$eval('.map-marker', (m) => m.length), 3, 'the point on another map gets no marker');

  await page.click('[data-map-action="previous"]');
  assert.equal(await page.textContent('#map-location-name'), 'Marsh Lily', 'stepping back wraps to the last point');
  assert.equal(await page.$$eval('#map-tiles .map-overview-tile', (t) => t.length), 1);
  await page.click('[data-map-action="next"]');
  await page.click('[data-map-action="hide"]');
  assert.equal(await page.textContent('#map-location-index'), '1 / 3');
  assert.equal(await page.textContent('#map-location-name'), 'Silverleaf');
  const points = await page.$$eval('#map-point-list > article', (rows) => rows.map((r) => r.className));
  assert.deepEqual(points, ['is-hidden', 'is-active', '', '']);
  await page.click('[data-map-point="iron-vein-1"]');
  assert.equal(await page.textContent('#map-location-name'), 'Silverleaf', 'a hidden point cannot be focused');
  await page.click('[data-map-move="down"][data-map-point-id="iron-vein-1"]');
  assert.deepEqual(
    (await storedMap(page)).routes[0].locations.map((l) => l.id),
    ['silverleaf-1', 'iron-vein-1', 'silverleaf-2', 'marsh-lily'],
  );
  await page.click('[data-map-action="undo"]');
  assert.deepEqual((await storedMap(page)).routes[0].locations.map((l) => l.id)[0], 'iron-vein-1');
  assert.equal(await page.isDisabled('#map-undo'), true);
  await page.click('[data-map-action="reset"]');
  assert.equal(await page.textContent('#map-location-index'), '2 / 4');
  assert.equal(await page.isDisabled('[data-map-action="reset"]'), true);
});

test('one visible point disables stepping and hiding; the route list removes routes', async () => {
  const page = await openMap({
    mapState: {
      routes: [
        {
          id: 'solo',
          title: 'Solo',
          locations: [vale('silverleaf-1'), vale('silverleaf-2')],
          hiddenLocationIds: ['silverleaf-2'],
          link: { kind: 'task', profileId: 'p', ownerId: 't' },
        },
        { id: 'other', title: 'Other', routeType: 'boss', locations: [vale('iron-vein-1')] },
      ],
    },
  });
  for (const action of ['previous', 'next', 'hide'])
    assert.equal(await page.isDisabled(`[data-map-action="${action}"]`), true);
  assert.equal(await page.isVisible('.map-hide-point'), false);
  assert.equal(await page.isDisabled('[data-map-action="reset"]'), false);
  assert.deepEqual(await page.$$eval('.map-route small', (s) => s.map((e) => e.textContent)), [
    'CUSTOM / 2 locations / LINKED',
    'BOSS / 1 location',
  ]);
  await page.click('[data-map-route="other"]');
  assert.equal(await page.textContent('#map-query-title'), 'Other');
  assert.equal(await page.inputValue('#map-route-type'), 'boss');
  await page.click('[data-map-remove="other"]');
  assert.deepEqual(
    (await storedMap(page)).routes.map((r) => r.id),
    ['solo'],
  );
  assert.equal(await page.textContent('#map-query-title'), 'Solo');
  await page.click('[data-map-remove="solo"]');
  assert.equal(await page.isVisible('#map-empty'), true);
  assert.deepEqual(await statusOf(page), ['idle', 'NO ROUTE']);
});

test('route type and link controls show the linked record and its progress', async () => {
  // A mission name at its 90-character limit.
  const longName = 'Gather every moonlit silverleaf along the northern ridge before the weekly reset of Vellor'.slice(
    0,
    90,
  );
  const storage = storedState({
    profiles: [profile('p1')],
    profileTasks: { p1: [task('t1', { name: 'Daily herbs', current: 2, total: 2 }), task('t2', { name: longName })] },
  });
  const page = await openMap({
    storage,
    mapState: { routes: [{ id: 'r1', title: 'Herbs', locations: [vale('silverleaf-1')] }] },
  });
  assert.equal(await page.textContent('#map-route-link-status'), 'This route is independent.');
  assert.deepEqual(await page.$$eval('#map-route-link option', (o) => o.map((e) => [e.value, e.textContent])), [
    ['', 'Not linked'],
    ['task:p1:t1', 'Task / Daily herbs'],
    ['task:p1:t2', `Task / ${longName}`],
  ]);
  // The long choice is cut inside the select; the controls stay within the panel.
  const fit = await page.evaluate(() => {
    const controls = document.querySelector('.map-route-controls').getBoundingClientRect();
    const select = document.getElementById('map-route-link').getBoundingClientRect();
    const view = document.getElementById('map-view');
    return { inside: select.right <= controls.right + 0.5, scrolls: view.scrollWidth > view.clientWidth };
  });
  assert.deepEqual(fit, { inside: true, scrolls: false });
  assert.equal(await page.isDisabled('#map-undo'), true);
  await page.selectOption('#map-route-link', 'task:p1:t1');
  assert.equal(await page.isDisabled('#map-undo'), false, 'linking is an undo step');
  assert.equal(await page.textContent('#map-route-link-status'), 'Daily herbs: 2 / 2');
  assert.equal(await page.getAttribute('#map-route-link-status', 'class'), 'map-route-link-status is-complete');
  await page.selectOption('#map-route-type', 'gathering');
  const route = (await storedMap(page)).routes[0];
  assert.deepEqual([route.routeType, route.link.key], ['gathering', 'task:p1:t1']);
  assert.match(await page.textContent('.map-route small'), /^GATHERING \/ 1 location \/ LINKED$/);
});

test('map service failures, empty replies and the offline cache in the search box', async () => {
  const page = await openMap();
  await page.fill('#map-search-input', 'fail');
  await waitStatus(page, 'MAP OFFLINE');
  assert.equal(await page.textContent('#map-search-results'), 'Map service is not available.');
  await page.fill('#map-search-input', 'empty');
  await waitStatus(page, 'NO MAP RESULT');
  assert.equal(await page.textContent('#map-search-results'), 'No tracked map locations found.');
  await page.fill('#map-search-input', 'Marsh Lily');
  await waitStatus(page, '1 MAP PINS');
  harness.site.setRoute('/api/hollet/map', (req, res) => sendJson(res, {}, 503));
  await page.fill('#map-search-input', 'marsh lily ');
  await waitStatus(page, 'STALE MAP CACHE');
  assert.equal(
    await page.textContent('#map-search-results .stale-cache-notice'),
    'Offline cache. These map records may be outdated.',
  );
  await page.fill('#map-search-input', 'm');
  await waitStatus(page, 'NO ROUTE');
  assert.equal(await page.isHidden('#map-search-results'), true);
});

test('OPEN FULL MAP opens the focused location page for a search route; images need web addresses', async () => {
  const page = await openMap({
    runtime: { invoke: () => null },
    mapState: {
      routes: [
        {
          id: 'r1',
          title: 'Odd',
          sourcePath: 'map-search:odd',
          locations: [
            { ...vale('marsh-lily'), mapImage: 'data:image/png;base64,AAAA' },
            { ...vale('marsh-lily'), id: 'm2', mapImage: '', path: '' },
          ],
        },
      ],
    },
  });
  assert.equal(await page.getAttribute('.map-overview-tile', 'class'), 'map-overview-tile is-missing');
  await page.click('[data-map-action="open"]');
  await until(() => commandArgs(page, 'open_site_path').length > 0);
  assert.deepEqual(
    commandArgs(page, 'open_site_path').map((args) => args.path),
    ['/map/marsh-lily'],
  );
  await page.click('[data-map-action="next"]');
  assert.equal(await page.getAttribute('.map-overview-tile', 'class'), 'map-overview-tile is-missing');
  await page.click('[data-map-action="open"]');
  assert.equal(commandArgs(page, 'open_site_path').length, 1);
  assert.equal(harness.site.requests.filter((r) => r.path.startsWith('/maps/')).length, 0);
});

test('the settings window reads the map but never writes it', async () => {
  const mapState = { routes: [{ id: 'r1', title: 'R', locations: [vale('silverleaf-1')] }], activeRouteId: 'gone' };
  const page = await harness.hud.openPage({
    query: '?settings',
    storage: { [STORAGE_KEY]: JSON.stringify(mapState) },
    beforeLoad: (p) => p.route(`${WEBSITE_ORIGIN}/**`, (route) => route.abort()),
  });
  await page.waitForFunction(() => document.querySelector('#map-query-title').textContent === 'R');
  assert.deepEqual(await storedMap(page), mapState);
});

test('the search box asks only after a 320 ms pause in typing', async () => {
  const page = await openMap({ beforeLoad: (p) => p.clock.install() });
  const mapRequests = () => harness.site.requests.filter((r) => r.path === '/api/hollet/map');
  // The installed clock runs on by itself: hold it so only runFor moves it.
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  await page.fill('#map-search-input', 'iron');
  await page.clock.runFor(319);
  await page.fill('#map-search-input', 'silverleaf');
  await page.clock.runFor(319);
  assert.deepEqual(await statusOf(page), ['idle', 'NO ROUTE'], 'each key press starts the pause again');
  await page.clock.runFor(1);
  await waitStatus(page, '4 MAP PINS');
  assert.deepEqual(
    mapRequests().map((r) => r.query.q),
    ['silverleaf'],
  );
  assert.equal(page.errors.length, 0);
});

test('the stage keeps at most 72 images: the 73rd pushes out the one made first', async () => {
  // Each point has a tile set of its own: eight points in the middle of a 4 x 4 set show
  // 9 tiles each (72), a ninth point on a 1 x 1 set shows one more.
  const point = (k, tileSet) => ({
    ...vale('silverleaf-1'),
    id: `p${k}`,
    name: `Point ${k}`,
    markerName: `Point ${k}`,
    xPercent: 50,
    yPercent: 50,
    tileSet: { tileWidth: 256, tileHeight: 256, ...tileSet, path: `/maps/vale/tiles/{x}-{y}.png?set=${k}` },
  });
  const locations = Array.from({ length: 8 }, (_, k) => point(k + 1, { columns: 4, rows: 4 }));
  locations.push(point(9, { columns: 1, rows: 1 }));
  const page = await openMap({
    mapState: { routes: [{ id: 'r1', title: 'Tiles', locations }] },
    beforeLoad: logObjectUrls,
  });
  const settled = (name, count) =>
    page.waitForFunction(
      ([name, count]) =>
        document.querySelector('#map-location-name').textContent === name &&
        document.querySelectorAll('#map-tiles .map-tile').length === count &&
        [...document.querySelectorAll('#map-tiles .map-tile')].every((tile) => tile.classList.contains('is-loaded')),
      [name, count],
    );
  await settled('Point 1', 9);
  for (let k = 2; k <= 8; k += 1) {
    await page.click('[data-map-action="next"]');
    await settled(`Point ${k}`, 9);
  }
  const full = await page.evaluate(() => window.__objectUrls.held());
  assert.equal(full.length, 72);
  assert.equal(new Set(full).size, 72, 'one URL per image');

  await page.click('[data-map-action="next"]');
  await settled('Point 9', 1);
  const held = await page.evaluate(() => window.__objectUrls.held());
  assert.deepEqual(held, [...full.slice(1), held.at(-1)]);
  assert.match(held.at(-1), /\/maps\/vale\/tiles\/0-0\.png\?set=9$/);
  assert.equal(page.errors.length, 0);
});
