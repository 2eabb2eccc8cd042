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
    close: () => new Promise((done) => {
      server.closeAllConnections();
      server.close(() => done());
    }),
  };
}
