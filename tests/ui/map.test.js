// The route map's records, storage and operations under Node, without a view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createMapController,
  formatTilePath,
  groupLocations,
  humanizeMapLabel,
  normalizeMapLocation,
  parseMapState,
  STORAGE_KEY,
} from '../../ui/map.js';
import { createOfflineCache } from '../../ui/offline-cache.js';
import { memoryStorage } from '../support/memory-storage.js';

const DEV = 'http://dev.test';
const SITE = 'https://site.test';

function loc(id, extra = {}) {
  return {
    id,
    mapKey: 'vale',
    mapName: 'Green Vale',
    x: 10,
    y: 20,
    xPercent: 30,
    yPercent: 40,
    name: `Spot ${id}`,
    ...extra,
  };
}

function route(id, locations, extra = {}) {
  return { id, title: `Route ${id}`, locations, createdAt: 100, ...extra };
}

const json = (value, status = 200) => new Response(JSON.stringify(value), { status });

// A controller over memory storage whose map endpoint answers through `answer(url)`.
function controller({ stored, answer = () => json({ locations: [] }), ...options } = {}) {
  const storage = memoryStorage(
    stored === undefined ? {} : { [STORAGE_KEY]: typeof stored === 'string' ? stored : JSON.stringify(stored) },
  );
  const cache = createOfflineCache(memoryStorage(), { now: () => 777 });
  const requests = [];
  const changes = [];
  let clock = 1_000;
  const map = createMapController({
    storage,
    fetchImpl: async (url, init) => {
      requests.push({ url: new URL(url), init });
      return answer(new URL(url), init);
    },
    cacheRead: (key) => cache.get(key),
    cacheWrite: (key, value) => cache.put(key, value),
    cacheRemovePrefix: (prefix) => cache.removePrefix(prefix),
    onChange: () => changes.push('change'),
    now: () => (clock += 1),
    origins: { development: DEV, website: SITE },
    upgradeOnStart: false,
    ...options,
  });
  const saved = () => JSON.parse(storage.getItem(STORAGE_KEY));
  return { map, storage, cache, requests, changes, saved };
}

test('locations normalise their numbers, defaults and tile sets', () => {
  const full = normalizeMapLocation({
    ...loc('a'),
    x: '12.5',
    y: null,
    xPercent: 130,
    yPercent: -4,
    name: '',
    markerName: 'Marker',
    typeLabel: 'herb_patch',
    region: 'north-ridge',
    mapWidth: 0,
    mapHeight: -5,
    tileSet: { columns: 40, rows: 0, path: '/tiles/{x}-{y}.png', tileWidth: 'x' },
  });
  assert.equal(full.x, 12.5);
  assert.equal(full.y, 0);
  assert.equal(full.xPercent, 100);
  assert.equal(full.yPercent, 0);
  assert.equal(full.name, 'Marker');
  assert.equal(full.typeLabel, 'Herb Patch');
  assert.equal(full.regionLabel, 'North Ridge');
  assert.deepEqual(normalizeMapLocation(full), full, 'normalising again changes nothing');
  assert.equal(full.mapWidth, 8192);
  assert.equal(full.mapHeight, 1);
  assert.deepEqual(full.tileSet, {
    columns: 32,
    rows: 1,
    path: '/tiles/{x}-{y}.png',
    tileWidth: 1024,
    tileHeight: 1024,
  });
  assert.equal(normalizeMapLocation({ ...loc('a'), tileSet: { path: 'tiles/{x}.png' } }).tileSet, null);
  const bare = normalizeMapLocation({ id: 'b', mapKey: 'k', x: 1, y: 2, xPercent: 3, yPercent: 4 });
  assert.deepEqual(
    [bare.name, bare.markerName, bare.category, bare.typeLabel, bare.mapName],
    ['Map location', 'Map location', 'location', 'Location', 'k'],
  );
  for (const invalid of [
    { ...loc('a'), yPercent: undefined },
    { ...loc('a'), x: 'east' },
    { ...loc('') },
    { ...loc('a'), mapKey: '' },
    'a',
  ]) {
    assert.equal(normalizeMapLocation(invalid), null, JSON.stringify(invalid));
  }
});

