// The reset clock and the settings dialog in Chromium: countdowns on a fixed clock, the
// clock-source badge, presets and APPLY, closing without applying, start at login and
// reminder statuses, in-page reminders, and the main window taking over what the
// settings window saved.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { commandArgs, startHudHarness, until } from '../support/browser.js';
import { HUD_STORAGE_KEY, profile, savedState, storedState, task, textsOf } from './hud-page.js';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

const KOREA = {
  preset: 'korea',
  name: 'Korea',
  timezone: 'Asia/Seoul',
  dailyTime: '05:00',
  weeklyDay: 3,
  weeklyTime: '05:00',
};
// Tuesday 2024-01-09, 04:59:59 in Seoul.
const BEFORE_KOREAN_RESET = '2024-01-09T19:59:59Z';

// Opens the page on a fixed clock, with the pairing overlay out of the way.
async function openAt(time, { serverSettings, runtime, tasks, preferences, query } = {}) {
  const characters = tasks ? { profiles: [profile('ari')], profileTasks: { ari: tasks } } : {};
  const page = await hud.openPage({
    query,
    runtime,
    storage: storedState({ serverSettings, preferences, ...characters }),
    beforeLoad: (opening) => opening.clock.setFixedTime(new Date(time)),
  });
  await page.evaluate(() => {
    document.getElementById('startup-pairing').hidden = true;
  });
  return page;
}

function strip(page) {
  return textsOf(page, ['server-name', 'daily-reset-countdown', 'weekly-reset-countdown']);
}

async function waitForStrip(page, expected) {
  await page.waitForFunction(
    (want) => document.getElementById('daily-reset-countdown').textContent === want,
    expected[1],
  );
  assert.deepEqual(await strip(page), expected);
}

function form(page) {
  return page.evaluate(() => {
    const value = (id) => document.getElementById(id).value;
    const shown = (id) => !document.getElementById(id).hidden;
    return {
      preset: value('server-preset'),
      zone: value('server-timezone'),
      daily: value('daily-reset-time'),
      day: value('weekly-reset-day'),
      weekly: value('weekly-reset-time'),
      official: shown('official-schedule'),
      custom: shown('custom-schedule'),
      note: shown('global-schedule-note'),
      line: document.getElementById('official-schedule-value').textContent,
    };
  });
}

const badge = (page) => page.$eval('#clock-sync-status', (b) => [b.textContent, b.classList.contains('is-offline')]);

