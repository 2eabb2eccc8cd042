import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  formatCountdown,
  GLOBAL_RESET_SCHEDULE,
  nextResetAt,
  secondsUntil,
  zonedDateToUtc,
} from '../../ui/reset-schedule.js';

const KOREA = {
  name: 'Korea',
  timezone: 'Asia/Seoul',
  dailyTime: '05:00',
  weeklyDay: 3,
  weeklyTime: '05:00',
  automatic: true,
};
const at = (iso) => Date.parse(iso);

// The device's own zone must not matter: the schedule works in the server's zone only.
const DEVICE_ZONES = ['UTC', 'America/Los_Angeles', 'Asia/Seoul', 'Pacific/Kiritimati'];

function countdown(schedule, kind, nowMs) {
  return formatCountdown(secondsUntil(nextResetAt(schedule, kind, nowMs), nowMs), kind === 'weekly');
}

test('countdowns to the next reset, whatever the device zone', () => {
  const cases = [
    // [schedule, kind, now, countdown]
    [KOREA, 'daily', '2024-01-09T19:59:59Z', '00:00:01'], // 04:59:59 Seoul
    [KOREA, 'daily', '2024-01-09T20:00:00Z', '24:00:00'], // exactly at the reset: the next day's
    [KOREA, 'weekly', '2024-01-09T20:00:00Z', '07:00:00:00'], // Wednesday 05:00 Seoul
    [KOREA, 'weekly', '2024-01-08T20:00:00Z', '01:00:00:00'], // Tuesday 05:00 Seoul
    [KOREA, 'weekly', '2024-01-09T19:59:59Z', '00:00:00:01'],
    // West of UTC: Sunday 22:00 in Los Angeles is already Monday in UTC.
    [
      { ...KOREA, timezone: 'America/Los_Angeles', weeklyDay: 0, weeklyTime: '23:00' },
      'weekly',
      '2024-01-08T06:00:00Z',
      '00:01:00:00',
    ],
    [{ ...KOREA, timezone: 'America/Los_Angeles', dailyTime: '00:30' }, 'daily', '2024-01-08T07:00:00Z', '01:30:00'],
    // A whole day across the spring-forward night in New York holds 23 hours.
    [{ ...KOREA, timezone: 'America/New_York', dailyTime: '12:00' }, 'daily', '2024-03-09T17:00:00Z', '23:00:00'],
    [{ ...KOREA, timezone: 'Europe/Berlin', dailyTime: '12:00' }, 'daily', '2024-10-26T10:00:00Z', '25:00:00'],
  ];
  for (const zone of DEVICE_ZONES) {
    process.env.TZ = zone;
    for (const [schedule, kind, now, expected] of cases) {
      assert.equal(countdown(schedule, kind, at(now)), expected, `${kind} ${schedule.timezone} at ${now} on ${zone}`);
    }
  }
  process.env.TZ = 'UTC';
});

test('a wall-clock time skipped by the clock change resolves an hour later', () => {
  const newYork = { ...KOREA, timezone: 'America/New_York', dailyTime: '02:30' };
  assert.equal(nextResetAt(newYork, 'daily', at('2024-03-10T05:00:00Z')), at('2024-03-10T07:30:00Z'));
  assert.equal(zonedDateToUtc(2024, 3, 10, 2, 30, 'America/New_York'), at('2024-03-10T07:30:00Z'));
});

test('schedules without a usable time or zone are not configured, and never throw', () => {
  const now = at('2024-01-09T12:00:00Z');
  const cases = [
    GLOBAL_RESET_SCHEDULE,
    { ...KOREA, dailyTime: '', weeklyTime: '' },
    { ...KOREA, timezone: 'Mars/Olympus' },
    { ...KOREA, timezone: undefined },
    { ...KOREA, dailyTime: '5:00', weeklyTime: '05:00:00' },
    { ...KOREA, dailyTime: '24:00', weeklyTime: 'noon' },
    { ...KOREA, dailyTime: 500, weeklyDay: 9 },
    null,
  ];
  for (const schedule of cases) {
    for (const kind of ['daily', 'weekly']) {
      assert.equal(nextResetAt(schedule, kind, now), null, JSON.stringify(schedule) + kind);
    }
  }
  assert.equal(formatCountdown(secondsUntil(null, now), false), '--:--:--');
  assert.equal(formatCountdown(secondsUntil(undefined, now), true), '--:--:--:--');
});

test('the weekly day is taken as a number and the reset falls on that weekday in the zone', () => {
  const now = at('2024-01-09T12:00:00Z');
  for (let day = 0; day < 7; day += 1) {
    const next = nextResetAt({ ...KOREA, weeklyDay: String(day) }, 'weekly', now);
    const local = new Date(next + 9 * 3_600_000); // Seoul keeps no daylight time
    assert.equal(local.getUTCDay(), day);
    assert.equal(local.getUTCHours(), 5);
    assert.ok(next > now && next - now <= 7 * 86_400_000);
  }
});

test('countdown text pads every field and never caps the hours without days', () => {
  const cases = [
    [0, false, '00:00:00'],
    [0, true, '00:00:00:00'],
    [59, false, '00:00:59'],
    [3_661, true, '00:01:01:01'],
    [90_061, false, '25:01:01'],
    [90_061, true, '01:01:01:01'],
    [1_000 * 86_400, true, '1000:00:00:00'],
  ];
  for (const [seconds, withDays, text] of cases) assert.equal(formatCountdown(seconds, withDays), text);
  assert.equal(secondsUntil(at('2024-01-01T00:00:01.999Z'), at('2024-01-01T00:00:00Z')), 1);
  assert.equal(secondsUntil(at('2024-01-01T00:00:00Z'), at('2024-01-01T00:00:05Z')), 0);
});