test('labels, tile paths and search groups', () => {
  for (const key of ['northRidge', 'north_ridge', 'north-ridge', '  north__-ridge '])
    assert.equal(humanizeMapLabel(key), 'North Ridge');
  assert.equal(humanizeMapLabel('élan vital'), 'éLan Vital', 'only ASCII letters count as word letters');
  assert.equal(formatTilePath('/t/{x}/{y}/{xx}-{yy}.png', 3, 10), '/t/3/10/03-10.png');
  const locations = [
    loc('1', { markerName: 'Herb', regionLabel: 'North' }),
    loc('2', { markerName: 'Ore', regionLabel: 'North' }),
    loc('3', { markerName: 'ore', regionLabel: 'north' }),
    loc('4', { markerName: 'Herb', mapKey: 'other', mapName: 'Other' }),
  ].map(normalizeMapLocation);
  assert.deepEqual(
    groupLocations(locations).map((g) => [g.title, g.locations.length]),
    [
      ['Ore', 2],
      ['Herb', 1],
      ['Herb', 1],
    ],
  );
  const filtered = groupLocations(locations, 'Silverleaf');
  assert.deepEqual(
    filtered.map((g) => [g.key, g.typeLabel, g.locations.length]),
    [
      ['silverleaf::vale::north', 'Silverleaf', 3],
      ['silverleaf::other::other', 'Silverleaf', 1],
    ],
  );
});

test('the stored state loads with damaged parts dropped or repaired', () => {
  for (const text of ['{oops', 'null', '[]', '"text"']) assert.deepEqual(parseMapState(text).routes, []);
  const state = parseMapState(
    JSON.stringify({
      routes: [
        route('bad', [loc('x', { xPercent: undefined })]),
        route('r1', [loc('a'), loc('b'), loc('c'), loc('a', { name: 'repeat' })], {
          hiddenLocationIds: ['a', 'b', 'c', 'zz'],
        }),
        route('r2', [loc('d')], { routeType: 'BOSS', link: { kind: 'task', profileId: 'p', ownerId: 't' } }),
      ],
      activeRouteId: 'missing',
      activeLocationId: 7,
      undo: 'not an object',
    }),
  );
  assert.deepEqual(
    state.routes.map((r) => r.id),
    ['r1', 'r2'],
  );
  assert.deepEqual(
    state.routes[0].locations.map((l) => l.name),
    ['Spot a', 'Spot b', 'Spot c'],
  );
  assert.deepEqual(state.routes[0].hiddenLocationIds, ['a', 'b']);
  assert.equal(state.routes[1].routeType, 'boss');
  assert.equal(state.routes[1].link.key, 'task:p:t');
  assert.equal(state.activeRouteId, 'r1');
  assert.equal(state.activeLocationId, '7');
  assert.equal(state.undo, null);
});

test('addQuery asks the development origin, then the website, and makes or refreshes one route', async () => {
  const seen = [];
  const { map, requests, saved, changes } = controller({
    stored: {
      routes: [
        route('old', [loc('z')], {
          sourcePath: '/items/herb',
          routeType: 'gathering',
          link: { kind: 'task', profileId: 'p', ownerId: 't' },
          hiddenLocationIds: [],
        }),
      ],
    },
    answer: (url) => {
      seen.push(url.origin);
      return url.origin === DEV ? json({}, 500) : json({ locations: [loc('a'), { id: 'broken' }, loc('b')] });
    },
  });
  assert.deepEqual(await map.addQuery({ title: ' x ' }), { ok: false, reason: 'NO SEARCH NAME' });
  assert.equal(requests.length, 0);

  assert.deepEqual(await map.addQuery({ title: ' Silverleaf Herb ', sourcePath: '/items/herb' }), {
    ok: true,
    count: 2,
    stale: false,
  });
  assert.deepEqual(seen, [DEV, SITE]);
  assert.equal(requests[0].url.pathname, '/api/hollet/map');
  assert.equal(requests[0].url.searchParams.get('q'), 'Silverleaf Herb');
  assert.equal(requests[0].init.cache, 'no-store');
  const [first] = saved().routes;
  assert.deepEqual(
    [first.id, first.title, first.routeType, first.link.key, first.createdAt, first.source],
    ['old', 'Silverleaf Herb', 'gathering', 'task:p:t', 100, 'Search'],
  );
  assert.deepEqual(
    first.locations.map((l) => l.id),
    ['a', 'b'],
  );
  assert.equal(saved().activeLocationId, 'a');
  assert.equal(saved().undo, null, 'a query is not an undo step');
  assert.equal(changes.length, 1);

  // Without a source path the lower-cased title is the signature.
  await map.addQuery({ title: 'Iron Vein' });
  await map.addQuery({ title: 'IRON VEIN' });
  assert.deepEqual(
    saved().routes.map((r) => r.title),
    ['IRON VEIN', 'Silverleaf Herb'],
  );
});

