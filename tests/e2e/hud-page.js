// Shared pieces of the browser tests: a stored state builder, readers of what the
// page saved, the page's own app.js instance, and routing of the website's
// catalogue address to the fixture website.
import { OFFLINE_CACHE_STORAGE_KEY } from '../../ui/offline-cache.js';
import { WEBSITE_ORIGIN } from '../../ui/site-connection.js';
import { HUD_STORAGE_KEY } from '../../ui/state-migrations.js';
import { hudState } from '../support/hud-state.js';

export { HUD_STORAGE_KEY };
export { OFFLINE_CACHE_STORAGE_KEY as CACHE_KEY };

export function profile(id, extra = {}) {
  return { id, name: id.toUpperCase(), className: 'Ranger', level: 10, role: 'alt', ...extra };
}

export function task(id, extra = {}) {
  return {
    id,
    name: `Task ${id}`,
    description: `About ${id}`,
    scope: 'CHARACTER',
    time: '10 MIN',
    current: 0,
    total: 1,
    priority: 'normal',
    reset: 'none',
    objectiveType: 'custom',
    order: 0,
    ...extra,
  };
}

// A stored schema-6 state with the given characters and their task lists.
export function storedState({ profiles = [], activeProfileId, ...rest } = {}) {
  const state = hudState({ profiles, activeProfileId: activeProfileId ?? profiles[0]?.id ?? '', ...rest });
  return { [HUD_STORAGE_KEY]: JSON.stringify(state) };
}

export async function savedState(page) {
  const text = await page.evaluate((key) => localStorage.getItem(key), HUD_STORAGE_KEY);
  return text === null ? null : JSON.parse(text);
}

export async function cacheEntries(page) {
  const text = await page.evaluate((key) => localStorage.getItem(key), OFFLINE_CACHE_STORAGE_KEY);
  return text === null ? [] : JSON.parse(text);
}

// Runs fn(app, arg) in the page against the page's own instance of app.js.
export function withApp(page, fn, arg) {
  return page.evaluate(
    async ({ source, value }) => {
      const app = await import(document.querySelector('script[type="module"]').src);
      return new Function('app', 'value', `return (${source})(app, value);`)(app, value);
    },
    { source: fn.toString(), value: arg },
  );
}

// Sends the page's requests to the website to the fixture website instead; the
// catalogue path can be pointed at another fixture file, or answered with a status.
export function routeWebsite(page, site, { catalog = '/data/hollet-catalog.json', status } = {}) {
  return page.route(`${WEBSITE_ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    if (status) return route.fulfill({ status, body: 'unavailable' });
    const path = url.pathname === '/data/hollet-catalog.json' ? catalog : url.pathname;
    const response = await route.fetch({ url: `${site.origin}${path}${url.search}` });
    return route.fulfill({ response });
  });
}

// The text of each element named by id, in the order given.
export function textsOf(page, ids) {
  return page.evaluate((list) => list.map((id) => document.getElementById(id).textContent), ids);
}

// The notice box's title and message.
export async function noticeText(page) {
  const [title, message] = await textsOf(page, ['app-notice-title', 'app-notice-message']);
  return { title, message };
}

export function rowIds(page, selector = '#mission-list .mission-log-card') {
  return page.$$eval(selector, (rows) => rows.map((row) => row.dataset.taskId));
}

// Opens the HUD and puts the pairing overlay away so the views take clicks.
export async function openHud(hud, options) {
  const page = await hud.openPage(options);
  // Generous for a slow two-core machine; a broken page still fails, only later.
  page.setDefaultTimeout(20_000);
  await page.click('#startup-dismiss');
  return page;
}
