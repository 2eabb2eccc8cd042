// One browser and the fixture website on the development origin for a test file; the
// website's own origin is refused unless a test routes it. After each test the pages
// close, the request log empties and the service handlers are put back.
import { after, afterEach, before } from 'node:test';
import { startHudHarness } from '../support/browser.js';
import { startFixtureSite, websiteApiRoutes } from '../support/fixture-site.js';
import { WEBSITE_ORIGIN } from '../../ui/site-connection.js';
import { openHud } from './hud-page.js';

export function useWebsiteHarness() {
  const harness = {
    hud: null,
    site: null,
    // Opens the HUD past its pairing overlay; beforeLoad(page) may add routes of its own.
    open(options = {}) {
      return openHud(harness.hud, {
        ...options,
        beforeLoad: async (page) => {
          await page.route(`${WEBSITE_ORIGIN}/**`, (route) => route.abort());
          await options.beforeLoad?.(page);
        },
      });
    },
  };
  before(async () => {
    [harness.hud, harness.site] = await Promise.all([
      startHudHarness(),
      startFixtureSite({ routes: websiteApiRoutes }),
    ]);
  });
  afterEach(async () => {
    await harness.hud.closePages();
    harness.site.requests.length = 0;
    for (const [path, handler] of Object.entries(websiteApiRoutes)) harness.site.setRoute(path, handler);
  });
  after(async () => {
    await harness.hud?.close();
    await harness.site?.close();
  });
  return harness;
}