test('addQuery falls back to the cached reply, and reports empty and failed replies', async () => {
  let mode = 'ok';
  const { map, cache } = controller({
    answer: () => {
      if (mode === 'down') throw new TypeError('Failed to fetch');
      return json(mode === 'empty' ? { locations: [{ id: 'no-map' }] } : { locations: [loc('a')] });
    },
  });
  assert.equal((await map.addQuery({ title: 'Iron Vein' })).ok, true);
  assert.equal(cache.get('map:iron vein').value.locations.length, 1);
  mode = 'down';
  assert.deepEqual(await map.addQuery({ title: 'IRON VEIN' }), { ok: true, count: 1, stale: true });
  assert.deepEqual(await map.addQuery({ title: 'Copper' }), { ok: false, reason: 'MAP SERVICE OFFLINE' });
  mode = 'empty';
  assert.deepEqual(await map.addQuery({ title: 'Copper' }), { ok: false, reason: 'NO VERIFIED LOCATION' });
});

test('each map origin gets its own time limit', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const aborted = [];
  const { map } = controller({
    answer: (url, init) =>
      new Promise((resolve, reject) => {
        init.signal.addEventListener('abort', () => {
          aborted.push(url.origin);
          reject(new DOMException('aborted', 'AbortError'));
        });
      }),
  });
  const outcome = map.addQuery({ title: 'Slow' });
  const flush = () => new Promise((resolve) => setImmediate(resolve));
  await flush();
  t.mock.timers.tick(6_999);
  assert.deepEqual(aborted, []);
  t.mock.timers.tick(1);
  await flush();
  t.mock.timers.tick(3_999);
  assert.deepEqual(aborted, [DEV]);
  t.mock.timers.tick(1);
  assert.deepEqual(await outcome, { ok: false, reason: 'MAP SERVICE OFFLINE' });
  assert.deepEqual(aborted, [DEV, SITE]);
});

test('addPin adds to the route of the same title, re-pins visibly, and refuses a full route', () => {
  const stored = {
    routes: [route('r1', [loc('a'), loc('b'), loc('c')], { title: 'Herbs', hiddenLocationIds: ['a'] })],
  };
  const { map, saved } = controller({ stored, acceptLocation: (l) => l.id !== 'foreign' });
  assert.equal(map.addPin({ location: loc('a'), title: 'Herbs' }), true);
  let [r] = saved().routes;
  assert.deepEqual(
    r.locations.map((l) => l.id),
    ['b', 'c', 'a'],
  );
  assert.deepEqual(r.hiddenLocationIds, []);
  assert.equal(saved().activeLocationId, 'a');
  assert.equal(saved().undo.label, 'Add map pin');

  assert.equal(map.addPin({ location: loc('n'), title: 'herbs' }), true);
  r = saved().routes[0];
  assert.deepEqual([r.title, r.source, r.routeType], ['herbs', 'Dashboard', 'custom']);
  assert.equal(map.addPin(loc('g', { category: 'gathering' })), true);
  assert.equal(saved().routes[0].routeType, 'gathering');
  assert.equal(saved().routes[0].title, 'Spot g');

  assert.equal(map.addPin({ location: loc('foreign'), title: 'Herbs' }), false);
  assert.equal(map.addPin({ location: { id: 'broken' } }), false);
  assert.equal(map.addPin('pin'), false);

  const full = controller({
    stored: {
      routes: [
        route(
          'big',
          Array.from({ length: 100 }, (_, i) => loc(`p${i}`)),
          { title: 'Big' },
        ),
      ],
    },
  });
  const before = full.storage.getItem(STORAGE_KEY);
  assert.equal(full.map.addPin({ location: loc('p100'), title: 'Big' }), false);
  assert.equal(full.storage.getItem(STORAGE_KEY), before);
  assert.equal(full.map.addPin({ location: loc('p5'), title: 'Big' }), true, 'a point already in a full route moves');
});

