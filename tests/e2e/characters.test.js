// Characters in Chromium: the switcher and its menu, switching and marking the
// main character, and the operations the website commands use (add, remove).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startHudHarness } from '../support/browser.js';
import { HUD_STORAGE_KEY, openHud, profile, savedState, storedState, task, withApp } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());

const menuState = (page) =>
  page.evaluate(() => ({
    hidden: document.getElementById('profile-menu').hidden,
    expanded: document.getElementById('profile-switcher').getAttribute('aria-expanded'),
  }));

const rows = (page) =>
  page.$$eval('#profile-list .profile-row', (list) =>
    list.map((row) => ({
      active: row.classList.contains('is-active'),
      id: row.querySelector('.profile-select').dataset.profileId,
      text: row.querySelector('.profile-select').innerText.replace(/\s+/g, ' ').trim(),
      star: [row.querySelector('.make-main').title, row.querySelector('.make-main').classList.contains('is-main')],
    })),
  );

test('with no character the switcher reads No character and the menu says where to add one', async () => {
  const page = await openHud(hud);
  assert.equal(await page.textContent('#active-profile-name'), 'No character');
  assert.equal(await page.textContent('#active-profile-role'), 'Dashboard');
  assert.deepEqual(await menuState(page), { hidden: true, expanded: 'false' });

  await page.click('#profile-switcher');
  assert.deepEqual(await menuState(page), { hidden: false, expanded: 'true' });
  assert.equal(
    await page.textContent('#profile-list .profile-empty'),
    'Add your first character from the website dashboard.',
  );
  assert.equal(await page.textContent('.profile-menu-header'), 'SAVED CHARACTERSSelect a profile or mark your main');

  await page.keyboard.press('Escape');
  assert.deepEqual(await menuState(page), { hidden: true, expanded: 'false' });
  await page.click('#profile-switcher');
  await page.click('.tab[data-view="now"]');
  assert.deepEqual(await menuState(page), { hidden: true, expanded: 'false' });
  await page.click('#profile-switcher');
  await page.click('#profile-switcher');
  assert.deepEqual(await menuState(page), { hidden: true, expanded: 'false' });
  assert.deepEqual(page.errors, []);
});

test('the menu switches the active character and marks the main one', async () => {
  const page = await openHud(hud, {
    storage: storedState({
      profiles: [profile('ari', { role: 'main', level: 55 }), profile('bo'), profile('cy', { className: '' })],
      activeProfileId: 'ari',
      profileTasks: { ari: [task('a1')], bo: [task('b1', { name: 'Bo errand' })], cy: [] },
    }),
  });
  assert.equal(await page.textContent('#active-profile-name'), 'ARI');
  assert.equal(await page.textContent('#active-profile-role'), 'Lv. 55 · Main');
  await page.click('#profile-switcher');
  assert.deepEqual(await rows(page), [
    { active: true, id: 'ari', text: 'A ARI Ranger · Lv. 55 Main', star: ['Current main', true] },
    { active: false, id: 'bo', text: 'B BO Ranger · Lv. 10 Alt', star: ['Set as main', false] },
    { active: false, id: 'cy', text: 'C CY · Lv. 10 Alt', star: ['Set as main', false] },
  ]);

  // Choosing the active character again only closes the menu; nothing is written.
  const before = await page.evaluate((key) => localStorage.getItem(key), HUD_STORAGE_KEY);
  await page.click('.profile-select[data-profile-id="ari"]');
  assert.deepEqual(await menuState(page), { hidden: true, expanded: 'false' });
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), HUD_STORAGE_KEY), before);

  await page.click('#profile-switcher');
  await page.click('.profile-select[data-profile-id="bo"]');
  assert.deepEqual(await menuState(page), { hidden: true, expanded: 'false' });
  assert.equal(await page.textContent('#active-profile-role'), 'Lv. 10 · Alt');
  assert.equal(await page.textContent('#task-name'), 'Bo errand');
  assert.equal((await savedState(page)).activeProfileId, 'bo');

  await page.click('#profile-switcher');
  await page.click('.make-main[data-main-profile="cy"]');
  assert.equal((await menuState(page)).hidden, false, 'marking keeps the menu open');
  assert.deepEqual(
    (await rows(page)).map((row) => row.star[1]),
    [false, false, true],
  );
  assert.deepEqual(
    (await savedState(page)).profiles.map((p) => p.role),
    ['alt', 'alt', 'main'],
  );
  assert.deepEqual(page.errors, []);
});