describe('countdowns', () => {
  test('the strip counts to the active schedule on the game clock', async () => {
    const cases = [
      [{ ...KOREA }, BEFORE_KOREAN_RESET, ['Korea', '00:00:01', '00:00:00:01']],
      [{ ...KOREA, dailyTime: '07:00' }, '2024-01-09T20:00:00Z', ['Korea', '24:00:00', '07:00:00:00']],
      [{ preset: 'global', name: 'Global' }, BEFORE_KOREAN_RESET, ['Global', '--:--:--', '--:--:--:--']],
      [
        {
          preset: 'custom',
          name: 'Custom',
          timezone: 'America/New_York',
          dailyTime: '02:30',
          weeklyDay: 0,
          weeklyTime: '',
        },
        '2024-03-10T05:00:00Z',
        ['Custom', '02:30:00', '--:--:--:--'],
      ],
      // A zone the formatter refuses and a broken time count as not configured.
      [
        { preset: 'custom', name: 'Custom', timezone: 'Mars/Base', dailyTime: '05:00', weeklyTime: '5' },
        BEFORE_KOREAN_RESET,
        ['Custom', '--:--:--', '--:--:--:--'],
      ],
    ];
    for (const [serverSettings, time, expected] of cases) {
      const page = await openAt(time, { serverSettings });
      await waitForStrip(page, expected);
      assert.deepEqual(page.errors, []);
    }
  });

  test('the official clock offset moves the countdowns; a failed sync falls back to the device clock', async () => {
    const replies = [
      [
        { serverEpochMs: Date.parse('2024-01-09T19:59:50Z'), receivedEpochMs: Date.parse('2024-01-09T19:59:51.500Z') },
        ['OFFICIAL CLOCK', false],
        '00:00:11',
      ],
      [new Error('The official server did not return a clock header.'), ['DEVICE CLOCK', true], '00:00:10'],
    ];
    for (const [reply, expectedBadge, daily] of replies) {
      const page = await openAt('2024-01-09T19:59:50Z', {
        serverSettings: KOREA,
        runtime: {
          invoke: (command) => {
            if (command !== 'sync_game_clock') return null;
            if (reply instanceof Error) throw reply;
            return reply;
          },
        },
      });
      await waitForStrip(page, ['Korea', daily, '00:00:00:11'.replace('11', daily.slice(-2))]);
      assert.deepEqual(await badge(page), expectedBadge);
      // The badge has a border, and "DEVICE CLOCK" turns it amber with the text.
      const [border, text] = await page.$eval('#clock-sync-status', (b) => [
        getComputedStyle(b).borderTopColor,
        getComputedStyle(b).color,
      ]);
      assert.equal(text === 'rgb(242, 191, 93)', expectedBadge[1]);
      assert.equal(border.startsWith('rgba(242, 191, 93,'), expectedBadge[1], border);
      assert.equal(await page.$eval('#clock-sync-status', (b) => getComputedStyle(b).borderTopWidth), '1px');
      assert.deepEqual(commandArgs(page, 'sync_game_clock'), [{ service: 'korea' }]);
    }
  });

  test('the reset urgency of the Now card follows the countdown', async () => {
    const page = await openAt('2024-01-09T19:45:00Z', {
      serverSettings: KOREA,
      tasks: [task('a', { reset: 'daily' })],
    });
    await page.waitForFunction(() => document.getElementById('priority-card').classList.contains('is-critical'));
    const later = await openAt('2024-01-09T16:00:00Z', {
      serverSettings: KOREA,
      tasks: [task('a', { reset: 'daily' })],
    });
    assert.equal(
      await later.$eval(
        '#priority-card',
        (c) => c.classList.contains('is-critical') || c.classList.contains('is-warning'),
      ),
      false,
    );
  });

  test('the time-mode button writes the preview in the device or server zone and saves at once', async () => {
    const page = await openAt(BEFORE_KOREAN_RESET, {
      serverSettings: { ...KOREA, preset: 'custom', timezone: 'Asia/Tokyo' },
    });
    await openDialog(page);
    const preview = () => textsOf(page, ['next-reset-local', 'time-mode']);
    assert.deepEqual(await preview(), ['Wed, Jan 10, 05:00 AM', 'SERVER TIME']);
    await page.click('#time-mode');
    assert.deepEqual(await preview(), ['Tue, Jan 9, 08:00 PM', 'YOUR TIME']); // Chromium runs in UTC here
    assert.equal((await savedState(page)).serverSettings.timeMode, 'local');
  });
});

