// Browser harness for the page tests: Debian's Chromium driven by playwright-core
// (never a downloaded browser), the ui/ folder served on a free loopback port, and
// helpers to seed local storage and to stand in for the desktop runtime.
//
// Typical use in a tests/e2e/*.test.js file:
//
//   const hud = await startHudHarness();             // one browser + ui server per file
//   after(() => hud.close());
//   afterEach(() => hud.closePages());               // optional: drop the last test's pages
//   const page = await hud.openPage({ storage: { key: 'json text' } });
//   const page2 = await hud.openPage({ query: '?settings', runtime: { label: 'settings' } });
//
// Every openPage() gets a fresh browser context, so local storage never leaks from
// one test to the next. Playwright's launch gives each browser a fresh temporary
// user-data directory of its own.
import { chromium } from 'playwright-core';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStaticServer } from './static-server.js';

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const UI_ROOT = resolve(REPO_ROOT, 'ui');
// Debian's headless shell of Chromium: the same engine without the browser around it, so a
// page opens in about half the time of the full browser's headless mode.
export const CHROMIUM_PATH = '/usr/bin/chromium-headless-shell';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// An empty page on the ui origin, used to write local storage before the HUD loads.
const SEED_PATH = '/__seed';

export async function launchChromium() {
  return chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
}

export async function startUiServer(options = {}) {
  return startStaticServer({
    root: UI_ROOT,
    ...options,
    routes: {
      [SEED_PATH]: (req, res) =>
        res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>seed</title>'),
      ...(options.routes ?? {}),
    },
  });
}

// Stands in for the desktop runtime's global script interface. `invoke(command, args)`
// runs in Node; what it returns (or throws: its message becomes the rejection text)
// is what the page sees. Window operations are recorded and resolve unless listed
// in `refuse`. Every call lands in `calls` as { command, args }, { window: op, args }
// or { listen: eventName }.
async function installRuntime(page, { label = 'main', invoke, refuse = [] } = {}) {
  const calls = [];
  await page.exposeBinding('__hollet_test_invoke', async (_source, command, args) => {
    calls.push({ command, args });
    if (!invoke) throw new Error(`command ${command} not found`);
    try {
      return { ok: true, value: (await invoke(command, args)) ?? null };
    } catch (error) {
      return { ok: false, error: String(error?.message ?? error) };
    }
  });
  await page.exposeBinding('__hollet_test_window', async (_source, op, args) => {
    calls.push(op === 'listen' ? { listen: args[0] } : { window: op, args });
    return refuse.includes(op) ? `window.${op} not allowed` : null;
  });
  await page.addInitScript(
    ({ windowLabel }) => {
      const windowOp =
        (op) =>
        async (...args) => {
          const refusal = await window.__hollet_test_window(op, args);
          if (refusal) throw refusal;
        };
      const handle = {
        label: windowLabel,
        startDragging: windowOp('startDragging'),
        startResizeDragging: windowOp('startResizeDragging'),
        onResized: async () => () => {},
        setAlwaysOnTop: windowOp('setAlwaysOnTop'),
        hide: windowOp('hide'),
        show: windowOp('show'),
        close: windowOp('close'),
        toggleMaximize: windowOp('toggleMaximize'),
      };
      const listeners = new Map();
      window.__ZORVEL_RUNTIME__ = {
        async invoke(command, args) {
          const reply = await window.__hollet_test_invoke(command, args ?? {});
          if (!reply.ok) throw reply.error;
          return reply.value;
        },
        event: {
          async listen(name, handler) {
            const refusal = await window.__hollet_test_window('listen', [name]);
            if (refusal) throw refusal;
            listeners.set(name, [...(listeners.get(name) ?? []), handler]);
            return () =>
              listeners.set(
                name,
                (listeners.get(name) ?? []).filter((h) => h !== handler),
              );
          },
        },
        window: { current: () => handle },
      };
      // Lets a test emit a runtime event: page.evaluate(() => window.__hollet_test_emit('name', payload)).
      window.__hollet_test_emit = (name, payload) => {
        for (const handler of listeners.get(name) ?? []) handler({ event: name, payload });
      };
    },
    { windowLabel: label },
  );
  return calls;
}

// One browser and one ui server for a test file.
export async function startHudHarness(serverOptions = {}) {
  const [browser, server] = await Promise.all([launchChromium(), startUiServer(serverOptions)]);
  const contexts = new Set();

  // Opens the HUD page in a fresh context. Options:
  //   path     page path (default 'index.html'); query appended as given ('?settings')
  //   storage  { key: text } written to local storage before the page loads
  //   runtime  options for the desktop runtime stand-in (omit for a plain browser)
  //   reducedMotion, viewport, deviceScaleFactor: passed to the context
  //   beforeLoad(page) runs after seeding, before the page is opened
  // The returned page carries `errors` (uncaught page errors) and, with a runtime,
  // `runtimeCalls`.
  async function openPage({
    path = 'index.html',
    query = '',
    storage,
    runtime,
    beforeLoad,
    viewport = { width: 620, height: 760 },
    reducedMotion,
    deviceScaleFactor,
  } = {}) {
    const context = await browser.newContext({
      viewport,
      reducedMotion,
      deviceScaleFactor,
      serviceWorkers: 'block',
    });
    contexts.add(context);
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error));
    if (storage) {
      await page.goto(`${server.origin}${SEED_PATH}`);
      await page.evaluate((entries) => {
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, storage);
    }
    if (runtime) page.runtimeCalls = await installRuntime(page, runtime);
    if (beforeLoad) await beforeLoad(page);
    await page.goto(`${server.origin}/${path}${query}`);
    await page.waitForFunction(() => document.readyState === 'complete');
    return page;
  }

  // Closes every page opened so far (their timers stop using the CPU); call it
  // from afterEach when the pages of one test are not needed by the next.
  async function closePages() {
    const open = [...contexts];
    contexts.clear();
    await Promise.allSettled(open.map((context) => context.close()));
  }

  async function close() {
    await closePages();
    await browser.close();
    await server.close();
  }

  return { browser, server, origin: server.origin, openPage, closePages, close };
}

// Reads local storage of the page's origin as { key: text }.
export function readStorage(page) {
  return page.evaluate(() =>
    Object.fromEntries(Object.keys(localStorage).map((key) => [key, localStorage.getItem(key)])),
  );
}

// The arguments of every recorded call of one native command, in call order.
export function commandArgs(page, command) {
  return page.runtimeCalls.filter((c) => c.command === command).map((c) => c.args);
}

// Waits for a condition checked in Node, such as a recorded runtime call:
//   await until(() => commandArgs(page, 'close_hollet').length > 0);
export async function until(condition, timeoutMs = 15_000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