test('added characters get slug ids, clean names and clamped levels', async () => {
  const page = await openHud(hud);
  const result = await withApp(page, (app) => {
    const inputs = [
      { name: 'Aria the Bold', className: 'Mage', role: 'alt' },
      { name: 'Aria the Bold', className: 'Mage', level: 'word' },
      { name: 'Aria the Bold', className: 'Mage', level: 1000, role: 'main' },
      { name: 'Ωμέγα', className: 'Bard', level: 12.7 },
      { id: ' My Main! ', name: 'Zed', className: 'Bard', level: '12.9' },
      { name: 'N'.repeat(60), className: ' Knight ', level: 0.5, role: 'main' },
      { name: '   ', className: 'Bard' },
      { name: 'No class', className: '' },
      null,
      { id: 'x'.repeat(40), name: 'Long', className: 'Bard', level: -3 },
    ];
    const accepted = inputs.map((input) => app.createProfile(input));
    const more = [1, 2, 3, 4].map((n) => app.createProfile({ name: `Extra ${n}`, className: 'Bard' }));
    app.switchProfile('aria-the-bold-2');
    return { accepted, more };
  });
  assert.deepEqual(result.accepted, [true, true, true, true, true, true, false, false, false, true]);
  assert.deepEqual(result.more, [true, true, true, false], 'ten characters at most');
  const state = await savedState(page);
  assert.deepEqual(
    state.profiles.map((p) => [p.id, p.name.length, p.className, p.level, p.role]),
    [
      ['aria-the-bold', 13, 'Mage', 1, 'alt'],
      ['aria-the-bold-2', 13, 'Mage', 1, 'alt'],
      ['aria-the-bold-3', 13, 'Mage', 999, 'alt'],
      ['character', 5, 'Bard', 12, 'alt'],
      ['my-main', 3, 'Bard', 12, 'alt'],
      ['nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn'.slice(0, 36), 50, 'Knight', 1, 'main'],
      ['x'.repeat(36), 4, 'Bard', 1, 'alt'],
      ['extra-1', 7, 'Bard', 1, 'alt'],
      ['extra-2', 7, 'Bard', 1, 'alt'],
      ['extra-3', 7, 'Bard', 1, 'alt'],
    ],
  );
  assert.deepEqual(state.profiles[0].entityRef, {
    schemaVersion: 1,
    kind: 'character',
    id: 'aria-the-bold',
    region: 'global',
    patchVersion: 'unknown',
  });
  assert.equal(state.activeProfileId, 'aria-the-bold-2');
  assert.deepEqual(state.profileTasks['extra-3'], []);
  assert.deepEqual(state.profileSimulators['my-main'], []);
});

test('the first character becomes active; a leftover list under its id is replaced', async () => {
  const page = await openHud(hud, {
    storage: storedState({ profiles: [], profileTasks: { solo: [task('ghost')] } }),
  });
  await withApp(page, (app) => {
    app.createProfile({ name: 'Solo', className: 'Bard', role: 'alt' });
    app.renderAll();
  });
  assert.equal(await page.textContent('#active-profile-role'), 'Lv. 1 · Alt');
  assert.equal(await page.textContent('#deck-summary'), 'No objectives today');
  await page.click('#profile-switcher');
  assert.deepEqual(
    (await rows(page)).map((row) => row.star),
    [['Set as main', false]],
  );
});

test('removing characters hands on the main role and the active place, and drops their data', async () => {
  const page = await openHud(hud, {
    storage: storedState({
      profiles: [profile('ari', { role: 'main' }), profile('bo'), profile('cy')],
      activeProfileId: 'ari',
      profileTasks: { ari: [task('a1')], bo: [task('b1')], cy: [] },
      pendingTargetUpdates: [
        { id: 'u1', profileId: 'ari' },
        { id: 'u2', profileId: 'bo' },
      ],
    }),
  });
  const removed = await withApp(page, (app) => {
    const results = [app.removeProfile('nobody'), app.removeProfile('ari')];
    app.renderAll();
    return results;
  });
  assert.deepEqual(removed, [false, true]);
  assert.equal(await page.textContent('#active-profile-name'), 'BO');
  assert.equal(await page.textContent('#active-profile-role'), 'Lv. 10 · Main');
  assert.equal(await page.textContent('#task-name'), 'Task b1');
  await page.click('#dock-toggle'); // any saved change
  let state = await savedState(page);
  assert.deepEqual(
    state.profiles.map((p) => [p.id, p.role]),
    [
      ['bo', 'main'],
      ['cy', 'alt'],
    ],
  );
  assert.equal(state.activeProfileId, 'bo');
  assert.equal('ari' in state.profileTasks, false);
  assert.deepEqual(
    state.pendingTargetUpdates.map((u) => u.id),
    ['u2'],
  );

  await withApp(page, (app) => {
    app.removeProfile('bo');
    app.removeProfile('cy');
    app.renderAll();
  });
  assert.equal(await page.textContent('#active-profile-name'), 'No character');
  assert.equal(await page.textContent('#active-profile-role'), 'Dashboard');
  assert.equal(await page.textContent('#deck-summary'), 'No objectives today');
  await page.click('#dock-toggle');
  state = await savedState(page);
  assert.deepEqual([state.profiles, state.activeProfileId, state.profileTasks], [[], '', {}]);
});

test('a character id holding markup shows as text and its buttons still act on it', async () => {
  const odd = 'x"><img src=x onerror="window.__hacked=1">&amp;';
  const page = await openHud(hud, {
    storage: storedState({
      profiles: [profile('plain', { role: 'main' }), profile(odd, { name: '<b>Bold</b>' })],
      activeProfileId: 'plain',
    }),
  });
  await page.click('#profile-switcher');
  assert.equal(await page.$$eval('#profile-list img', (images) => images.length), 0);
  assert.equal(await page.textContent('#profile-list .profile-row:nth-child(2) strong'), '<b>Bold</b>');
  await page.click('#profile-list .profile-row:nth-child(2) .make-main');
  await page.click('#profile-list .profile-row:nth-child(2) .profile-select');
  const state = await savedState(page);
  assert.equal(state.activeProfileId, odd);
  assert.deepEqual(
    state.profiles.map((p) => p.role),
    ['alt', 'main'],
  );
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  assert.equal(await page.textContent('#active-profile-name'), '<b>Bold</b>');
});