describe('the settings dialog', () => {
  test('presets fill the form and show the parts that fit them', async () => {
    const page = await openAt(BEFORE_KOREAN_RESET, {
      serverSettings: {
        preset: 'custom',
        name: 'Custom',
        timezone: 'Asia/Tokyo',
        dailyTime: '09:15',
        weeklyDay: 5,
        weeklyTime: '10:00',
      },
    });
    await openDialog(page);
    assert.deepEqual(await form(page), {
      preset: 'custom',
      zone: 'Asia/Tokyo',
      daily: '09:15',
      day: '5',
      weekly: '10:00',
      official: false,
      custom: true,
      note: false,
      line: '',
    });
    await page.selectOption('#server-preset', 'korea');
    assert.deepEqual(await form(page), {
      preset: 'korea',
      zone: 'Asia/Seoul',
      daily: '05:00',
      day: '3',
      weekly: '05:00',
      official: true,
      custom: false,
      note: false,
      line: 'Daily 05:00 · Wednesday 05:00',
    });
    await page.selectOption('#server-preset', 'custom');
    assert.deepEqual(await form(page), {
      preset: 'custom',
      zone: 'UTC',
      daily: '05:00',
      day: '3',
      weekly: '05:00',
      official: false,
      custom: true,
      note: false,
      line: 'Daily 05:00 · Wednesday 05:00',
    });
    await page.selectOption('#server-preset', 'global');
    assert.deepEqual(await form(page), {
      preset: 'global',
      zone: 'UTC',
      daily: '',
      day: '3',
      weekly: '',
      official: false,
      custom: true,
      note: true,
      line: 'Daily 05:00 · Wednesday 05:00',
    });
  });

  test('APPLY stores the schedule, redraws the strip and closes; automatic presets ignore the hidden fields', async () => {
    const page = await openAt(BEFORE_KOREAN_RESET, {
      serverSettings: {
        preset: 'custom',
        name: 'Custom',
        timezone: 'Antarctica/Troll',
        keepInTray: false,
        extra: 'kept',
      },
    });
    await openDialog(page);
    assert.equal(await page.inputValue('#server-timezone'), 'UTC', 'a zone the list lacks shows UTC');
    await page.fill('#daily-reset-time', '06:00');
    await page.click('#save-settings');
    assert.equal(await page.isVisible('#settings-dialog'), false);
    let stored = (await savedState(page)).serverSettings;
    assert.deepEqual(
      [stored.timezone, stored.dailyTime, stored.keepInTray, stored.extra],
      ['UTC', '06:00', false, 'kept'],
    );
    assert.equal((await strip(page))[1], '10:00:01');
    assert.deepEqual(await badge(page), ['CUSTOM CLOCK', false]);

    await openDialog(page);
    await page.selectOption('#server-preset', 'korea');
    // The custom fields are hidden now; a value changed there before must not count.
    await page.evaluate(() => {
      document.getElementById('daily-reset-time').value = '11:11';
      document.getElementById('weekly-reset-day').value = '6';
    });
    await page.click('#save-settings');
    stored = (await savedState(page)).serverSettings;
    assert.deepEqual(stored, { ...stored, ...KOREA });
    assert.deepEqual(await strip(page), ['Korea', '00:00:01', '00:00:00:01']);
    assert.deepEqual(await badge(page), ['DEVICE CLOCK', true], 'a plain browser counts on the device clock');
  });

  test('× and Escape close without applying, while a flipped switch stays flipped', async () => {
    for (const close of [(page) => page.click('#close-settings'), (page) => page.keyboard.press('Escape')]) {
      const page = await openAt(BEFORE_KOREAN_RESET, { serverSettings: KOREA });
      await openDialog(page);
      assert.equal(await page.getAttribute('#settings-toggle', 'aria-expanded'), 'true');
      await page.selectOption('#server-preset', 'global');
      await page.click('.settings-switch:has(#reset-notifications-toggle)');
      await close(page);
      assert.equal(await page.isVisible('#settings-dialog'), false);
      assert.equal(await page.getAttribute('#settings-toggle', 'aria-expanded'), 'false');
      const stored = (await savedState(page)).serverSettings;
      assert.deepEqual([stored.preset, stored.resetNotifications], ['korea', true]);
      await openDialog(page);
      assert.equal(await page.inputValue('#server-preset'), 'korea', 'reopening refills the form');
    }
  });

  test('a refused save keeps the dialog open and shows the error', async () => {
    const page = await openAt(BEFORE_KOREAN_RESET, { serverSettings: KOREA });
    await openDialog(page);
    await page.selectOption('#server-preset', 'global');
    await page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException('full', 'QuotaExceededError');
      };
    });
    await page.click('#save-settings');
    assert.equal(await page.isVisible('#settings-dialog'), true);
    assert.equal(await page.isVisible('#app-notice'), true);
    assert.equal((await strip(page))[0], 'Korea');
  });

  test('start at login: every status of the switch', async () => {
    const plain = await openAt(BEFORE_KOREAN_RESET);
    await plain.click('#settings-toggle');
    assert.deepEqual(await startup(plain), ['AVAILABLE IN THE DESKTOP APP', 'startup-status', false, true, GREY]);

    const cases = [
      [
        { enabled: true, locked: false, source: 'registry' },
        ['STARTUP ENABLED', 'startup-status is-success', true, false, GREEN],
      ],
      [
        { enabled: false, locked: false, source: 'registry' },
        ['STARTUP DISABLED', 'startup-status', false, false, GREY],
      ],
      [
        { enabled: true, locked: true, source: 'package' },
        ['CONTROLLED BY THE SYSTEM', 'startup-status', true, true, GREY],
      ],
      [
        new Error('Permission denied'),
        ['STARTUP SETTING WAS NOT CHANGED', 'startup-status is-error', false, false, RED],
      ],
    ];
    for (const [reply, expected] of cases) {
      const page = await openAt(BEFORE_KOREAN_RESET, {
        runtime: { label: 'settings', invoke: desktop({ startup_status: reply }) },
        query: '?settings',
      });
      await page.waitForFunction((text) => document.getElementById('startup-status').textContent === text, expected[0]);
      assert.deepEqual(await startup(page), expected);
    }
  });

  test('start at login: a change asks the host and a refusal puts the switch back', async () => {
    let enabled = false;
    const invoke = desktop({
      startup_status: () => ({ enabled, locked: false, source: 'registry' }),
      set_startup_enabled: (args) => {
        if (args.enabled && enabled === false && invoke.refuse)
          throw new Error('Desktop startup settings did not enable the app.');
        enabled = args.enabled;
        return { enabled, locked: false, source: 'registry' };
      },
    });
    const page = await openAt(BEFORE_KOREAN_RESET, { runtime: { label: 'settings', invoke }, query: '?settings' });
    await page.waitForFunction(() => document.getElementById('startup-status').textContent === 'STARTUP DISABLED');
    await page.click('.settings-switch:has(#startup-toggle)');
    await page.waitForFunction(() => document.getElementById('startup-status').textContent === 'STARTUP ENABLED');
    await page.click('.settings-switch:has(#startup-toggle)');
    await page.waitForFunction(() => document.getElementById('startup-status').textContent === 'STARTUP DISABLED');
    invoke.refuse = true;
    await page.click('.settings-switch:has(#startup-toggle)');
    await page.waitForFunction(
      () => document.getElementById('startup-status').textContent === 'STARTUP IS CONTROLLED BY THE SYSTEM',
    );
    assert.deepEqual(await startup(page), [
      'STARTUP IS CONTROLLED BY THE SYSTEM',
      'startup-status is-error',
      false,
      false,
      RED,
    ]);
    assert.deepEqual(
      commandArgs(page, 'set_startup_enabled').map((args) => args.enabled),
      [true, false, true],
    );
  });

  test('reminder status lines', async () => {
    const plainOff = await openAt(BEFORE_KOREAN_RESET);
    await openDialog(plainOff);
    assert.equal(await reminderLine(plainOff), 'RESET REMINDERS OFF');
    await plainOff.click('.settings-switch:has(#reset-notifications-toggle)');
    await plainOff.waitForFunction(
      () => document.getElementById('reset-notifications-status').textContent === 'REMINDERS ON - IN-APP ALERTS',
    );

    const cases = [
      [{ mode: 'system', reason: '' }, 'REMINDERS ON - DESKTOP NOTIFICATIONS'],
      [{ mode: 'in-app', reason: 'blocked' }, 'DESKTOP NOTIFICATIONS BLOCKED - IN-APP REMINDERS ON'],
      [{ mode: 'in-app', reason: 'unavailable' }, 'REMINDERS ON - IN-APP ALERTS'],
      [new Error('Notifications are unavailable in this window'), 'REMINDERS ON - IN-APP ALERTS'],
    ];
    for (const [reply, text] of cases) {
      const page = await openAt(BEFORE_KOREAN_RESET, {
        serverSettings: { ...KOREA, resetNotifications: true },
        query: '?settings',
        runtime: { label: 'settings', invoke: desktop({ reset_notification_status: reply }) },
      });
      await page.waitForFunction(
        (want) => document.getElementById('reset-notifications-status').textContent === want,
        text,
      );
    }
  });
});

