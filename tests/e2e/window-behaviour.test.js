// The HUD's window behaviour in Chromium: the keyboard hand-off rules on real elements and
// trusted presses, and the page's wiring of the outline, pinning, side switch, header drag
// and resize handles against the desktop runtime stand-in.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, readStorage, startHudHarness, until } from '../support/browser.js';

const HUD_KEY = 'velmora-hollet:hud-state:v6';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

const FIELDS = `
  <div id="fixture" style="position:fixed;inset:0;background:#fff;z-index:99999;display:grid;gap:4px;grid-template-columns:repeat(4,160px);align-content:start">
    <input id="text" type="text"><input id="search" type="search"><textarea id="area"></textarea>
    <select id="choice"><option>a</option></select>
    <div id="editable" contenteditable="true"><span id="inner">inner</span></div>
    <input id="check" type="checkbox"><input id="range" type="range"><input id="color" type="color">
    <input id="off" type="text" disabled><input id="ro" type="text" readonly>
    <button id="button" type="button">button</button><a id="link" href="#x">link</a>
    <span id="plain">plain</span><div role="tab" id="tab">tab</div>
  </div>`;

async function fixturePage() {
  const page = await hud.openPage();
  await page.evaluate(async (markup) => {
    document.body.insertAdjacentHTML('beforeend', markup);
    window.interaction = await import('/window-interaction.js');
  }, FIELDS);
  return page;
}

describe('keyboard hand-off', () => {
  test('only typed-into fields that are enabled and writable take the keyboard', async () => {
    const page = await fixturePage();
    const found = await page.evaluate(() =>
      Object.fromEntries(
        ['text', 'search', 'area', 'choice', 'inner', 'check', 'range', 'color', 'off', 'ro', 'button', 'plain'].map(
          (id) => [id, window.interaction.keyboardInput(document.getElementById(id))?.id ?? null],
        ),
      ),
    );
    assert.deepEqual(found, {
      text: 'text',
      search: 'search',
      area: 'area',
      choice: 'choice',
      inner: 'editable',
      check: null,
      range: null,
      color: null,
      off: null,
      ro: null,
      button: null,
      plain: null,
    });
  });

  // The document's focus is played by the test: headless Chromium always reports focus.
  async function attach(page) {
    await page.evaluate(() => {
      window.focusRequests = [];
      window.pageHasFocus = false;
      window.releases = [];
      const doc = {
        addEventListener: (...a) => document.addEventListener(...a),
        removeEventListener: (...a) => document.removeEventListener(...a),
        hasFocus: () => window.pageHasFocus,
      };
      window.detach = window.interaction.attachWindowInteraction({
        document: doc,
        requestFocus: () =>
          new Promise((resolve, reject) => {
            window.focusRequests.push(document.activeElement?.id ?? null);
            window.releases.push({ resolve, reject });
          }),
        onError: (error) => {
          window.handOffError = String(error);
        },
      });
      document.addEventListener('mousedown', (event) => {
        window.lastDefaultPrevented = event.defaultPrevented;
      });
    });
  }
  const release = (page, index, ok = true) =>
    page.evaluate(
      ([i, fine]) =>
        fine ? window.releases[i].resolve() : window.releases[i].reject('Keyboard input is unavailable in this window'),
      [index, ok],
    );
  const focused = (page) => page.evaluate(() => document.activeElement?.id ?? null);

  test('a press into a field asks for the keyboard, then focuses it; the newest press wins', async () => {
    const page = await fixturePage();
    await attach(page);
    await page.click('#check');
    await page.click('#off', { force: true });
    assert.deepEqual(
      await page.evaluate(() => window.focusRequests),
      [],
      'no hand-off for a checkbox or a disabled field',
    );

    await page.dispatchEvent('#text', 'pointerdown', { button: 0 }); // untrusted: ignored
    assert.equal(await page.evaluate(() => window.focusRequests.length), 0);

    await page.click('#text');
    await page.click('#area');
    await page.waitForFunction(() => window.focusRequests.length === 2);
    await page.evaluate(() => document.activeElement.blur());
    await release(page, 0);
    await release(page, 1);
    await page.waitForFunction(() => document.activeElement?.id === 'area');
    assert.equal(await focused(page), 'area', 'only the second press completes');

    await page.evaluate(() => {
      window.pageHasFocus = true;
    });
    await page.click('#search');
    assert.equal(await page.evaluate(() => window.focusRequests.length), 2, 'a focused page asks nothing');

    await page.evaluate(() => {
      window.pageHasFocus = false;
      document.activeElement.blur();
    });
    await page.click('#text');
    await page.waitForFunction(() => window.focusRequests.length === 3);
    await release(page, 2, false);
    await page.waitForFunction(() => window.handOffError !== undefined);
    assert.equal(await page.evaluate(() => window.handOffError), 'Keyboard input is unavailable in this window');
  });

  test('controls of an unfocused window do not take the focus but still get their click', async () => {
    const page = await fixturePage();
    await attach(page);
    await page.evaluate(() => {
      window.clicks = 0;
      document.getElementById('button').addEventListener('click', () => {
        window.clicks += 1;
      });
    });
    for (const [id, prevented] of [
      ['button', true],
      ['link', true],
      ['tab', true],
      ['plain', false],
    ]) {
      await page.click(`#${id}`);
      assert.equal(await page.evaluate(() => window.lastDefaultPrevented), prevented, id);
    }
    assert.equal(await page.evaluate(() => window.clicks), 1);

    await page.evaluate(() => window.detach());
    await page.click('#button');
    assert.equal(await page.evaluate(() => window.lastDefaultPrevented), false, 'detached');
  });
});

