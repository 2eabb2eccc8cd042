// Stand-in for the Norvessa website at the page's local development origin
// (http://127.0.0.1:3000). It serves tests/fixtures/site/ as static files (the
// mission catalogue lives at data/hollet-catalog.json there) and answers dynamic
// paths through route handlers. Every reply carries an allow-any-origin CORS header,
// because the page under test runs on another loopback port.
//
//   const site = await startFixtureSite({
//     routes: { '/api/hollet/search': (req, res, url) => sendJson(res, { ... }) },
//   });
//   after(() => site.close());
//   site.requests   // [{ method, path, query }] in arrival order
//   site.setRoute('/api/hollet/map', handler)   // add or replace a handler later
//
// `websiteApiRoutes` answers the quick search ("/api/hollet/search") and the map search
// ("/api/hollet/map") from small built-in indexes; tiles and icons are files under
// maps/ and icons/. A query word picks a failure: "fail" answers HTTP 500, "malformed"
// a body that is not JSON, "empty" a reply without its list, "slow" waits SLOW_REPLY_MS
// (past the page's 5 s search time-out) before answering normally.
//
// Start and stop it once per test file: test files run one at a time, so port 3000
// is free again for the next file.
import { createServer } from 'node:http';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sendFile } from './static-server.js';

export const FIXTURE_SITE_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'site');
export const FIXTURE_SITE_PORT = 3000;

const CORS_HEADERS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, OPTIONS',
  'access-control-allow-headers': 'content-type',
};

export const SLOW_REPLY_MS = 6_000;

export function sendJson(res, value, status = 200) {
  res.writeHead(status, { 'content-type': 'application/json; charset=utf-8', 'cache-control': 'no-store' });
  res.end(JSON.stringify(value));
}

export async function startFixtureSite({ routes = {}, port = FIXTURE_SITE_PORT, root = FIXTURE_SITE_ROOT } = {}) {
  const handlers = new Map(Object.entries(routes));
  const requests = [];
  const server = createServer(async (req, res) => {
    for (const [name, value] of Object.entries(CORS_HEADERS)) res.setHeader(name, value);
    const url = new URL(req.url, 'http://127.0.0.1');
    requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams) });
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    const handler = handlers.get(url.pathname);
    if (handler) return handler(req, res, url);
    return sendFile(root, url.pathname, res);
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', done);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    setRoute(path, handler) {
      handlers.set(path, handler);
    },
    close: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

const hostOrigin = (req) => `http://${req.headers.host}`;

export function searchIndex(origin) {
  return [
    {
      kind: 'item',
      source: 'Norvessa',
      title: 'Iron Ore',
      subtitle: 'Common smithing ore',
      id: 'iron-ore',
      image: `${origin}/icons/ore.png`,
      path: '/items/iron-ore',
      targetable: true,
      location: 'Green Vale',
      details: {
        facts: [
          { label: 'Tier', value: '2' },
          { label: '', value: 'dropped' },
        ],
        groups: [
          {
            label: 'Used in',
            entries: [{ name: 'Iron Blade', detail: 'Smithing', quantity: 4, path: '/items/iron-blade' }],
          },
        ],
      },
    },
    {
      kind: 'monster',
      source: 'Norvessa',
      title: 'Ironhide Boar',
      subtitle: 'Roams the vale',
      id: 'ironhide-boar',
      path: '/monsters/ironhide-boar',
      mapPath: '/map?focus=boar',
      targetable: true,
    },
    {
      kind: 'item',
      source: 'Norvessa',
      title: 'Iron Sword',
      subtitle: 'A plain blade',
      id: 'iron-sword',
      path: '/items/iron-sword',
      enhancement: { level: 8, resultStats: [{ label: 'Attack', result: 140, base: 100, bonus: 40, percent: false }] },
    },
    {
      kind: 'quest',
      source: 'Norvessa',
      title: 'Silverleaf Errand',
      subtitle: 'Gather silverleaf',
      path: '/quests/silverleaf',
      mapPath: '/map?q=silverleaf',
    },
  ];
}