test('addRoute replaces by id or source path and carries hidden points that still exist', () => {
  const stored = {
    routes: [
      route('r1', [loc('a'), loc('b'), loc('c')], {
        sourcePath: '/routes/1',
        hiddenLocationIds: ['a', 'b'],
        link: { kind: 'task', profileId: 'p', ownerId: 't' },
      }),
    ],
  };
  const switched = [];
  const { map, saved } = controller({ stored, onSwitchView: () => switched.push('map') });
  assert.equal(
    map.addRoute({
      route: route('new-id', [loc('a'), loc('b')], { sourcePath: '/routes/1', hiddenLocationIds: ['x'], createdAt: 5 }),
    }),
    true,
  );
  const [r] = saved().routes;
  assert.deepEqual([r.id, r.createdAt, r.link.key], ['r1', 100, 'task:p:t']);
  assert.deepEqual(r.hiddenLocationIds, ['a'], 'one of the two remaining points stays visible');
  assert.equal(saved().activeLocationId, 'b');
  assert.deepEqual(switched, ['map']);
  assert.equal(map.addRoute(route('r9', [{ id: 'broken' }])), false);
  assert.equal(controller({ acceptLocation: () => false }).map.addRoute(route('r', [loc('a')])), false);
});

test('a 21st route pushes out the last; other changes keep the order', () => {
  const routes = Array.from({ length: 20 }, (_, i) => route(`r${i}`, [loc('a'), loc('b')]));
  const { map, saved } = controller({ stored: { routes, activeRouteId: 'r5' } });
  map.setRouteType('boss');
  map.togglePoint('a');
  assert.deepEqual(
    saved().routes.map((r) => r.id),
    routes.map((r) => r.id),
  );
  map.addRoute(route('r20', [loc('z')]));
  assert.deepEqual(
    saved().routes.map((r) => r.id),
    ['r20', ...routes.slice(0, 19).map((r) => r.id)],
  );
});

test('remove, clear and undo', () => {
  const { map, saved, cache, storage } = controller({
    stored: { routes: [route('r1', [loc('a')]), route('r2', [loc('b'), loc('c')])], activeRouteId: 'r2' },
  });
  cache.put('map:herb', { locations: [] });
  cache.put('search:all:x', { results: [] });
  assert.equal(map.removeRoute('missing'), false);
  assert.deepEqual(storage.writes, [], 'nothing was written');
  assert.equal(map.removeRoute('r2'), true);
  assert.deepEqual([saved().activeRouteId, saved().activeLocationId], ['r1', 'a']);
  assert.equal(cache.get('map:herb'), null);
  assert.notEqual(cache.get('search:all:x'), null);
  assert.equal(map.removeRoute('nope'), false);
  assert.equal(saved().undo.label, 'Remove route', 'a refused removal leaves the undo entry');
  assert.equal(map.clearRoutes(), true);
  assert.equal(map.clearRoutes(), false);
  assert.equal(map.undoLastChange(), true);
  assert.deepEqual([saved().routes.map((r) => r.id), saved().activeRouteId], [['r1'], 'r1']);
  assert.equal(map.undoLastChange(), false);
});

test('point operations: hide, step, toggle, reset, move, focus', () => {
  const { map, saved, changes } = controller({
    stored: { routes: [route('r', [loc('a'), loc('b'), loc('c')])], activeLocationId: 'c' },
  });
  map.stepLocation(1);
  assert.equal(saved().activeLocationId, 'a', 'stepping wraps');
  map.stepLocation(-1);
  assert.equal(saved().activeLocationId, 'c');
  assert.equal(changes.length, 0, 'focus changes are silent');
  map.hideActiveLocation();
  assert.deepEqual(saved().routes[0].hiddenLocationIds, ['c']);
  assert.equal(saved().activeLocationId, 'b', 'the focus falls back to the last visible');
  map.togglePoint('b');
  assert.deepEqual(saved().routes[0].hiddenLocationIds, ['c', 'b']);
  assert.equal(saved().activeLocationId, 'a');
  const before = JSON.stringify(saved());
  map.hideActiveLocation();
  map.togglePoint('a');
  assert.equal(JSON.stringify(saved()), before, 'the last visible point cannot be hidden');
  map.togglePoint('c');
  assert.equal(saved().undo.label, 'Restore map point');
  map.resetHiddenLocations();
  assert.deepEqual(saved().routes[0].hiddenLocationIds, []);
  map.movePoint('a', -1);
  map.movePoint('c', 1);
  assert.equal(saved().undo.label, 'Reset completed points', 'moves past either end change nothing');
  map.movePoint('a', 1);
  assert.deepEqual(
    saved().routes[0].locations.map((l) => l.id),
    ['b', 'a', 'c'],
  );
  map.setRouteLink('task:p:t');
  assert.equal(saved().undo.label, 'Unlink route progress');
  assert.ok(changes.length >= 6);
});

