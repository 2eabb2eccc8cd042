// The page shell in Chromium: markup frame, views and keyboard, window roles,
// dashboard, escaping and the start-up order around a stored state.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, startHudHarness, until } from '../support/browser.js';
import { profile, storedState, task, withApp } from './hud-page.js';

const HUD_KEY = 'velmora-hollet:hud-state:v6';
const VIEWS = ['now', 'missions', 'targets', 'search', 'map', 'simulators'];

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

function shownViews(page) {
  return page.$$eval('.view', (views) =>
    views.filter((v) => v.classList.contains('is-visible')).map((v) => v.dataset.view),
  );
}

function activeTabs(page) {
  return page.$$eval('.tab', (tabs) =>
    tabs.map((t) => [
      t.dataset.view,
      t.classList.contains('is-active'),
      t.getAttribute('aria-selected'),
      t.tabIndex,
      t.getAttribute('role'),
    ]),
  );
}

describe('markup frame', () => {
  test('the head links the style sheets in cascade order with the map rule in place 14', async () => {
    const missing = [];
    const page = await hud.openPage({
      beforeLoad: (p) =>
        p.on('response', (r) => {
          if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) missing.push(r.url());
        }),
    });
    const head = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name="viewport"]').content,
      title: document.title,
      sheets: [...document.head.querySelectorAll('link, style')].map((n) =>
        n.tagName === 'STYLE' ? 'STYLE' : n.getAttribute('href'),
      ),
      rule: document.head.querySelector('style').textContent,
    }));
    assert.deepEqual(head.sheets, [
      'styles.css',
      'task-deck.css?v=20260903-2',
      'profile-switcher.css',
      'server-settings.css',
      'mission-center.css?v=20260905-2',
      'startup.css',
      'targets.css?v=20260906-1',
      'search.css',
      'search-layout.css?v=20260905-2',
      'map-v2.css',
      'simulators.css?v=20260904-2',
      'p1-workflows.css?v=20260905-2',
      'p2-workflows.css?v=20260905-1',
      'STYLE',
      'typography.css',
      'window-size.css?v=20260906-1',
      'reset-reminders.css?v=20260906-1',
      'performance.css?v=20260904-1',
      'connection-status.css?v=20260906-1',
    ]);
    assert.deepEqual(
      [head.lang, head.charset, head.viewport, head.title],
      ['en', 'UTF-8', 'width=device-width, initial-scale=1.0', 'Zorvel Hollet'],
    );
    assert.match(head.rule, /\.map-empty\[hidden\][^{]*\.map-content\[hidden\][^{]*\{\s*display:\s*none\s*!important/);
    assert.deepEqual(page.errors, []);
    assert.deepEqual(missing, [], 'every linked sheet and module exists');
    assert.equal(await page.evaluate(() => [...document.styleSheets].filter((sheet) => sheet.href).length), 18);
  });

  test('the body holds the shell and then the entry module; the shell holds handles, rail and panel', async () => {
    const page = await hud.openPage();
    const frame = await page.evaluate(() => {
      const shell = document.body.firstElementChild;
      const panel = shell.children[2];
      return {
        body: [...document.body.children].map(
          (n) => `${n.tagName}.${n.className}|${n.getAttribute('type') ?? ''}|${n.getAttribute('src') ?? ''}`,
        ),
        shell: [...shell.children].map((n) => `${n.tagName}.${n.className}`),
        handles: [...shell.children[0].children].map(
          (n) => `${n.tagName}:${n.dataset.resizeDirection}:${n.childNodes.length}`,
        ),
        handlesHidden: shell.children[0].getAttribute('aria-hidden'),
        rail: [shell.children[1].getAttribute('role'), shell.children[1].getAttribute('aria-label')],
        tabs: [...shell.children[1].children].map((t) => [
          t.tagName,
          t.className,
          t.dataset.view,
          t.title,
          t.querySelector('span').textContent,
          t.querySelector('b').textContent,
        ]),
        panel: [...panel.children].map((n) => n.id || `${n.tagName}.${n.className}`),
        views: [...panel.querySelectorAll(':scope > .view')].map((v) => [v.tagName, v.id, v.className, v.dataset.view]),
        header: [...panel.querySelector('.hud-header .window-actions').children].map((b) => b.id),
        signal: document.querySelector('.hud-header #connection-signal')?.className,
      };
    });
    assert.deepEqual(frame.body, ['MAIN.hollet-shell||', 'SCRIPT.|module|app.js?v=20260906-6']);
    assert.deepEqual(frame.shell, ['DIV.window-resize-handles', 'ASIDE.tab-rail', 'SECTION.hud-panel']);
    assert.deepEqual(
      frame.handles,
      ['North', 'East', 'South', 'West', 'NorthEast', 'SouthEast', 'SouthWest', 'NorthWest'].map((d) => `I:${d}:0`),
    );
    assert.equal(frame.handlesHidden, 'true');
    assert.deepEqual(frame.rail, ['tablist', 'Hollet sections']);
    assert.deepEqual(frame.tabs, [
      ['BUTTON', 'tab is-active', 'now', 'Now', '01', 'Now'],
      ['BUTTON', 'tab', 'missions', 'Missions', '02', 'Missions'],
      ['BUTTON', 'tab', 'targets', 'Targets', '03', 'Targets'],
      ['BUTTON', 'tab', 'search', 'Search', '04', 'Search'],
      ['BUTTON', 'tab', 'map', 'Map', '05', 'Map'],
      ['BUTTON', 'tab', 'simulators', 'Simulators', '06', 'Sims'],
    ]);
    assert.deepEqual(frame.panel, [
      'reset-reminder-alert',
      'startup-pairing',
      'HEADER.hud-header',
      'SECTION.server-strip',
      'settings-dialog',
      'diagnostics-panel',
      'app-notice',
      'SECTION.view is-visible',
      'SECTION.view',
      'SECTION.view',
      'SECTION.view',
      'map-view',
      'SECTION.view simulators-view',
    ]);
    assert.deepEqual(
      frame.views.map((v) => v[3]),
      VIEWS,
    );
    assert.deepEqual(frame.views[4], ['SECTION', 'map-view', 'view map-view', 'map']);
    assert.deepEqual(frame.header, ['dock-toggle', 'settings-toggle', 'pin-toggle', 'close-app']);
    assert.equal(frame.signal, 'signal is-offline');
  });

  test('the notice box and the hidden regions start as the markup says', async () => {
    const page = await hud.openPage();
    const regions = await page.evaluate(() => ({
      hidden: ['reset-reminder-alert', 'settings-dialog', 'diagnostics-panel', 'app-notice'].map(
        (id) => document.getElementById(id).hidden,
      ),
      pairingShown: !document.getElementById('startup-pairing').hidden,
      notice: (() => {
        const box = document.getElementById('app-notice');
        return [
          box.tagName,
          box.className,
          box.getAttribute('role'),
          box.getAttribute('aria-live'),
          [...box.children].map((n) => n.tagName).join(','),
          box.querySelector('i').textContent,
          box.querySelector('div > strong').id,
          box.querySelector('div > span').id,
        ];
      })(),
      dismiss: (() => {
        const b = document.getElementById('close-app-notice');
        return [b.type, b.title, b.getAttribute('aria-label'), b.textContent];
      })(),
    }));
    assert.deepEqual(regions.hidden, [true, true, true, true]);
    assert.equal(regions.pairingShown, true);
    assert.deepEqual(regions.notice, [
      'ASIDE',
      'app-notice',
      'status',
      'polite',
      'I,DIV,BUTTON',
      '!',
      'app-notice-title',
      'app-notice-message',
    ]);
    assert.deepEqual(regions.dismiss, ['button', 'Dismiss', 'Dismiss', '×']);
  });

  test('the served markup, before any script: the server strip and the route map content', async () => {
    const page = await hud.openPage();
    const markup = await page.evaluate(async () => {
      const doc = new DOMParser().parseFromString(await (await fetch('index.html')).text(), 'text/html');
      const content = doc.getElementById('map-content');
      return {
        server: doc.getElementById('server-name').textContent,
        contentHidden: content.hidden,
        contentTail: [...content.children].slice(-3).map((n) => n.id || n.className),
      };
    });
    assert.equal(markup.server, 'Korea');
    assert.equal(markup.contentHidden, true);
    assert.deepEqual(markup.contentTail, ['map-point-list', 'map-route-heading', 'map-route-list']);
  });
});

