// The HUD's look as Chromium computes it: geometry of the rail and the panel, side
// mirroring, the enforced type layer, reduced motion and resolution-dependent sizes.
// A screenshot of the 620 x 760 window is left in test-results/ for a human look.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { REPO_ROOT, startHudHarness } from '../support/browser.js';
import { profile, storedState, task } from './hud-page.js';

const V6 = 'velmora-hollet:hud-state:v6';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

function box(page, selector) {
  return page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });
}

function style(page, selector, properties, pseudo = null) {
  return page.$eval(
    selector,
    (element, [names, pseudoElement]) => {
      const computed = getComputedStyle(element, pseudoElement);
      return Object.fromEntries(names.map((name) => [name, computed.getPropertyValue(name)]));
    },
    [properties, pseudo],
  );
}

describe('geometry and palette', () => {
  test('the rail sits beside the panel with the fixed sizes, and the window gets a screenshot', async () => {
    const page = await hud.openPage();
    await page.click('#startup-dismiss');
    const [shell, rail, panel, firstTab, secondTab] = await Promise.all(
      ['.hollet-shell', '.tab-rail', '.hud-panel', '.tab[data-view="now"]', '.tab[data-view="missions"]'].map((s) =>
        box(page, s),
      ),
    );
    assert.deepEqual(
      [shell.left, shell.top, shell.width, shell.height],
      [10, 10, 600, 740],
      'the shell fills the window less 20 px',
    );
    assert.equal(rail.width, 58);
    assert.equal(rail.right, panel.left, 'the panel follows the rail directly');
    assert.ok(panel.width >= 462 && panel.height >= 680);
    assert.deepEqual([firstTab.width, firstTab.height], [58, 54]);
    assert.equal(firstTab.top - shell.top, 86);
    assert.equal(secondTab.top - firstTab.bottom, 8);

    const panelScroll = await page.$eval('.hud-panel', (p) => {
      p.scrollTop = 40;
      p.scrollLeft = 40;
      return [p.scrollTop, p.scrollLeft];
    });
    assert.deepEqual(panelScroll, [0, 0], 'the panel clips and never scrolls its header away');
    const views = await page.$eval('.view.is-visible', (v) => [
      v.getBoundingClientRect().height,
      getComputedStyle(v).overflowY,
    ]);
    assert.deepEqual(views, [760 - 138, 'auto']);

    const look = {
      panel: await style(page, '.hud-panel', ['border-top-left-radius', 'border-top-color', 'overflow-x', 'z-index']),
      tab: await style(page, '.tab[data-view="now"]', [
        'border-top-left-radius',
        'border-top-right-radius',
        'border-top-color',
        'background-color',
        'color',
      ]),
      edge: await style(page, '.tab[data-view="now"]', ['left', 'right', 'background-color'], '::before'),
      rest: await style(page, '.tab[data-view="map"]', ['background-color', 'color']),
      pin: await style(page, '#pin-toggle', ['border-top-color', 'background-color', 'color', 'width', 'height']),
      countdown: await style(page, '#daily-reset-countdown', ['color', 'font-size']),
      label: await style(page, '.server-strip small', ['color', 'font-weight']),
    };
    assert.deepEqual(look.panel, {
      'border-top-left-radius': '22px',
      'border-top-color': 'rgba(111, 238, 255, 0.4)',
      'overflow-x': 'clip',
      'z-index': '1',
    });
    assert.deepEqual(look.tab, {
      'border-top-left-radius': '10px',
      'border-top-right-radius': '0px',
      'border-top-color': 'rgb(94, 247, 237)',
      'background-color': 'rgb(17, 43, 58)',
      color: 'rgb(223, 254, 255)',
    });
    assert.equal(look.edge['background-color'], 'rgb(155, 255, 248)');
    assert.equal(look.edge.left, '-1px');
    assert.deepEqual(look.rest, { 'background-color': 'rgb(9, 19, 29)', color: 'rgb(130, 152, 170)' });
    assert.deepEqual(look.pin, {
      'border-top-color': 'rgb(255, 92, 168)',
      'background-color': 'rgb(42, 17, 35)',
      color: 'rgb(255, 182, 216)',
      width: '31px',
      height: '31px',
    });
    assert.deepEqual(look.countdown, { color: 'rgb(245, 216, 128)', 'font-size': '12px' });
    assert.deepEqual(look.label, { color: 'rgb(120, 217, 230)', 'font-weight': '900' });

    const dir = resolve(REPO_ROOT, 'test-results');
    mkdirSync(dir, { recursive: true });
    await page.screenshot({ path: resolve(dir, 'hud-620x760.png') });
  });

  test('with the rail on the left side everything mirrors, and nothing else changes', async () => {
    const page = await hud.openPage({ storage: { [V6]: JSON.stringify({ schemaVersion: 6, side: 'left' }) } });
    const [rail, panel] = await Promise.all(['.tab-rail', '.hud-panel'].map((s) => box(page, s)));
    assert.equal(panel.right, rail.left, 'the panel is on the left, the tabs on the right');
    assert.deepEqual(
      await style(page, '.tab', ['border-top-left-radius', 'border-top-right-radius', 'border-bottom-right-radius']),
      { 'border-top-left-radius': '0px', 'border-top-right-radius': '10px', 'border-bottom-right-radius': '10px' },
    );
    const edge = await style(page, '.tab', ['left', 'right'], '::before');
    assert.deepEqual(edge, { left: '55px', right: '-1px' }, 'the edge line is on the right edge');
    assert.match((await style(page, '.tab.is-active', ['box-shadow']))['box-shadow'], /-3px 0px 14px 0px inset/);
  });

  test('hovering a tab changes its colours only', async () => {
    const page = await hud.openPage({ reducedMotion: 'reduce' });
    await page.click('#startup-dismiss');
    const before = await box(page, '.tab[data-view="map"]');
    const railBefore = await box(page, '.tab-rail');
    await page.hover('.tab[data-view="map"]');
    assert.deepEqual(await box(page, '.tab[data-view="map"]'), before);
    assert.deepEqual(await box(page, '.tab-rail'), railBefore);
    assert.deepEqual(await style(page, '.tab[data-view="map"]', ['background-color', 'color']), {
      'background-color': 'rgb(17, 43, 58)',
      color: 'rgb(223, 254, 255)',
    });
  });
});

