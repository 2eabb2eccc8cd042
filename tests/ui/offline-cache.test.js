import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createOfflineCache, formatCacheAge, OFFLINE_CACHE_STORAGE_KEY } from '../../ui/offline-cache.js';
import { memoryStorage as storageDouble } from '../support/memory-storage.js';

const memoryStorage = (initial) => storageDouble(initial, { mainKey: OFFLINE_CACHE_STORAGE_KEY });

function clock(start = 1_000) {
  let time = start;
  const now = () => time;
  now.advance = (ms = 1) => (time += ms);
  return now;
}

const storedKeys = (storage) => JSON.parse(storage.raw()).map((entry) => entry.key);

test('keys are trimmed, lower-cased and cut to 180 characters', () => {
  const cache = createOfflineCache(memoryStorage(), { now: clock() });
  assert.equal(cache.put('Search:All:Glimmer Moss ', { results: [1] }), true);
  assert.deepEqual(cache.get('search:all:glimmer moss').value, { results: [1] });

  const base = 'k'.repeat(180);
  cache.put(`${base}${'a'.repeat(20)}`, 'first');
  cache.put(`${base}${'b'.repeat(20)}`, 'second');
  assert.equal(cache.get(base).value, 'second');

  assert.equal(cache.put('   ', 1), false);
  assert.equal(cache.put(undefined, 1), false);
});

test('a rewrite moves the key to the front with its new value and time', () => {
  const now = clock(100);
  const storage = memoryStorage();
  const cache = createOfflineCache(storage, { now });
  cache.put('a', 1);
  now.advance(5);
  cache.put('b', 2);
  now.advance(5);
  cache.put('a', 3);
  assert.deepEqual(storedKeys(storage), ['a', 'b']);
  assert.deepEqual(cache.get('a'), { value: 3, cachedAt: 110, stale: true });
});

test('the oldest entries go when the count limit is passed, reads do not protect them', () => {
  const storage = memoryStorage();
  const cache = createOfflineCache(storage, { now: clock() });
  for (let i = 0; i < 36; i += 1) cache.put(`key-${i}`, i);
  assert.equal(cache.get('key-0').value, 0);
  cache.put('key-36', 36);
  assert.equal(cache.get('key-0'), null);
  assert.equal(storedKeys(storage).length, 36);
  assert.equal(storedKeys(storage)[0], 'key-36');
});

test('a single value is limited by the length of its JSON text', () => {
  const storage = memoryStorage();
  const cache = createOfflineCache(storage, { now: clock() });
  cache.put('keep', 'me');
  const before = storage.raw();
  // A JSON string's text is its content plus two quotes.
  assert.equal(cache.put('big', 'x'.repeat(180_000 - 2 + 1)), false);
  assert.equal(storage.raw(), before);
  assert.equal(cache.put('big', 'x'.repeat(180_000 - 2)), true);
  assert.equal(cache.get('big').value.length, 179_998);
});

test('the whole list is kept under the total by dropping the oldest, never the new entry', () => {
  const storage = memoryStorage();
  const cache = createOfflineCache(storage, { now: clock(), maxEntryBytes: 5_000, maxBytes: 12_000 });
  for (const key of ['a', 'b', 'c', 'd']) cache.put(key, 'x'.repeat(3_900));
  assert.deepEqual(storedKeys(storage), ['d', 'c', 'b']);
  assert.ok(storage.raw().length <= 12_000);

  // maxBytes is never below maxEntryBytes, so a lone entry over the total is kept.
  const tight = createOfflineCache(memoryStorage(), { now: clock(), maxEntryBytes: 5_000, maxBytes: 1 });
  tight.put('a', 'x'.repeat(4_990));
  assert.equal(tight.put('b', 'y'.repeat(4_990)), true);
  assert.equal(tight.get('a'), null);
  assert.equal(tight.get('b').value.length, 4_990);
});

test('options are read as numbers, defaulted and clamped', () => {
  const cases = [
    // [options, number of entries that survive 150 writes]
    [{}, 36],
    [{ maxEntries: '3' }, 3],
    [{ maxEntries: 0 }, 36],
    [{ maxEntries: 'many' }, 36],
    [{ maxEntries: -5 }, 1],
    [{ maxEntries: 500 }, 100],
  ];
  for (const [options, expected] of cases) {
    const storage = memoryStorage();
    const cache = createOfflineCache(storage, { ...options, now: clock() });
    for (let i = 0; i < 150; i += 1) cache.put(`k${i}`, i);
    assert.equal(storedKeys(storage).length, expected, JSON.stringify(options));
  }
  // maxEntryBytes below its floor is raised to 1,024.
  const cache = createOfflineCache(memoryStorage(), { maxEntryBytes: 10 });
  assert.equal(cache.put('a', 'x'.repeat(1_000)), true);
  assert.equal(cache.put('b', 'x'.repeat(1_023)), false);
  // A custom storage key and a clock that is not a function.
  const storage = memoryStorage();
  const custom = createOfflineCache(storage, { storageKey: 'other', now: 'soon' });
  custom.put('a', 1);
  assert.equal(storage.raw(), null);
  assert.ok(Math.abs(JSON.parse(storage.raw('other'))[0].cachedAt - Date.now()) < 60_000);
});