describe('views and the tab rail', () => {
  test('the page starts on "now" and clicks switch views, one tab stop in the rail', async () => {
    const page = await hud.openPage();
    assert.deepEqual(await shownViews(page), ['now']);
    assert.deepEqual((await activeTabs(page))[0], ['now', true, 'true', 0, 'tab']);
    await page.click('.tab[data-view="targets"]');
    assert.deepEqual(await shownViews(page), ['targets']);
    assert.deepEqual(
      await activeTabs(page),
      VIEWS.map((v) => [v, v === 'targets', String(v === 'targets'), v === 'targets' ? 0 : -1, 'tab']),
    );
    assert.deepEqual(
      await page.$$eval('.view', (vs) => vs.map((v) => v.getAttribute('aria-hidden'))),
      VIEWS.map((v) => String(v !== 'targets')),
    );
  });

  test('arrow keys, Home and End move through the tabs and wrap around', async () => {
    const page = await hud.openPage();
    // Keys pressed in the rail while no tab has the focus count from the first tab.
    const pressInRail = (key) =>
      page.evaluate((k) => {
        document.activeElement?.blur();
        return document
          .querySelector('.tab-rail')
          .dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      }, key);
    assert.equal(await pressInRail('ArrowDown'), false, 'default prevented');
    assert.deepEqual(await shownViews(page), ['missions']);
    await pressInRail('ArrowUp');
    assert.deepEqual(await shownViews(page), ['simulators']);

    const steps = [
      ['ArrowDown', 'now'],
      ['ArrowRight', 'missions'],
      ['End', 'simulators'],
      ['ArrowLeft', 'map'],
      ['Home', 'now'],
      ['ArrowUp', 'simulators'],
    ];
    for (const [key, view] of steps) {
      await page.keyboard.press(key);
      assert.deepEqual(await shownViews(page), [view], key);
      assert.equal(await page.evaluate(() => document.activeElement.dataset.view), view, `${key} moves the focus`);
    }
    await page.keyboard.press('a');
    assert.deepEqual(await shownViews(page), ['simulators'], 'other keys are left alone');
  });

  test('Alt with 1 to 6 selects a tab from anywhere, also from a text field; other digits do nothing', async () => {
    const page = await hud.openPage();
    await page.evaluate(() => {
      const field = Object.assign(document.createElement('input'), { id: 'probe' });
      document.querySelector('.hud-panel').append(field);
      field.focus();
    });
    await page.keyboard.press('Alt+3');
    assert.deepEqual(await shownViews(page), ['targets']);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.view), 'targets');
    for (const [digit, view] of [
      ['6', 'simulators'],
      ['1', 'now'],
      ['5', 'map'],
    ]) {
      await page.keyboard.press(`Alt+${digit}`);
      assert.deepEqual(await shownViews(page), [view]);
    }
    for (const digit of ['7', '8', '9', '0']) {
      await page.keyboard.press(`Alt+${digit}`);
      assert.deepEqual(await shownViews(page), ['map'], `Alt+${digit}`);
    }
    await page.focus('#probe');
    await page.keyboard.press('2');
    assert.deepEqual(await shownViews(page), ['map'], 'a digit without Alt is text');
    assert.equal(await page.inputValue('#probe'), '2');
  });

  test('switchToView with an unknown name leaves no tab active and no view shown', async () => {
    const page = await hud.openPage();
    await withApp(page, (app) => app.switchToView('inventory'));
    assert.deepEqual(await shownViews(page), []);
    assert.ok(
      (await activeTabs(page)).every(([, active, selected, index]) => !active && selected === 'false' && index === -1),
    );
  });
});