describe('the type layer and the page background', () => {
  test('enforced sizes, colours, family and transparency win over any later or more specific rule', async () => {
    const page = await hud.openPage({ query: '' });
    await page.addStyleTag({
      content: `
        html body { background: red; }
        .hud-panel .view small#probe-small { font-size: 8px; }
        #settings-dialog .settings-field > span { color: red; font-size: 20px; }
        .hud-panel button.icon-button { font-family: serif; letter-spacing: 3px; }
        #diagnostics-version { font-size: 30px; }
      `,
    });
    await page.evaluate(() =>
      document.querySelector('.view.is-visible').insertAdjacentHTML('beforeend', '<small id="probe-small">x</small>'),
    );
    const computed = await page.evaluate(() => {
      const pick = (selector, name) => getComputedStyle(document.querySelector(selector)).getPropertyValue(name);
      return {
        body: pick('body', 'background-color'),
        html: pick('html', 'background-color'),
        small: pick('#probe-small', 'font-size'),
        label: [pick('.settings-field > span', 'color'), pick('.settings-field > span', 'font-size')],
        button: [pick('#pin-toggle', 'font-family'), pick('#pin-toggle', 'letter-spacing')],
        value: pick('#diagnostics-version', 'font-size'),
        panelText: [pick('.hud-panel', 'font-size'), pick('.hud-panel', 'color')],
      };
    });
    assert.equal(computed.body, 'rgba(0, 0, 0, 0)');
    assert.equal(computed.html, 'rgba(0, 0, 0, 0)');
    assert.equal(computed.small, '11px');
    assert.deepEqual(computed.label, ['rgb(134, 238, 241)', '11px']);
    assert.match(computed.button[0], /^"Segoe UI Variable Text", "Segoe UI", Tahoma, Arial, sans-serif$/);
    assert.equal(computed.button[1], 'normal');
    assert.equal(computed.value, '11px');
    assert.deepEqual(computed.panelText, ['14px', 'rgb(242, 249, 251)']);
  });
});

