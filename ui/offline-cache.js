// Last good copies of website replies, kept in local storage as one bounded JSON list
// (newest write first). Nothing here is precious: every entry is only a fallback for
// when the website cannot be reached, so every failure degrades to "not cached" and no
// operation throws. The object keeps no copy in memory, so several cache objects over
// one storage (in one window or several) always see each other's writes.

export const OFFLINE_CACHE_STORAGE_KEY = 'zorvel-hollet:offline-cache:v1';

const MAX_KEY_LENGTH = 180;
const LIMITS = {
  maxEntries: { fallback: 36, min: 1, max: 100 },
  maxEntryBytes: { fallback: 180_000, min: 1_024, max: 300_000 },
  maxBytes: { fallback: 850_000, max: 2_000_000 },
};

function numericOption(value, { fallback, min, max }) {
  const number = Number(value);
  const chosen = value == null || value === '' || !Number.isFinite(number) || number === 0 ? fallback : number;
  return Math.min(max, Math.max(min, chosen));
}

function normalizeOptions(options) {
  const source = options && typeof options === 'object' ? options : {};
  const maxEntryBytes = numericOption(source.maxEntryBytes, LIMITS.maxEntryBytes);
  return {
    storageKey:
      typeof source.storageKey === 'string' && source.storageKey !== '' ? source.storageKey : OFFLINE_CACHE_STORAGE_KEY,
    maxEntries: numericOption(source.maxEntries, LIMITS.maxEntries),
    maxEntryBytes,
    maxBytes: numericOption(source.maxBytes, { ...LIMITS.maxBytes, min: maxEntryBytes }),
    now: typeof source.now === 'function' ? source.now : () => Date.now(),
  };
}

export function normalizeCacheKey(key) {
  return String(key ?? '')
    .trim()
    .toLocaleLowerCase('en-US')
    .slice(0, MAX_KEY_LENGTH);
}

// The JSON text of a value, or null when it has none (cycles, BigInt, functions...).
function jsonText(value) {
  try {
    const text = JSON.stringify(value);
    return typeof text === 'string' ? text : null;
  } catch {
    return null;
  }
}

function usableTime(value) {
  if (typeof value !== 'number' && !(typeof value === 'string' && value.trim() !== '')) return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

export function createOfflineCache(storage, options) {
  const settings = normalizeOptions(options);

  function readList() {
    let text;
    try {
      text = storage.getItem(settings.storageKey);
    } catch {
      return [];
    }
    if (text == null) return [];
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      return [];
    }
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry) => entry !== null && typeof entry === 'object' && !Array.isArray(entry));
  }

  function writeList(list) {
    try {
      storage.setItem(settings.storageKey, JSON.stringify(list));
      return true;
    } catch {
      return false;
    }
  }

  function get(key) {
    const normalized = normalizeCacheKey(key);
    const entry = readList().find((candidate) => candidate.key === normalized);
    if (!entry || !('value' in entry) || entry.value === undefined) return null;
    const cachedAt = usableTime(entry.cachedAt);
    if (cachedAt === null) return null;
    return { value: JSON.parse(JSON.stringify(entry.value)), cachedAt, stale: true };
  }

  function put(key, value) {
    const normalized = normalizeCacheKey(key);
    if (normalized === '' || value === undefined) return false;
    const text = jsonText(value);
    if (text === null || text.length > settings.maxEntryBytes) return false;

    const fresh = { key: normalized, cachedAt: settings.now(), value: JSON.parse(text) };
    const list = [fresh, ...readList().filter((entry) => entry.key !== normalized)].slice(0, settings.maxEntries);

    // The list's JSON text is "[" + entries joined by "," + "]"; track its length
    // entry by entry instead of serialising the whole list after every drop.
    const sizes = list.map((entry) => JSON.stringify(entry).length);
    let total = 2 + sizes.reduce((sum, size) => sum + size, 0) + (list.length - 1);
    while (list.length > 1 && total > settings.maxBytes) {
      list.pop();
      total -= sizes.pop() + 1;
    }
    return writeList(list);
  }

  function removePrefix(prefix) {
    const normalized = normalizeCacheKey(prefix);
    if (normalized === '') return 0;
    const list = readList();
    const kept = list.filter((entry) => !String(entry.key ?? '').startsWith(normalized));
    const removed = list.length - kept.length;
    if (removed === 0) return 0;
    try {
      if (kept.length > 0) storage.setItem(settings.storageKey, JSON.stringify(kept));
      else storage.removeItem(settings.storageKey);
    } catch {
      return 0;
    }
    return removed;
  }

  function clear() {
    try {
      storage.removeItem(settings.storageKey);
    } catch {
      // An unavailable storage holds nothing to clear.
    }
  }

  return { get, put, removePrefix, clear };
}

export function formatCacheAge(cachedAt, now = Date.now()) {
  const elapsed = Math.floor((Number(now) - Number(cachedAt)) / 1000);
  const seconds = Number.isFinite(elapsed) ? Math.max(0, elapsed) : 0;
  if (seconds < 60) return 'just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 48) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
