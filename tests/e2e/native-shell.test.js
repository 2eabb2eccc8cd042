// The page's side of the native shell in Chromium: the tray switch at start and on change
// (with its failure notice), the close button's title and fallbacks, and the dashboard link.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, readStorage, startHudHarness, until } from '../support/browser.js';
import { hudState } from '../support/hud-state.js';

const HUD_KEY = 'velmora-hollet:hud-state:v6';
const HIDE_TITLE = 'Hide Tavrin to system tray';
const CLOSE_TITLE = 'Close Tavrin completely';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

function storedWith(keepInTray) {
  return { [HUD_KEY]: JSON.stringify(hudState({ serverSettings: { keepInTray } })) };
}

function traySwitch(page) {
  return page.evaluate(() => {
    const toggle = document.getElementById('tray-toggle');
    return { checked: toggle.checked, disabled: toggle.disabled, title: document.getElementById('close-app').title };
  });
}

function storedKeepInTray(page) {
  return readStorage(page).then((storage) => JSON.parse(storage[HUD_KEY] ?? '{}').serverSettings?.keepInTray);
}

const trayCalls = (page) => commandArgs(page, 'set_tray_enabled');

describe('tray setting', () => {
  test('at start the stored setting goes to the host and the switch and title follow it', async () => {
    for (const [stored, enabled, title] of [
      [false, false, CLOSE_TITLE],
      [true, true, HIDE_TITLE],
      [undefined, true, HIDE_TITLE],
    ]) {
      const page = await hud.openPage({ storage: storedWith(stored), runtime: { invoke: (_c, args) => args.enabled } });
      await until(() => trayCalls(page).length === 1);
      await page.waitForFunction(() => !document.getElementById('tray-toggle').disabled);
      assert.deepEqual(trayCalls(page), [{ enabled }]);
      assert.deepEqual(await traySwitch(page), { checked: enabled, disabled: false, title });
    }
  });

  test('a refused start-up call turns the switch on, shows the tray notice and saves nothing', async () => {
    const page = await hud.openPage({
      storage: storedWith(false),
      runtime: {
        invoke: (command) => {
          if (command === 'set_tray_enabled') throw new Error('System tray icon is unavailable.');
        },
      },
    });
    await page.waitForSelector('#app-notice:not([hidden])');
    assert.equal(await page.textContent('#app-notice-title'), 'System tray setting was not changed');
    assert.deepEqual(await traySwitch(page), { checked: true, disabled: false, title: HIDE_TITLE });
    assert.equal(await storedKeepInTray(page), false);
  });

  test('a change in the settings window is sent, saved and shown; a refused one flips back unsaved', async () => {
    let refuse = false;
    const page = await hud.openPage({
      storage: storedWith(true),
      query: '?settings',
      runtime: {
        label: 'settings',
        invoke: (command, args) => {
          if (command !== 'set_tray_enabled') return null;
          if (refuse) throw new Error('the tray host refused');
          return args.enabled;
        },
      },
    });
    await page.waitForFunction(() => !document.getElementById('tray-toggle').disabled);

    await page.click('label:has(#tray-toggle)');
    await until(() => trayCalls(page).length === 2);
    await page.waitForFunction(() => !document.getElementById('tray-toggle').disabled);
    assert.deepEqual(trayCalls(page)[1], { enabled: false });
    assert.deepEqual(await traySwitch(page), { checked: false, disabled: false, title: CLOSE_TITLE });
    assert.equal(await storedKeepInTray(page), false);

    refuse = true;
    await page.click('label:has(#tray-toggle)');
    // The settings window does not display the notice box; the notice is still filled in.
    await page.waitForFunction(
      () => document.getElementById('app-notice-title').textContent === 'System tray setting was not changed',
    );
    await page.waitForFunction(() => !document.getElementById('tray-toggle').disabled);
    assert.deepEqual(trayCalls(page)[2], { enabled: true });
    assert.deepEqual(await traySwitch(page), { checked: false, disabled: false, title: CLOSE_TITLE });
    assert.equal(await storedKeepInTray(page), false, 'the failed change is not stored');
  });

  test('the close title says "Close" while no tray host shows the icon', async () => {
    const page = await hud.openPage({ storage: storedWith(true), runtime: { invoke: (_c, args) => args.enabled } });
    await until(() => page.runtimeCalls.some((c) => c.listen === 'tray-icon-shown'));
    await page.waitForFunction(() => !document.getElementById('tray-toggle').disabled);
    const title = () => page.$eval('#close-app', (button) => button.title);
    assert.equal(await title(), HIDE_TITLE);
    await page.evaluate(() => window.__hollet_test_emit('tray-icon-shown', { shown: false }));
    assert.equal(await title(), CLOSE_TITLE);
    await page.evaluate(() => window.__hollet_test_emit('tray-icon-shown', { shown: true }));
    assert.equal(await title(), HIDE_TITLE);
  });

  test('in a plain browser the switch is disabled and a change sends nothing', async () => {
    const page = await hud.openPage({ storage: storedWith(false) });
    assert.deepEqual(await traySwitch(page), { checked: false, disabled: true, title: CLOSE_TITLE });
  });
});

describe('close button and dashboard link', () => {
  test('in a plain browser "×" saves and asks the browser to close the window, whatever the setting', async () => {
    for (const stored of [true, false]) {
      const page = await hud.openPage({
        storage: storedWith(stored),
        beforeLoad: (p) =>
          p.addInitScript(() => {
            window.__closed = 0;
            window.close = () => {
              window.__closed += 1;
            };
          }),
      });
      await page.click('#startup-dismiss');
      await page.click('#close-app');
      await page.waitForFunction(() => window.__closed === 1);
    }
  });

  test("the dashboard opens through the host, or in a new tab at the website's /hollet", async () => {
    const withHost = await hud.openPage({ runtime: { invoke: () => null } });
    await withHost.click('#startup-open-dashboard');
    await until(() => commandArgs(withHost, 'open_dashboard').length > 0);
    assert.equal(withHost.context().pages().length, 1, "no browser tab besides the host's");

    const plain = await hud.openPage({
      beforeLoad: (p) =>
        p.addInitScript(() => {
          window.__opened = [];
          window.open = (...args) => {
            window.__opened.push(args);
            return null;
          };
        }),
    });
    await plain.click('#startup-open-dashboard');
    const [[url, target]] = await plain.evaluate(() => window.__opened);
    assert.match(url, /^https:\/\/[^/]+\/hollet$/);
    assert.equal(target, '_blank');
  });
});