describe('reminders in the page', () => {
  test('due reminders show in the alert, at most two, and their keys are stored once', async () => {
    const tasks = [
      task('a', { reset: 'daily' }),
      task('b', { reset: 'daily', current: 1 }),
      task('c', { reset: 'weekly' }),
      task('d'),
    ];
    const page = await openAt('2024-01-09T19:50:00Z', {
      serverSettings: { ...KOREA, resetNotifications: true },
      tasks,
      preferences: { resetReminderKeys: ['daily:1'] },
      runtime: { invoke: desktop({ show_reset_notification: { mode: 'in-app', reason: 'unavailable' } }) },
    });
    await page.waitForFunction(() => !document.getElementById('reset-reminder-alert').hidden);
    await until(() => commandArgs(page, 'show_reset_notification').length === 2);
    const entries = await page.$$eval('#reset-reminder-list article', (list) =>
      list.map((a) => [a.dataset.key, a.innerHTML]),
    );
    const reset = Date.parse('2024-01-09T20:00:00Z');
    assert.deepEqual(entries, [
      [`daily:${reset}`, '<strong>Daily reset soon</strong><p>1 incomplete task on Korea. Reset in 10 min.</p>'],
      [`weekly:${reset}`, '<strong>Weekly reset soon</strong><p>1 incomplete task on Korea. Reset in 10 min.</p>'],
    ]);
    await page.waitForFunction(
      () => JSON.parse(localStorage.getItem('velmora-hollet:hud-state:v6')).preferences.resetReminderKeys.length === 3,
    );
    assert.deepEqual((await savedState(page)).preferences.resetReminderKeys, [
      `weekly:${reset}`,
      `daily:${reset}`,
      'daily:1',
    ]);
    await page.click('#dismiss-reset-reminder');
    assert.equal(await page.isVisible('#reset-reminder-alert'), false);
    assert.equal(await page.$$eval('#reset-reminder-list > *', (list) => list.length), 0);
  });

  test('a reminder shown by the desktop keeps the page quiet; switching reminders off hides the alert', async () => {
    const page = await openAt('2024-01-09T19:50:00Z', {
      serverSettings: { ...KOREA, resetNotifications: true },
      tasks: [task('a', { reset: 'daily' })],
      runtime: {
        invoke: desktop({
          show_reset_notification: { mode: 'system', reason: '' },
          open_settings_window: new Error('no window'),
        }),
      },
    });
    await until(() => commandArgs(page, 'show_reset_notification').length > 0);
    await page.waitForFunction(
      () => JSON.parse(localStorage.getItem('velmora-hollet:hud-state:v6')).preferences.resetReminderKeys.length === 1,
    );
    assert.equal(await page.isVisible('#reset-reminder-alert'), false);
    await page.evaluate(() => {
      document.getElementById('reset-reminder-alert').hidden = false;
    });
    await openDialog(page); // the settings window fails to open: the dialog opens in the page
    await page.click('.settings-switch:has(#reset-notifications-toggle)');
    await page.waitForFunction(() => document.getElementById('reset-reminder-alert').hidden);
    assert.equal(await page.$eval('#reset-notifications-status', (line) => line.textContent), 'RESET REMINDERS OFF');
  });
});