describe('fixed values of the Now view', () => {
  test('the Now card, the deck and the character menu compute to the values the sheets repeat', async () => {
    const page = await hud.openPage({
      storage: storedState({ profiles: [profile('hero')], profileTasks: { hero: [task('t1'), task('t2')] } }),
    });
    await page.click('#startup-dismiss');
    const cases = [
      ['#priority-card', 'padding', '18px'],
      ['#priority-index', 'color', 'rgb(232, 203, 117)'],
      ['#priority-index', 'font-size', '25px'],
      ['#priority-index', 'font-weight', '950'],
      ['#priority-index > span', 'color', 'rgb(109, 145, 162)'],
      ['#priority-index > span', 'font-size', '11px'],
      ['#complete-task', 'border-top-color', 'rgb(247, 212, 109)'],
      ['#complete-task', 'background-color', 'rgb(51, 39, 11)'],
      ['#complete-task', 'color', 'rgb(255, 231, 161)'],
      ['#complete-task', 'font-weight', '950'],
      ['#finish-task', 'border-top-color', 'rgb(101, 233, 229)'],
      ['#finish-task', 'background-color', 'rgb(10, 41, 50)'],
      ['#route-count', 'color', 'rgb(245, 218, 130)'],
      ['#route-count', 'font-style', 'normal'],
      ['#deck-summary', 'color', 'rgb(153, 181, 190)'],
      ['#deck-summary', 'font-size', '10px'],
      ['.deck-card-copy > span', 'color', 'rgb(153, 181, 190)'],
      ['.deck-card-copy > span', 'font-size', '10px'],
      ['.deck-card-copy > small', 'font-size', '11px'],
      ['.deck-card select', 'appearance', 'none'],
      ['.deck-card select', 'font-size', '8px'],
      ['#profile-menu', 'box-sizing', 'border-box'],
      ['#profile-menu', 'width', '272px'],
    ];
    const actual = await page.evaluate(
      (list) =>
        list.map(([selector, name]) => {
          const element = document.querySelector(selector);
          if (selector === '#profile-menu') element.hidden = false;
          return getComputedStyle(element).getPropertyValue(name);
        }),
      cases,
    );
    assert.deepEqual(
      cases.map(([selector, name], i) => [selector, name, actual[i]]),
      cases,
    );
    assert.deepEqual(await box(page, '.deck-card select').then((b) => [b.width, b.height]), [82, 27]);
    await page.click('#complete-task', { trial: true });
    await page.hover('#complete-task');
    // The colour eases in: wait for where it settles.
    await page.waitForFunction(
      () => getComputedStyle(document.getElementById('complete-task')).backgroundColor === 'rgb(89, 69, 26)',
    );
  });

  test('the character menu is 272 px wide and the avatar 31 x 31 px, borders included', async () => {
    const page = await hud.openPage({ storage: storedState({ profiles: [profile('hero')] }) });
    await page.click('#startup-dismiss');
    await page.click('#profile-switcher');
    // Layout sizes: the menu's opening animation scales what the screen shows for a moment.
    const sizes = await page.evaluate(() =>
      [document.querySelector('#profile-menu .profile-avatar'), document.getElementById('profile-menu')].map(
        (element) => [element.offsetWidth, element.offsetHeight],
      ),
    );
    assert.deepEqual(sizes[0], [31, 31]);
    assert.equal(sizes[1][0], 272);
  });
});

describe('motion and resolution', () => {
  test('reduced motion wins over a rule elsewhere that switches an animation off', async () => {
    const page = await hud.openPage({ reducedMotion: 'reduce' });
    const durations = await page.evaluate(() => {
      const card = document.getElementById('priority-card');
      card.classList.add('is-warning');
      return [getComputedStyle(card).animationDuration, getComputedStyle(card, '::before').animationDuration];
    });
    assert.deepEqual(durations, ['1e-05s', '1e-05s']);
  });

  test('with reduced motion requested, views and switches change at once', async () => {
    const page = await hud.openPage({ reducedMotion: 'reduce' });
    await page.click('#startup-dismiss');
    await page.click('.tab[data-view="missions"]');
    const motion = await page.evaluate(() => {
      const view = getComputedStyle(document.querySelector('.view.is-visible'));
      const tab = getComputedStyle(document.querySelector('.tab'));
      return [
        view.animationDuration,
        view.animationIterationCount,
        tab.transitionDuration,
        getComputedStyle(document.documentElement).scrollBehavior,
      ];
    });
    assert.deepEqual(motion, ['1e-05s', '1', '1e-05s', 'auto']);
  });

  test('without that request, views enter with their short animation and nothing loops', async () => {
    const page = await hud.openPage({ reducedMotion: 'no-preference' });
    const animations = await page.evaluate(() =>
      document.getAnimations().map((a) => [a.animationName ?? '', a.effect.getTiming().iterations]),
    );
    assert.ok(
      animations.every(([, iterations]) => iterations !== Infinity),
      JSON.stringify(animations),
    );
    const view = await style(page, '.view.is-visible', ['animation-name', 'animation-duration']);
    assert.deepEqual(view, { 'animation-name': 'view-enter', 'animation-duration': '0.32s' });
  });

  test('controls are at least 28 px high from 1.25 device pixels, and the base text is 16 px from 2', async () => {
    const dense = await hud.openPage({ deviceScaleFactor: 1.25, query: '?settings' });
    const lowest = await dense.evaluate(() =>
      Math.min(
        ...[...document.querySelectorAll('button, input:not([type="checkbox"]):not([type="file"]), select, textarea')]
          .filter((e) => e.getClientRects().length > 0)
          .map((e) => e.getBoundingClientRect().height),
      ),
    );
    assert.ok(lowest >= 28, `lowest control ${lowest}px`);

    const retina = await hud.openPage({ deviceScaleFactor: 2 });
    assert.deepEqual(await style(retina, '.hollet-shell', ['font-size']), { 'font-size': '16px' });
    assert.deepEqual(await style(retina, '.tab b', ['font-size']), { 'font-size': '10px' });
  });
});
