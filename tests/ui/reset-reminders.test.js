import { test } from 'node:test';
import assert from 'node:assert/strict';
import { collectResetReminders, normalizeResetReminderSettings } from '../../ui/reset-reminders.js';
import { createReminderTransport, deliverResetReminders } from '../../ui/notification-delivery.js';
import { nextResetAt, secondsUntil } from '../../ui/reset-schedule.js';

const KOREA = { name: 'Korea', timezone: 'Asia/Seoul', dailyTime: '05:00', weeklyDay: 3, weeklyTime: '05:00' };
const DAILY_RESET = Date.parse('2024-01-08T20:00:00Z'); // Tuesday 05:00 Seoul

// What the page's check hands over at a given instant of the (fake) game clock.
function inputAt(nowMs, { sentKeys = [], incomplete = { daily: 3, weekly: 0 }, serverName = 'Korea' } = {}) {
  const resetAt = { daily: nextResetAt(KOREA, 'daily', nowMs), weekly: nextResetAt(KOREA, 'weekly', nowMs) };
  return {
    settings: { enabled: true, leadMinutes: 15, sentKeys },
    permission: 'granted',
    seconds: { daily: secondsUntil(resetAt.daily, nowMs), weekly: secondsUntil(resetAt.weekly, nowMs) },
    resetAt,
    incomplete,
    serverName,
  };
}

test('a reminder is due inside the lead time, with the count, server and minutes left', () => {
  const cases = [
    // [seconds left, incomplete, server, body or null for none]
    [899, 3, 'Korea', '3 incomplete tasks on Korea. Reset in 15 min.'],
    [900, 1, 'Korea', '1 incomplete task on Korea. Reset in 15 min.'],
    [30, 2, '', '2 incomplete tasks on your server. Reset in 1 min.'],
    [1, 2, 'Korea', '2 incomplete tasks on Korea. Reset in 1 min.'],
    [901, 3, 'Korea', null],
    [600, 0, 'Korea', null],
  ];
  for (const [left, count, serverName, body] of cases) {
    const { reminders } = collectResetReminders(
      inputAt(DAILY_RESET - left * 1000, { incomplete: { daily: count, weekly: 0 }, serverName }),
    );
    if (body === null) {
      assert.deepEqual(reminders, [], `${left}s ${count}`);
      continue;
    }
    assert.deepEqual(reminders, [{ key: `daily:${DAILY_RESET}`, kind: 'daily', title: 'Daily reset soon', body }]);
  }
  // Zero seconds left (the instant itself, as a caller may still hold it) gives one minute.
  const zero = collectResetReminders({ ...inputAt(DAILY_RESET - 60_000), seconds: { daily: 0 } });
  assert.match(zero.reminders[0].body, /Reset in 1 min\.$/);
});

test('nothing is due when switched off, not granted, or the inputs are missing or broken', () => {
  const base = inputAt(DAILY_RESET - 60_000);
  const cases = [
    { ...base, settings: { ...base.settings, enabled: false } },
    { ...base, permission: 'denied' },
    { ...base, resetAt: { daily: null } },
    { ...base, seconds: { daily: -1 } },
    { ...base, seconds: { daily: 'soon' } },
    { ...base, seconds: {} },
    { ...base, incomplete: undefined },
  ];
  for (const input of cases) assert.deepEqual(collectResetReminders(input).reminders, []);
});

test('each reset instant is reminded once per kind; the next reset has a new key', async () => {
  let sentKeys = [];
  const shown = [];
  const deliver = async (reminder) => {
    shown.push(reminder.key);
  };
  // Every 30 s from 20 minutes before the Tuesday reset to 20 minutes before the next one.
  for (let now = DAILY_RESET - 20 * 60_000; now <= DAILY_RESET + 86_400_000 - 10 * 60_000; now += 30_000) {
    const result = await deliverResetReminders(
      inputAt(now, { sentKeys, incomplete: { daily: 2, weekly: 1 } }),
      deliver,
    );
    sentKeys = result.sentKeys;
  }
  const weeklyReset = Date.parse('2024-01-09T20:00:00Z');
  assert.deepEqual(shown, [`daily:${DAILY_RESET}`, `daily:${DAILY_RESET + 86_400_000}`, `weekly:${weeklyReset}`]);
  assert.deepEqual(sentKeys, [`weekly:${weeklyReset}`, `daily:${DAILY_RESET + 86_400_000}`, `daily:${DAILY_RESET}`]);
});

test('a failed delivery keeps no key and is tried again; keys stay unique and at most 20', async () => {
  const old = Array.from({ length: 20 }, (_, index) => `daily:${index}`);
  const input = inputAt(DAILY_RESET - 60_000, { sentKeys: old, incomplete: { daily: 1, weekly: 0 } });
  const failure = new Error('no display');
  const failed = await deliverResetReminders(input, async () => {
    throw failure;
  });
  assert.deepEqual(failed, { sentKeys: old, delivered: 0, failures: [failure] });
  const sent = await deliverResetReminders(input, async () => {});
  assert.equal(sent.delivered, 1);
  assert.deepEqual(sent.sentKeys, [`daily:${DAILY_RESET}`, ...old.slice(0, 19)]);
});

test('reminder settings are normalised', () => {
  const cases = [
    [undefined, { enabled: false, leadMinutes: 15, sentKeys: [] }],
    [
      { enabled: 'yes', leadMinutes: 0, sentKeys: 'a' },
      { enabled: false, leadMinutes: 15, sentKeys: [] },
    ],
    [
      { enabled: true, leadMinutes: 2.9, sentKeys: ['a', '', 'a', 7] },
      { enabled: true, leadMinutes: 5, sentKeys: ['a', '7'] },
    ],
    [
      { leadMinutes: '600', sentKeys: Array.from({ length: 25 }, (_, i) => `k${i}`) },
      { enabled: false, leadMinutes: 120, sentKeys: Array.from({ length: 20 }, (_, i) => `k${i}`) },
    ],
    [{ leadMinutes: 'ten' }, { enabled: false, leadMinutes: 15, sentKeys: [] }],
  ];
  for (const [value, expected] of cases) assert.deepEqual(normalizeResetReminderSettings(value), expected);
});

test('the transport uses the desktop notification only when the host shows it', async () => {
  const reminder = { key: 'daily:1', title: 'Daily reset soon', body: 'x' };
  const replies = [
    [{ mode: 'system', reason: '' }, false],
    [{ mode: 'in-app', reason: 'unavailable' }, true],
    [new Error('Only the main window may send reset reminders'), true],
  ];
  for (const [reply, inApp] of replies) {
    const calls = [];
    const shown = [];
    const invoke = async (command, args) => {
      calls.push([command, args]);
      if (reply instanceof Error) throw reply;
      return reply;
    };
    await createReminderTransport(invoke, async (r) => shown.push(r)).deliver(reminder);
    assert.deepEqual(calls, [['show_reset_notification', { title: 'Daily reset soon', body: 'x' }]]);
    assert.deepEqual(shown, inApp ? [reminder] : []);
  }
  const browser = createReminderTransport(undefined, async () => {});
  assert.deepEqual(await browser.status(), { mode: 'in-app', reason: 'preview' });
  const shown = [];
  await createReminderTransport(undefined, async (r) => shown.push(r)).deliver(reminder);
  assert.deepEqual(shown, [reminder]);
});