describe('shared helpers', () => {
  test('escapeHtml replaces exactly the five markup characters', async () => {
    const page = await hud.openPage();
    const cases = [
      [null, ''],
      [undefined, ''],
      [0, '0'],
      [false, 'false'],
      [`It's "<b>" & more`, 'It&#39;s &quot;&lt;b&gt;&quot; &amp; more'],
      ['&amp; stays escaped again', '&amp;amp; stays escaped again'],
      ['  é\u00a0→ unchanged\n', '  é\u00a0→ unchanged\n'],
    ];
    const results = await withApp(
      page,
      (app, inputs) => inputs.map((v) => app.escapeHtml(v)),
      cases.map(([v]) => v),
    );
    assert.deepEqual(
      results,
      cases.map(([, expected]) => expected),
    );
  });

  test('a stored hostile name is shown as text wherever it is drawn', async () => {
    const name = `<img src=x onerror=alert(1)>"'&`;
    const state = {
      schemaVersion: 6,
      serverSettings: { name },
      profiles: [{ id: 'hero', name, className: name, level: 3, role: 'main' }],
      activeProfileId: 'hero',
      profileTasks: {
        hero: [{ id: 't1', name, total: 3, current: 1, priority: 'high', reset: 'daily', objectiveType: 'mission' }],
      },
    };
    const page = await hud.openPage({
      storage: { [HUD_KEY]: JSON.stringify(state) },
      beforeLoad: (p) =>
        p.on('dialog', (d) => {
          p.dialogSeen = true;
          void d.dismiss();
        }),
    });
    await page.click('#startup-dismiss');
    await page.click('.tab[data-view="missions"]');
    assert.equal(await page.textContent('#server-name'), name);
    const shown = await page.evaluate(
      (text) => ({
        images: document.querySelectorAll('img').length,
        occurrences: document.body.innerText.split(text).length - 1,
      }),
      name,
    );
    assert.equal(shown.images, 0);
    assert.ok(shown.occurrences >= 2, `drawn as text ${shown.occurrences} times`);
    assert.equal(page.dialogSeen, undefined);
    assert.deepEqual(page.errors, []);
  });

  test('openDashboard opens the website dashboard, natively when it can', async () => {
    const spyOpen = (p) =>
      p.addInitScript(() => {
        window.__opened = [];
        window.open = (...args) => {
          window.__opened.push(args);
          return null;
        };
      });
    const browserPage = await hud.openPage({ beforeLoad: spyOpen });
    await browserPage.click('#startup-open-dashboard');
    assert.deepEqual(await browserPage.evaluate(() => window.__opened), [
      ['https://norvessa.example/hollet', '_blank', 'noopener'],
    ]);

    const refused = await hud.openPage({
      beforeLoad: spyOpen,
      runtime: {
        invoke: (command) => {
          if (command === 'open_dashboard') throw new Error('no browser');
        },
      },
    });
    const warnings = [];
    refused.on('console', (m) => {
      if (m.type() === 'warning') warnings.push(m.text());
    });
    await refused.click('#startup-open-dashboard');
    await refused.waitForFunction(() => window.__opened.length === 1);
    assert.deepEqual(await refused.evaluate(() => window.__opened), [
      ['https://norvessa.example/hollet', '_blank', 'noopener'],
    ]);
    assert.ok(warnings.some((w) => w.startsWith('Could not open the dashboard.')));

    const native = await hud.openPage({ beforeLoad: spyOpen, runtime: { invoke: () => null } });
    await native.click('#startup-open-dashboard');
    await until(() => commandArgs(native, 'open_dashboard').length > 0);
    assert.ok(commandArgs(native, 'open_dashboard').length > 0);
    assert.deepEqual(await native.evaluate(() => window.__opened), []);
  });

  test('renderAll sets the Now and mission log buttons from the active list', async () => {
    const page = await hud.openPage();
    const states = await page.evaluate(async () => {
      const panel = document.querySelector('.view[data-view="now"]');
      for (const id of ['mission-add-toggle', 'promote-active', 'clear-task-list']) {
        panel.insertAdjacentHTML('beforeend', `<button id="${id}" disabled></button>`);
      }
      const app = await import(document.querySelector('script[type="module"]').src);
      app.renderAll();
      return ['mission-add-toggle', 'promote-active', 'clear-task-list'].map(
        (id) => document.getElementById(id).disabled,
      );
    });
    assert.deepEqual(states, [false, true, true], 'no character, no objectives');
  });

  test('renderAll redraws the character switcher and the Search view, shown or not', async () => {
    const page = await hud.openPage();
    const drawn = await page.evaluate(async () => {
      const app = await import(document.querySelector('script[type="module"]').src);
      // Both change the state without drawing it: their callers redraw.
      app.createProfile({ name: 'Ari', className: 'Mage' });
      app.addSearchFavorite({ path: '/items/ember-blade', title: 'Ember Blade' });
      const before = document.getElementById('search-results').textContent.includes('Ember Blade');
      app.renderAll();
      return {
        before,
        name: document.getElementById('active-profile-name').textContent,
        records: [...document.querySelectorAll('#search-results .quick-search-result strong')].map(
          (e) => e.textContent,
        ),
        shown: document.querySelector('.view.is-visible').dataset.view,
      };
    });
    assert.deepEqual(drawn, { before: false, name: 'Ari', records: ['Ember Blade'], shown: 'now' });
  });
});

