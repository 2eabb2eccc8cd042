// Reset schedule: the next daily or weekly reset instant of a schedule, computed in the
// server's time zone with the platform's date formatter, and the countdown text. Pure:
// no document, no window, so Node imports it as the page does.
//
// A schedule the formatter cannot handle (a zone it refuses, a time that is not HH:MM)
// counts as not configured: the once-a-second clock must never throw.

export const GLOBAL_RESET_SCHEDULE = Object.freeze({
  name: 'Global',
  timezone: 'UTC',
  dailyTime: '',
  weeklyDay: 3,
  weeklyTime: '',
  automatic: false,
});

const WEEK_DAYS = 7;
const TIME_PATTERN = /^(\d{2}):(\d{2})$/;

// One formatter per zone; building them is far dearer than using them.
const formatters = new Map();

function zoneFormatter(timezone) {
  let formatter = formatters.get(timezone);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat('en-CA', {
      timeZone: timezone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
      hourCycle: 'h23',
    });
    formatters.set(timezone, formatter);
  }
  return formatter;
}

// Calendar fields of an instant in a zone; throws a RangeError for a zone the platform refuses.
export function zonedParts(epochMs, timezone) {
  const fields = {};
  for (const part of zoneFormatter(timezone).formatToParts(new Date(epochMs))) {
    if (part.type !== 'literal') fields[part.type] = Number(part.value);
  }
  return fields;
}

function utcOf({ year, month, day, hour = 0, minute = 0, second = 0 }) {
  return Date.UTC(year, month - 1, day, hour, minute, second);
}

// The instant at which the zone's wall clock reads the given time. Three correcting passes;
// a time skipped or repeated by a clock change resolves to wherever the passes land.
export function zonedDateToUtc(year, month, day, hour, minute, timezone) {
  const desired = Date.UTC(year, month - 1, day, hour, minute, 0);
  let guess = desired;
  for (let pass = 0; pass < 3; pass += 1) {
    guess += desired - utcOf(zonedParts(guess, timezone));
  }
  return guess;
}

export function shiftedDate(year, month, day, days) {
  const date = new Date(Date.UTC(year, month - 1, day + days));
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

function parseTime(text) {
  const match = typeof text === 'string' ? TIME_PATTERN.exec(text) : null;
  if (!match) return null;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  return hour <= 23 && minute <= 59 ? { hour, minute } : null;
}

function weekdayOf({ year, month, day }) {
  return new Date(Date.UTC(year, month - 1, day)).getUTCDay();
}

// The next reset of `kind` ("daily" or "weekly") strictly after nowMs, in epoch
// milliseconds, or null when the schedule sets no usable time for that kind.
export function nextResetAt(schedule, kind, nowMs) {
  const time = parseTime(kind === 'weekly' ? schedule?.weeklyTime : schedule?.dailyTime);
  if (!time || !Number.isFinite(nowMs)) return null;
  const timezone = schedule.timezone;
  if (typeof timezone !== 'string' || timezone === '') return null;
  let serverNow;
  try {
    serverNow = zonedParts(nowMs, timezone);
  } catch {
    return null;
  }
  const at = (date) => zonedDateToUtc(date.year, date.month, date.day, time.hour, time.minute, timezone);
  if (kind === 'weekly') {
    const weeklyDay = Number(schedule.weeklyDay);
    if (!Number.isInteger(weeklyDay) || weeklyDay < 0 || weeklyDay > 6) return null;
    const days = (weeklyDay - weekdayOf(serverNow) + WEEK_DAYS) % WEEK_DAYS;
    const date = shiftedDate(serverNow.year, serverNow.month, serverNow.day, days);
    const candidate = at(date);
    return candidate > nowMs ? candidate : at(shiftedDate(date.year, date.month, date.day, WEEK_DAYS));
  }
  const candidate = at(serverNow);
  return candidate > nowMs ? candidate : at(shiftedDate(serverNow.year, serverNow.month, serverNow.day, 1));
}

// Whole seconds from nowMs to an instant, rounded down and never below 0; null for none.
export function secondsUntil(instantMs, nowMs) {
  if (instantMs === null || instantMs === undefined) return null;
  return Math.max(0, Math.floor((instantMs - nowMs) / 1000));
}

const pad = (value) => String(value).padStart(2, '0');

// "DD:HH:MM:SS" with days, "HH:MM:SS" (hours uncapped) without; dashes for none.
export function formatCountdown(seconds, withDays) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) {
    return withDays ? '--:--:--:--' : '--:--:--';
  }
  const whole = Math.max(0, Math.floor(seconds));
  const tail = [Math.floor((whole % 3600) / 60), whole % 60];
  if (withDays) {
    return [Math.floor(whole / 86_400), Math.floor((whole % 86_400) / 3600), ...tail].map(pad).join(':');
  }
  return [Math.floor(whole / 3600), ...tail].map(pad).join(':');
}