describe('settings window and main window', () => {
  test('APPLY in the settings window reaches the main window through the storage event', async () => {
    const main = await openAt(BEFORE_KOREAN_RESET, { serverSettings: KOREA });
    await waitForStrip(main, ['Korea', '00:00:01', '00:00:00:01']);
    const settings = await main.context().newPage();
    await settings.goto(main.url() + '?settings');
    await settings.waitForFunction(() => document.body.classList.contains('settings-window'));
    await settings.selectOption('#server-preset', 'custom');
    await settings.fill('#daily-reset-time', '06:00');
    await settings.click('#save-settings');
    await main.waitForFunction(() => document.getElementById('server-name').textContent === 'Custom');
    assert.deepEqual(await strip(main), ['Custom', '10:00:01', '00:09:00:01']);
    assert.deepEqual(await badge(main), ['CUSTOM CLOCK', false]);
    // Another key, and a value without server settings.
    await settings.evaluate(() => localStorage.setItem('velmora-hollet:map-state:v1', '{}'));
    await settings.evaluate((key) => localStorage.setItem(key, '{"schemaVersion":6}'), HUD_STORAGE_KEY);
    await main.waitForFunction(() => document.getElementById('server-name').textContent === 'Global');
    await settings.evaluate((key) => localStorage.setItem(key, '{broken'), HUD_STORAGE_KEY);
    assert.deepEqual(main.errors, []);
  });

  test('the settings role draws only the dialog, on a bare shell; fields are 32 px high in both roles', async () => {
    const looks = (page) =>
      page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        const bare = (selector) => {
          const s = style(selector);
          return [s.borderTopWidth, s.borderTopLeftRadius, s.backgroundColor, s.backgroundImage, s.boxShadow];
        };
        const dialog = style('#settings-dialog');
        return {
          shell: bare('.hollet-shell'),
          panel: bare('.hud-panel'),
          dialog: [dialog.borderTopColor, dialog.borderTopLeftRadius, dialog.boxShadow],
          fields: ['#server-preset', '#daily-reset-time'].map((s) => document.querySelector(s).offsetHeight),
        };
      });
    const settings = await openAt(BEFORE_KOREAN_RESET, {
      query: '?settings',
      serverSettings: { preset: 'custom', name: 'Custom' },
    });
    const none = ['0px', '0px', 'rgba(0, 0, 0, 0)', 'none', 'none'];
    assert.deepEqual(await looks(settings), {
      shell: none,
      panel: none,
      dialog: [
        'rgba(95, 230, 233, 0.5)',
        '10px',
        'rgba(0, 0, 0, 0.72) 0px 20px 42px 0px, rgba(54, 226, 224, 0.05) 0px 0px 28px 0px inset',
      ],
      fields: [32, 32],
    });
    const main = await openAt(BEFORE_KOREAN_RESET, { serverSettings: { preset: 'custom', name: 'Custom' } });
    await openDialog(main);
    assert.deepEqual((await looks(main)).fields, [32, 32]);
  });
});

async function openDialog(page) {
  await page.click('#settings-toggle');
}

function desktop(replies) {
  const invoke = async (command, args) => {
    let reply = replies[command];
    if (typeof reply === 'function') reply = reply(args);
    if (reply instanceof Error) throw reply;
    return reply ?? null;
  };
  return invoke;
}

function startup(page) {
  return page.$eval('#startup-toggle', (toggle) => {
    const line = document.getElementById('startup-status');
    return [line.textContent, line.className, toggle.checked, toggle.disabled, getComputedStyle(line).color];
  });
}

// The status lines' colours: neutral, "is-success" and "is-error".
const GREY = 'rgb(160, 187, 196)';
const GREEN = 'rgb(85, 241, 205)';
const RED = 'rgb(255, 126, 102)';

function reminderLine(page) {
  return page.$eval('#reset-notifications-status', (line) => line.textContent);
}
