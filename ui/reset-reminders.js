// Reset reminders: which reminders are due before the next daily and weekly resets, and
// the keys of those already sent. Pure, so Node tests it with a fake clock.

export const DEFAULT_LEAD_MINUTES = 15;
const MIN_LEAD_MINUTES = 5;
const MAX_LEAD_MINUTES = 120;
export const MAX_SENT_KEYS = 20;
const KINDS = ['daily', 'weekly'];
const KIND_TITLES = { daily: 'Daily', weekly: 'Weekly' };

// Texts, non-empty, first occurrence kept, at most `limit`.
export function uniqueKeys(keys, limit = MAX_SENT_KEYS) {
  const seen = new Set();
  for (const key of Array.isArray(keys) ? keys : []) {
    const text = String(key ?? '');
    if (text && !seen.has(text)) seen.add(text);
    if (seen.size === limit) break;
  }
  return [...seen];
}

export function normalizeResetReminderSettings(value) {
  const source = value && typeof value === 'object' ? value : {};
  const lead = Math.floor(Number(source.leadMinutes));
  return {
    enabled: source.enabled === true,
    leadMinutes: lead ? Math.min(MAX_LEAD_MINUTES, Math.max(MIN_LEAD_MINUTES, lead)) : DEFAULT_LEAD_MINUTES,
    sentKeys: uniqueKeys(source.sentKeys),
  };
}

function reminderBody(count, serverName, seconds) {
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  const server = serverName ? String(serverName) : 'your server';
  return `${count} incomplete ${count === 1 ? 'task' : 'tasks'} on ${server}. Reset in ${minutes} min.`;
}

// input: { settings, permission, seconds, resetAt, incomplete, serverName }, each of the
// three per-kind members an object { daily, weekly }.
export function collectResetReminders(input = {}) {
  const settings = normalizeResetReminderSettings(input.settings);
  const reminders = [];
  if (!settings.enabled || input.permission !== 'granted') return { reminders, settings };
  for (const kind of KINDS) {
    const seconds = Number(input.seconds?.[kind] ?? Number.NaN);
    const remaining = Math.max(0, Math.floor(Number(input.incomplete?.[kind]) || 0));
    const resetAt = Math.floor(Number(input.resetAt?.[kind]) || 0);
    if (remaining === 0 || resetAt === 0 || !Number.isFinite(seconds)) continue;
    if (seconds < 0 || seconds > settings.leadMinutes * 60) continue;
    const key = `${kind}:${resetAt}`;
    if (settings.sentKeys.includes(key)) continue;
    settings.sentKeys = [key, ...settings.sentKeys];
    reminders.push({
      key,
      kind,
      title: `${KIND_TITLES[kind]} reset soon`,
      body: reminderBody(remaining, input.serverName, seconds),
    });
  }
  settings.sentKeys = settings.sentKeys.slice(0, MAX_SENT_KEYS);
  return { reminders, settings };
}