test('the upgrade refreshes routes without tile sets and keeps what the player changed meanwhile', async () => {
  const tiles = { columns: 2, rows: 2, path: '/t/{x}-{y}.png' };
  let release;
  const gate = new Promise((resolve) => {
    release = resolve;
  });
  const stored = {
    routes: [
      route('r1', [loc('a'), loc('b')], { routeType: 'boss', link: { kind: 'task', profileId: 'p', ownerId: 't' } }),
      route('r2', [loc('c', { tileSet: tiles })]),
      route('r3', [loc('d')], { title: 'Down' }),
      route('r4', [loc('e')], { title: 'Never asked' }),
    ],
  };
  const { map, saved, changes, requests } = controller({
    stored,
    answer: async (url) => {
      const q = url.searchParams.get('q');
      if (q === 'Route r1') {
        await gate;
        return json({
          locations: [loc('a', { tileSet: tiles }), loc('b', { tileSet: tiles }), loc('f', { tileSet: tiles })],
        });
      }
      throw new TypeError('offline');
    },
  });
  const upgrade = map.upgradeSavedRoutes();
  map.togglePoint('a');
  release();
  await upgrade;
  const r1 = saved().routes.find((r) => r.id === 'r1');
  assert.deepEqual(
    r1.locations.map((l) => l.id),
    ['a', 'b', 'f'],
  );
  assert.ok(r1.locations.every((l) => l.tileSet));
  assert.deepEqual([r1.routeType, r1.link.key, r1.createdAt, r1.title], ['boss', 'task:p:t', 100, 'Route r1']);
  assert.deepEqual(r1.hiddenLocationIds, ['a'], 'the point hidden while waiting stays hidden');
  assert.deepEqual(
    requests.map((r) => r.url.searchParams.get('q')),
    ['Route r1', 'Down', 'Down'],
    'r2 has tiles; the failure at r3 ends the upgrade before r4',
  );
  assert.equal(changes.length, 1, 'only the toggle notified');
});

test('an upgrade reply for a route removed meanwhile changes nothing', async () => {
  let release;
  const gate = new Promise((resolve) => {
    release = resolve;
  });
  const { map, saved } = controller({
    stored: { routes: [route('r1', [loc('a')]), route('r2', [loc('b')])] },
    answer: async () => {
      await gate;
      return json({ locations: [loc('new')] });
    },
  });
  const upgrade = map.upgradeSavedRoutes();
  map.removeRoute('r1');
  release();
  await upgrade;
  assert.deepEqual(
    saved().routes.map((r) => [r.id, r.locations[0].id]),
    [['r2', 'new']],
  );
});

test('a read-only controller never writes the key; snapshot leaves the undo out', () => {
  const stored = {
    routes: [route('r1', [loc('a'), loc('b')])],
    activeRouteId: 'gone',
    undo: { label: 'x', routes: [] },
  };
  const { map, storage } = controller({ stored, readOnly: true });
  map.hideActiveLocation();
  map.stepLocation(1);
  assert.deepEqual(storage.writes, []);
  const snap = map.snapshot();
  assert.deepEqual(Object.keys(snap), ['routes', 'activeRouteId', 'activeLocationId']);
  assert.equal(snap.routes[0].hiddenLocationIds.length, 1);
  snap.routes[0].title = 'changed';
  assert.equal(map.snapshot().routes[0].title, 'Route r1');
});