describe('window wiring of the HUD page', () => {
  // The HUD with the first-start pairing card put away.
  async function openHud(options) {
    const page = await hud.openPage(options);
    await page.click('#startup-dismiss');
    return page;
  }
  const invoke =
    (replies = {}) =>
    async (command, args) => {
      const reply = replies[command];
      if (typeof reply === 'function') return reply(args);
      return reply ?? null;
    };
  const shapes = (page) => commandArgs(page, 'set_hud_shape').map((args) => args.shape);

  test('the outline covers the panel and the six tabs and follows the side switch', async () => {
    const page = await openHud({ runtime: { invoke: invoke({ set_hud_shape: () => true }) } });
    await until(() => shapes(page).length === 1);
    const [first] = shapes(page);
    assert.equal(first.width, 620);
    assert.equal(first.height, 760);
    assert.equal(first.rectangles.length, 7);
    const [panel, ...tabs] = first.rectangles;
    assert.deepEqual(panel, { left: 68, top: 10, right: 610, bottom: 750 });
    assert.ok(
      tabs.every((t) => t.right <= panel.left),
      'the rail is left of the panel',
    );

    await page.click('#dock-toggle');
    await until(() => shapes(page).length === 2);
    const moved = shapes(page)[1];
    assert.deepEqual(moved.rectangles[0], { left: 10, top: 10, right: 552, bottom: 750 });
    assert.ok(
      moved.rectangles.slice(1).every((t) => t.left >= 552),
      'the rail is right of the panel',
    );
    assert.equal(JSON.parse((await readStorage(page))[HUD_KEY]).side, 'left');
  });

  test('pinning starts from the stored choice and a refused change keeps the button', async () => {
    let refuse = false;
    const page = await openHud({
      storage: { [HUD_KEY]: JSON.stringify({ pinned: false, side: 'left' }) },
      runtime: {
        invoke: invoke({
          set_window_lock: () => {
            if (refuse) throw new Error('the window no longer exists');
          },
        }),
      },
    });
    await until(() => commandArgs(page, 'set_window_lock').length > 0);
    const button = () => page.$eval('#pin-toggle', (b) => [b.classList.contains('is-active'), b.title]);
    await page.waitForFunction(() => document.querySelector('#pin-toggle').title === 'Allow normal window stacking');
    assert.deepEqual(await button(), [false, 'Allow normal window stacking']);
    assert.equal(await page.$eval('.hollet-shell', (s) => s.dataset.side), 'left');

    await page.click('#pin-toggle');
    await page.waitForFunction(() => document.querySelector('#pin-toggle').classList.contains('is-active'));
    assert.deepEqual(commandArgs(page, 'set_window_lock'), [{ enabled: false }, { enabled: true }]);
    assert.equal(JSON.parse((await readStorage(page))[HUD_KEY]).pinned, true);

    refuse = true;
    await page.click('#pin-toggle');
    await until(() => commandArgs(page, 'set_window_lock').length === 3);
    assert.deepEqual(await button(), [true, 'Keep hollet above other windows']);
    assert.equal(JSON.parse((await readStorage(page))[HUD_KEY]).pinned, true);
  });

  test('the header drags, the handles resize, other buttons and presses do nothing', async () => {
    const page = await openHud({ runtime: { invoke: invoke({ set_hud_shape: () => true }) } });
    const windowCalls = () => page.runtimeCalls.filter((c) => c.window && c.window !== 'setAlwaysOnTop');

    const header = await page.$eval('.hud-header', (h) => {
      const r = h.getBoundingClientRect();
      return { x: r.right - 200, y: r.top + 6 };
    });
    await page.mouse.click(header.x, header.y, { button: 'right' });
    await page.click('#dock-toggle');
    await page.click('#dock-toggle');
    await page.mouse.click(header.x, header.y);
    await until(() => windowCalls().length === 1);

    // The South-East corner: a press inside the panel's 8 x 8 corner reaches the handle.
    const corner = await page.$eval('.hud-panel', (p) => {
      const r = p.getBoundingClientRect();
      return { x: r.right - 3, y: r.bottom - 3 };
    });
    await page.mouse.move(corner.x, corner.y);
    assert.equal(
      await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).dataset.resizeDirection, corner),
      'SouthEast',
    );
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'right' });
    // The mark lasts 160 ms after the press, less than a loaded machine may take to look.
    await page.evaluate(() => {
      window.__resizingMarked = false;
      new MutationObserver(() => {
        if (document.body.classList.contains('is-window-resizing')) window.__resizingMarked = true;
      }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
    });
    await page.mouse.down();
    await page.waitForFunction(() => window.__resizingMarked);
    await page.mouse.up();
    await until(() => windowCalls().length === 2);
    assert.deepEqual(windowCalls(), [
      { window: 'startDragging', args: [] },
      { window: 'startResizeDragging', args: ['SouthEast'] },
    ]);
    await page.waitForFunction(() => !document.body.classList.contains('is-window-resizing'));
  });

  test('a refused resize drops the resizing mark at once and logs it', async () => {
    const page = await openHud({ runtime: { invoke: invoke(), refuse: ['startResizeDragging'] } });
    const logged = [];
    page.on('console', (m) => {
      if (m.type() === 'error') logged.push(m.text());
    });
    const north = await page.$eval('[data-resize-direction="North"]', (h) => {
      const r = h.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.bottom - 2 };
    });
    await page.mouse.move(north.x, north.y);
    await page.mouse.down();
    await until(() => logged.length > 0);
    await page.mouse.up();
    assert.match(logged[0], /Could not resize the hollet window\./);
    assert.equal(await page.evaluate(() => document.body.classList.contains('is-window-resizing')), false);
  });

  test('in a plain browser the side and pin switches still switch and save', async () => {
    const page = await openHud();
    await page.click('#dock-toggle');
    await page.click('#pin-toggle');
    await page.waitForFunction(() => !document.querySelector('#pin-toggle').classList.contains('is-active'));
    const stored = JSON.parse((await readStorage(page))[HUD_KEY]);
    assert.equal(stored.side, 'left');
    assert.equal(stored.pinned, false);
  });
});