describe('window roles', () => {
  for (const query of ['?settings', '?settings=', '?x=1&settings=0']) {
    test(`the query ${query} starts the settings mode in a plain browser`, async () => {
      const page = await hud.openPage({ query });
      const state = await page.evaluate(() => ({
        body: document.body.className,
        dialog: !document.getElementById('settings-dialog').hidden,
        displayed: [
          '.tab-rail',
          '.hud-header',
          '.server-strip',
          '.view.is-visible',
          '#startup-pairing',
          '#app-notice',
          '.window-resize-handles',
        ].map((s) => getComputedStyle(document.querySelector(s)).display),
        weekdays: [...document.querySelectorAll('#weekly-reset-day option')].map((o) => o.value),
      }));
      assert.equal(state.body, 'settings-window');
      assert.equal(state.dialog, true);
      assert.deepEqual(state.displayed, Array(7).fill('none'));
      assert.deepEqual(state.weekdays, ['0', '1', '2', '3', '4', '5', '6']);
      assert.deepEqual(page.errors, []);
    });
  }

  test('the settings window calls settings_window_ready and never pins, publishes or drains', async () => {
    const page = await hud.openPage({
      runtime: { label: 'settings', invoke: () => null },
      beforeLoad: (p) => p.clock.install(),
    });
    await page.clock.runFor(31_000);
    const commands = page.runtimeCalls.map((c) => c.command ?? c.listen ?? c.window);
    assert.ok(commands.includes('settings_window_ready'));
    for (const forbidden of [
      'set_window_lock',
      'bridge_info',
      'bridge_drain_commands',
      'bridge_set_snapshot',
      'bridge-command-ready',
    ]) {
      assert.ok(!commands.includes(forbidden), forbidden);
    }
    assert.equal(await page.evaluate(() => document.body.className), 'settings-window');
  });

  test('Escape in the settings window asks the host to hide it, and falls back to the runtime', async () => {
    const page = await hud.openPage({
      runtime: {
        label: 'settings',
        invoke: (command) => {
          if (command === 'hide_settings_window') throw new Error('refused');
        },
      },
    });
    await page.keyboard.press('Escape');
    await until(() => page.runtimeCalls.some((c) => c.window === 'hide'));
    const calls = page.runtimeCalls.map((c) => c.command ?? c.window);
    assert.ok(calls.includes('hide_settings_window'));
    assert.ok(calls.indexOf('hide') > calls.indexOf('hide_settings_window'), 'the runtime hide follows the refusal');
  });

  test('Escape in the settings mode of a plain browser hides the dialog in the page', async () => {
    const page = await hud.openPage({ query: '?settings' });
    assert.equal(await page.isVisible('#settings-dialog'), true);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.getElementById('settings-dialog').hidden);
    assert.deepEqual(page.errors, []);
  });

  test('the main window pins at start, subscribes to bridge commands and skips settings_window_ready', async () => {
    const page = await hud.openPage({ runtime: { label: 'main', invoke: () => null } });
    await page.waitForFunction(() => document.getElementById('pin-toggle').classList.contains('is-active'));
    const calls = page.runtimeCalls;
    assert.deepEqual(calls.find((c) => c.command === 'set_window_lock')?.args, { enabled: true });
    assert.ok(calls.some((c) => c.listen === 'bridge-command-ready'));
    assert.ok(!calls.some((c) => c.command === 'settings_window_ready'));
    assert.equal(await page.evaluate(() => document.body.className), '');
  });

  test('a plain browser starts as the main window with its desktop-only fallbacks', async () => {
    const page = await hud.openPage();
    const state = await page.evaluate(() => ({
      label: document.getElementById('bridge-label').textContent,
      signal: document.getElementById('bridge-signal').className,
      tray: document.getElementById('tray-toggle').disabled,
      startup: [
        document.getElementById('startup-toggle').checked,
        document.getElementById('startup-toggle').disabled,
        document.getElementById('startup-status').textContent,
      ],
      close: document.getElementById('close-app').title,
      connection: document.getElementById('connection-signal').dataset.connection,
    }));
    assert.deepEqual(state, {
      label: 'DESKTOP APP REQUIRED',
      signal: 'is-error',
      tray: true,
      startup: [false, true, 'AVAILABLE IN THE DESKTOP APP'],
      close: 'Hide Tavrin to system tray',
      connection: 'disconnected',
    });
  });
});

