// The notice box and the diagnostics panel in the page.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHudHarness } from '../support/browser.js';
import { noticeText } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

// Replaces the clipboard: writes land in window.__copied, or are refused.
const fakeClipboard = (refuse) => (page) =>
  page.addInitScript((refusing) => {
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        async writeText(text) {
          if (refusing) throw new DOMException('Write permission denied.', 'NotAllowedError');
          window.__copied.push(text);
        },
      },
    });
  }, refuse);

async function openDiagnosticsFromSettings(page) {
  await page.click('#startup-dismiss');
  await page.click('#settings-toggle');
  await page.click('#open-diagnostics');
  await page.waitForFunction(
    () => document.querySelector('#diagnostics-state span').textContent !== 'Checking status...',
  );
}

function panelValues(page) {
  return page.evaluate(() => ({
    stateClass: document.getElementById('diagnostics-state').className,
    state: document.querySelector('#diagnostics-state span').textContent,
    values: ['version', 'schema', 'address', 'last-seen', 'clock', 'clock-check'].map(
      (id) => document.getElementById(`diagnostics-${id}`).textContent,
    ),
  }));
}

describe('diagnostics panel', () => {
  test('without the desktop app it reads the error state, and the report is copied as ten lines', async () => {
    const page = await hud.openPage({ beforeLoad: fakeClipboard(false) });
    await openDiagnosticsFromSettings(page);
    assert.equal(await page.isVisible('#settings-dialog'), false, 'opening the panel hides the dialog');
    assert.equal(await page.getAttribute('#settings-toggle', 'aria-expanded'), 'false');
    const panel = await panelValues(page);
    assert.equal(panel.stateClass, 'diagnostics-state is-error');
    assert.equal(panel.state, 'ERROR');
    assert.deepEqual(panel.values.slice(0, 5), ['1.0.4', 'v6', '127.0.0.1:32147', 'Never', 'CUSTOM']);
    assert.notEqual(panel.values[5], 'Never', 'the clock was checked at start');

    await page.click('#copy-diagnostics');
    await page.waitForFunction(() => window.__copied.length === 1);
    const [report] = await page.evaluate(() => window.__copied);
    const lines = report.split('\n');
    assert.equal(lines.length, 10);
    assert.deepEqual(lines.slice(0, 9), [
      'Zorvel Hollet diagnostics',
      'App version: 1.0.4',
      'State schema: v6',
      'Local link: error',
      'Bridge active: no',
      'Website connected: no',
      'Bridge address: 127.0.0.1:32147',
      'Last website seen: Never',
      'Clock source: custom',
    ]);
    assert.match(lines[9], /^Last clock check: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(await page.textContent('#diagnostics-feedback'), 'DIAGNOSTICS COPIED');

    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#diagnostics-panel'), false);
    assert.equal(await page.textContent('#diagnostics-feedback'), '', 'closing empties the feedback');
  });

  test('with the desktop app it shows the live bridge status', async () => {
    const seen = Date.UTC(2026, 0, 2, 3, 4, 5, 678);
    const page = await hud.openPage({
      runtime: {
        invoke: (command) => {
          if (command === 'bridge_info')
            return {
              token: '123456',
              active: true,
              connected: true,
              status: 'connected',
              port: 32147,
              last_client_seen_ms: seen,
            };
          if (command === 'open_settings_window') throw new Error('no window');
          return null;
        },
      },
      beforeLoad: fakeClipboard(false),
    });
    await openDiagnosticsFromSettings(page);
    const panel = await panelValues(page);
    assert.equal(panel.stateClass, 'diagnostics-state is-connected');
    assert.equal(panel.state, 'CONNECTED');
    assert.equal(panel.values[3], await page.evaluate((ms) => new Date(ms).toLocaleString(), seen));
    await page.click('#copy-diagnostics');
    await page.waitForFunction(() => window.__copied.length === 1);
    const report = (await page.evaluate(() => window.__copied[0])).split('\n');
    assert.deepEqual(report.slice(3, 8), [
      'Local link: connected',
      'Bridge active: yes',
      'Website connected: yes',
      'Bridge address: 127.0.0.1:32147',
      'Last website seen: 2026-01-02T03:04:05.678Z',
    ]);
  });

  test('a refused clipboard shows the notice and "COPY BLOCKED", and the panel stays open', async () => {
    const page = await hud.openPage({ beforeLoad: fakeClipboard(true) });
    await openDiagnosticsFromSettings(page);
    await page.click('#copy-diagnostics');
    await page.waitForSelector('#app-notice:not([hidden])');
    assert.equal(await page.textContent('#diagnostics-feedback'), 'COPY BLOCKED');
    assert.deepEqual(await noticeText(page), {
      title: 'Could not copy',
      message: 'Clipboard access was blocked. Select and copy the value manually.',
    });
    assert.equal(await page.isVisible('#diagnostics-panel'), true);
    const notice = await page.$eval('#app-notice', (box) => Number(getComputedStyle(box).zIndex));
    const panel = await page.$eval('#diagnostics-panel', (box) => Number(getComputedStyle(box).zIndex));
    assert.ok(notice > panel, 'the notice lies above the diagnostics panel');

    await page.click('#close-app-notice');
    assert.equal(await page.isVisible('#app-notice'), false);
    await page.click('#close-diagnostics');
    assert.equal(await page.isVisible('#diagnostics-panel'), false);
  });

  test('in the settings window closing the panel brings the dialog back', async () => {
    const page = await hud.openPage({ query: '?settings' });
    await page.click('#open-diagnostics');
    assert.equal(await page.isVisible('#settings-dialog'), false);
    assert.equal(await page.isVisible('#diagnostics-panel'), true);
    await page.click('#close-diagnostics');
    assert.equal(await page.isVisible('#settings-dialog'), true);
    assert.equal(await page.isVisible('#diagnostics-panel'), false);
  });
});

describe('notice box', () => {
  test('a later notice replaces the shown one, as text, and no timer hides it', async () => {
    const page = await hud.openPage({
      storage: { 'velmora-hollet:hud-state:v6': '{"schemaVersion":9}' },
      beforeLoad: async (p) => {
        await fakeClipboard(true)(p);
        await p.clock.install();
      },
    });
    assert.equal(await page.textContent('#app-notice-title'), 'Newer data detected');
    await openDiagnosticsFromSettings(page);
    await page.click('#copy-diagnostics');
    await page.waitForFunction(() => document.getElementById('app-notice-title').textContent === 'Could not copy');
    assert.equal(
      await page
        .$$eval('#app-notice [id^="app-notice-"]', (n) => n.map((e) => e.children.length))
        .then((c) => c.join()),
      '0,0',
    );
    // A fake clock: ten minutes pass at once, and every timer due in them has run.
    await page.clock.runFor(600_000);
    assert.equal(await page.isVisible('#app-notice'), true);
  });
});