test('values travel through their JSON form and reads hand out copies', () => {
  const cache = createOfflineCache(memoryStorage(), { now: clock() });
  const value = { list: [1, { deep: true }], gone: undefined, big: Infinity, when: new Date(0) };
  cache.put('v', value);
  value.list.push('later');
  const first = cache.get('v').value;
  assert.deepEqual(first, { list: [1, { deep: true }], big: null, when: '1970-01-01T00:00:00.000Z' });
  first.list.length = 0;
  assert.equal(cache.get('v').value.list.length, 2);

  const cyclic = {};
  cyclic.self = cyclic;
  for (const refused of [undefined, cyclic, () => 1, Symbol('s'), 10n]) {
    assert.equal(cache.put('r', refused), false);
  }
  assert.equal(cache.get('r'), null);
  // null and false are real values.
  assert.equal(cache.put('n', null), true);
  assert.deepEqual(cache.get('n'), { value: null, cachedAt: 1_000, stale: true });
});

test('a refusing storage leaves the stored list as it was', () => {
  const storage = memoryStorage();
  const cache = createOfflineCache(storage, { now: clock() });
  cache.put('search:all:a', 1);
  cache.put('search:all:b', 2);
  const before = storage.raw();
  storage.refuseWrites = true;
  assert.equal(cache.put('search:all:c', 3), false);
  assert.equal(cache.removePrefix('search:'), 0);
  cache.clear();
  assert.equal(storage.raw(), before);
  assert.equal(cache.get('search:all:a').value, 1);

  const unreadable = {
    getItem() {
      throw new Error('denied');
    },
    setItem() {
      throw new Error('denied');
    },
    removeItem() {
      throw new Error('denied');
    },
  };
  const blind = createOfflineCache(unreadable);
  assert.equal(blind.get('a'), null);
  assert.equal(blind.put('a', 1), false);
  assert.equal(blind.removePrefix('a'), 0);
});

test('a damaged store reads as empty and the next write replaces it', () => {
  for (const damaged of ['{"key":"a"}', 'not json', '"text"', '[1, null, "x", ["a"]]']) {
    const storage = memoryStorage({ [OFFLINE_CACHE_STORAGE_KEY]: damaged });
    const cache = createOfflineCache(storage, { now: clock() });
    assert.equal(cache.get('a'), null);
    assert.equal(cache.removePrefix('a'), 0);
    assert.equal(storage.raw(), damaged, 'reading never writes');
    cache.put('fresh', 1);
    assert.deepEqual(JSON.parse(storage.raw(OFFLINE_CACHE_STORAGE_KEY)), [{ key: 'fresh', cachedAt: 1_000, value: 1 }]);
  }
});

test('entries without a usable time or value read as absent but still count', () => {
  const stored = [
    { key: 'text-time', cachedAt: 'yesterday', value: 1 },
    { key: 'no-time', value: 1 },
    { key: 'no-value', cachedAt: 5 },
    { key: 'numeric-text', cachedAt: '42', value: 'ok' },
  ];
  const storage = memoryStorage({ [OFFLINE_CACHE_STORAGE_KEY]: JSON.stringify(stored) });
  const cache = createOfflineCache(storage, { now: clock(), maxEntries: 5 });
  for (const key of ['text-time', 'no-time', 'no-value']) assert.equal(cache.get(key), null, key);
  assert.deepEqual(cache.get('numeric-text'), { value: 'ok', cachedAt: 42, stale: true });
  cache.put('a', 1);
  cache.put('b', 2);
  assert.deepEqual(storedKeys(storage), ['b', 'a', 'text-time', 'no-time', 'no-value']);
});

test('removePrefix takes every matching key and deletes the value when nothing is left', () => {
  const storage = memoryStorage();
  const cache = createOfflineCache(storage, { now: clock() });
  cache.put('catalog:missions:0', { entries: [] });
  cache.put('catalog:missions:1', { entries: [] });
  cache.put('map:ruins', {});
  cache.put('catalog:missions:manifest', { chunks: 2 });
  assert.equal(cache.removePrefix('  CATALOG:missions:'), 3);
  assert.deepEqual(storedKeys(storage), ['map:ruins']);
  assert.equal(cache.removePrefix('   '), 0);
  assert.equal(cache.removePrefix('search:'), 0);
  assert.equal(cache.removePrefix('map:'), 1);
  assert.equal(storage.raw(), null);
});

test('two cache objects over one storage see each other, clear removes everything', () => {
  const storage = memoryStorage();
  const one = createOfflineCache(storage, { now: clock() });
  const two = createOfflineCache(storage, { now: clock() });
  one.put('shared', 'hello');
  assert.equal(two.get('shared').value, 'hello');
  two.clear();
  assert.equal(one.get('shared'), null);
  assert.equal(storage.raw(), null);
});

test('cache ages read as short English texts', () => {
  const second = 1_000;
  const cases = [
    [59 * second, 'just now'],
    [60 * second, '1m ago'],
    [3_599 * second, '59m ago'],
    [3_600 * second, '1h ago'],
    [(47 * 3_600 + 59 * 60) * second, '47h ago'],
    [48 * 3_600 * second, '2d ago'],
    [-60 * second, 'just now'],
  ];
  const now = 10_000_000_000;
  for (const [age, expected] of cases) assert.equal(formatCacheAge(now - age, now), expected, `${age} ms`);
  assert.equal(formatCacheAge(Date.now() - 5 * 60 * second), '5m ago');
});
