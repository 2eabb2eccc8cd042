// A tiny static file server for the page and the fixture website. It serves one
// folder, ignores query strings the way the program's own asset protocol does and
// types files by extension.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
};

export function contentTypeFor(path) {
  return CONTENT_TYPES[extname(path).toLowerCase()] ?? 'application/octet-stream';
}

// Resolves a request path inside root, or null when it would leave it.
export function resolveInside(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath.split('?')[0]);
  } catch {
    return null;
  }
  const relative = normalize(decoded === '/' ? '/index.html' : decoded);
  const full = join(root, relative);
  return full === root || full.startsWith(root.endsWith(sep) ? root : root + sep) ? full : null;
}

// Answers with the file at urlPath inside root: 403 outside it, 404 when missing.
export async function sendFile(root, urlPath, res) {
  const file = resolveInside(root, urlPath);
  if (!file) return res.writeHead(403).end();
  try {
    const body = await readFile(file);
    return res.writeHead(200, { 'content-type': contentTypeFor(file), 'cache-control': 'no-store' }).end(body);
  } catch {
    return res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
  }
}

// Starts serving root on host:port (port 0 picks a free one). `routes` maps exact
// paths to handlers (req, res, url) for dynamic replies; `headers` are added to every
// reply (for example CORS headers). Resolves to { server, origin, close }.
export function startStaticServer({ root, host = '127.0.0.1', port = 0, routes = {}, headers = {} }) {
  const server = createServer(async (req, res) => {
    for (const [name, value] of Object.entries(headers)) res.setHeader(name, value);
    const url = new URL(req.url, `http://${req.headers.host ?? host}`);
    const route = routes[url.pathname];
    if (route) return route(req, res, url);
    return sendFile(root, url.pathname, res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      const origin = `http://${host}:${server.address().port}`;
      const close = () =>
        new Promise((done) => {
          server.closeAllConnections?.();
          server.close(() => done());
        });
      resolve({ server, origin, close });
    });
  });
}

// Run directly: serve a folder, e.g. `node tests/support/static-server.js ui 5173`.
if (import.meta.url === `file://${process.argv[1]}`) {
  const [root = 'ui', port = '5173'] = process.argv.slice(2);
  const { resolve } = await import('node:path');
  const { origin } = await startStaticServer({ root: resolve(root), port: Number(port) });
  console.log(`Serving ${root} at ${origin}/index.html`);
}