describe('start-up under the system language', () => {
  // The real web view takes navigator.language from the locale; C.UTF-8 and similar
  // locales give tags that Intl refuses, which must not stop the start-up tail.
  for (const language of ['C.UTF-8', 'c', 'en_US', 'de-DE']) {
    test(`language "${language}": the stored state is drawn and the start-up tail runs`, async () => {
      const page = await hud.openPage({
        storage: storedState({
          profiles: [profile('hero')],
          profileTasks: { hero: [task('t1', { name: 'Seal the rift' })] },
        }),
        beforeLoad: (p) =>
          p.addInitScript((tag) => {
            Object.defineProperty(Navigator.prototype, 'language', { get: () => tag, configurable: true });
          }, language),
      });
      await page.waitForFunction(() => document.documentElement.dataset.firstRedraw === 'done');
      const shown = await page.evaluate(() => ({
        character: document.getElementById('active-profile-name').textContent,
        weekdays: [...document.querySelectorAll('#weekly-reset-day option')].map((o) => o.textContent),
        nowText: document.querySelector('.view[data-view="now"]').textContent,
        diagnostics: document.getElementById('diagnostics-last-seen')?.textContent,
      }));
      assert.equal(shown.character, 'HERO');
      assert.match(shown.nowText, /Seal the rift/);
      assert.equal(shown.weekdays.length, 7);
      if (language === 'de-DE') assert.equal(shown.weekdays[0], 'Sonntag');
      else assert.equal(shown.weekdays[0], 'Sunday');
      assert.deepEqual(page.errors, []);
    });
  }
});