export function mapIndex(origin) {
  const tileSet = { columns: 4, rows: 4, path: '/maps/vale/tiles/{x}-{y}.png', tileWidth: 256, tileHeight: 256 };
  const base = {
    mapKey: 'vale',
    mapName: 'Green Vale',
    mapImage: `${origin}/maps/vale/overview.png`,
    tileSet,
    category: 'gathering',
  };
  return [
    {
      ...base,
      id: 'silverleaf-1',
      name: 'Silverleaf',
      markerName: 'Silverleaf',
      typeLabel: 'herb_patch',
      region: 'north_ridge',
      x: 120.4,
      y: 88.5,
      xPercent: 20,
      yPercent: 30,
      path: '/map/silverleaf-1',
    },
    {
      ...base,
      id: 'silverleaf-2',
      name: 'Silverleaf',
      markerName: 'Silverleaf',
      typeLabel: 'herb_patch',
      region: 'north_ridge',
      x: 300,
      y: 410,
      xPercent: 45,
      yPercent: 55,
      path: '/map/silverleaf-2',
    },
    {
      ...base,
      id: 'silverleaf-3',
      name: 'Silverleaf',
      markerName: 'Silverleaf',
      typeLabel: 'herb_patch',
      region: 'south_fen',
      x: 500,
      y: 700,
      xPercent: 70,
      yPercent: 80,
      path: '/map/silverleaf-3',
    },
    {
      ...base,
      id: 'iron-vein-1',
      name: 'Iron Vein',
      markerName: 'Iron Vein',
      category: 'mining',
      typeLabel: 'ore',
      region: 'north_ridge',
      x: 40,
      y: 60,
      xPercent: 3,
      yPercent: 50,
      path: '/map/iron-vein-1',
    },
    {
      id: 'marsh-lily',
      name: 'Marsh Lily',
      markerName: 'Marsh Lily',
      mapKey: 'fen',
      mapName: 'Grey Fen',
      mapImage: `${origin}/maps/vale/overview.png`,
      x: 5,
      y: 6,
      xPercent: 50,
      yPercent: 50,
      path: '/map/marsh-lily',
    },
    { id: 'broken-pin', name: 'Silverleaf', mapKey: 'vale' },
  ];
}

function failureMode(query, res) {
  if (/fail/i.test(query)) return (res.writeHead(500, { 'content-type': 'text/plain' }).end('website error'), true);
  if (/malformed/i.test(query))
    return (res.writeHead(200, { 'content-type': 'application/json' }).end('{"results": ['), true);
  return false;
}

async function slowWhenAsked(query) {
  if (/slow/i.test(query)) await new Promise((resolve) => setTimeout(resolve, SLOW_REPLY_MS).unref());
}

export async function searchRoute(req, res, url) {
  const query = url.searchParams.get('q') ?? '';
  await slowWhenAsked(query);
  if (failureMode(query, res)) return;
  if (/empty/i.test(query)) return sendJson(res, { items: [] });
  const words = query
    .toLowerCase()
    .replace(/(^|\s)\+\d{1,2}(?=\s|$)/, ' ')
    .replace(/slow/g, '')
    .trim();
  const results = searchIndex(hostOrigin(req)).filter((record) => record.title.toLowerCase().includes(words));
  return sendJson(res, { results, query, kind: url.searchParams.get('kind') });
}

export async function mapRoute(req, res, url) {
  const query = url.searchParams.get('q') ?? '';
  await slowWhenAsked(query);
  if (failureMode(query, res)) return;
  if (/empty/i.test(query)) return sendJson(res, { matches: [] });
  const words = query.toLowerCase().replace(/slow/g, '').trim();
  const locations = mapIndex(hostOrigin(req)).filter((location) => {
    const name = String(location.name ?? '').toLowerCase();
    return words.length >= 2 && (name.includes(words) || words.includes(name));
  });
  return sendJson(res, { locations, totalMatches: locations.length });
}

export const websiteApiRoutes = Object.freeze({ '/api/hollet/search': searchRoute, '/api/hollet/map': mapRoute });
