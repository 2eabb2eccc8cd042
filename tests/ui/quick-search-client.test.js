// The quick-search client under Node with a scripted fetch and Node's fake timers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createQuickSearchClient, isSupersededSearch } from '../../ui/quick-search-client.js';
import { createOfflineCache } from '../../ui/offline-cache.js';
import { memoryStorage } from '../support/memory-storage.js';

const LOCAL = 'http://127.0.0.1:3000/api/hollet/search';
const SITE = 'https://norvessa.example/api/hollet/search';

const json = (value, status = 200) => new Response(JSON.stringify(value), { status });

// A fetch whose replies are decided per call by `answer(url, call)`; a reply of
// 'hang' never settles until the request is aborted.
function scriptedFetch(answer) {
  const calls = [];
  const fetchImpl = (url, init) => {
    const call = { url: new URL(url), init };
    calls.push(call);
    const reply = answer(call.url, calls.length);
    if (reply !== 'hang' && !(reply instanceof Promise))
      return Promise.resolve(reply).then((r) => (typeof r === 'function' ? r() : r));
    return new Promise((resolve, reject) => {
      init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      if (reply instanceof Promise) reply.then(resolve, reject);
    });
  };
  return { fetchImpl, calls };
}

function client(answer, { storage = memoryStorage(), now = () => 5_000, ...rest } = {}) {
  const cache = createOfflineCache(storage, { now });
  const activity = [];
  const fetch = scriptedFetch(answer);
  const search = createQuickSearchClient({
    endpoints: [LOCAL, SITE],
    fetchImpl: fetch.fetchImpl,
    cacheRead: (key) => cache.get(key),
    cacheWrite: (key, value) => cache.put(key, value),
    onActivity: (state) => activity.push(state),
    ...rest,
  });
  return { ...search, activity, calls: fetch.calls, cache, storage };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

test('a time-out moves to the next endpoint, which is then remembered and asked first', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const c = client((url) => (url.origin === 'http://127.0.0.1:3000' ? 'hang' : json({ results: [{ title: 'Iron' }] })));
  const pending = c.search('iron ore');
  await flush();
  t.mock.timers.tick(4_999);
  await flush();
  assert.equal(c.calls.length, 1, 'the first attempt waits its full time-out');
  t.mock.timers.tick(1);
  const reply = await pending;
  assert.deepEqual(reply, { results: [{ title: 'Iron' }] });
  assert.deepEqual(c.activity, ['connecting', 'connected']);
  assert.equal(c.calls[0].url.searchParams.get('q'), 'iron ore');
  assert.equal(c.calls[0].url.searchParams.get('kind'), 'all');
  assert.equal(c.calls[0].init.cache, 'no-store');
  assert.deepEqual(c.cache.get('search:all:IRON ORE').value, reply, 'the good reply is cached');

  await c.search('copper');
  assert.equal(c.calls[2].url.origin, 'https://norvessa.example', 'the endpoint that answered goes first');
});

test('failed attempts of every kind fall back to the cached reply of the same query in any case', async () => {
  const storage = memoryStorage();
  createOfflineCache(storage, { now: () => 1_234 }).put('search:all:iron ore', {
    results: [{ title: 'Cached' }],
    total: 1,
  });
  const failures = [
    () => json({ results: [] }, 500),
    () => new Response('not json', { status: 200 }),
    () => json({ items: [] }),
    () => Promise.reject(new TypeError('Failed to fetch')),
  ];
  for (const [first, second] of [
    [0, 1],
    [2, 3],
  ]) {
    const c = client((url, n) => failures[n === 1 ? first : second](), { storage });
    const reply = await c.search('Iron Ore');
    assert.deepEqual(reply, { results: [{ title: 'Cached' }], total: 1, __cachedAt: 1_234 });
    assert.deepEqual(c.activity, ['connecting', 'disconnected']);
  }
  // A 200 reply without results was not cached over the good entry.
  assert.equal(createOfflineCache(storage).get('search:all:iron ore').value.results[0].title, 'Cached');
});

test('a time-out of the last endpoint is an ordinary failure, not a superseded search', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const c = client((url) => (url.origin === 'http://127.0.0.1:3000' ? json({}, 500) : 'hang'));
  const pending = c.search('iron').catch((error) => error);
  await flush();
  t.mock.timers.tick(5_000);
  const error = await pending;
  assert.notEqual(error.name, 'AbortError');
  assert.equal(isSupersededSearch(error), false);
  assert.deepEqual(c.activity, ['connecting', 'disconnected']);
});

test('without a usable cached reply the last attempt error is returned', async () => {
  const storage = memoryStorage();
  createOfflineCache(storage).put('search:all:bad', { items: [] });
  const c = client((url) => (url.origin === 'https://norvessa.example' ? json({}, 503) : json({}, 500)), { storage });
  await assert.rejects(c.search('bad'), { message: 'HTTP 503' });
  await assert.rejects(c.search('none'), { message: 'HTTP 503' });
  const empty = createQuickSearchClient({ endpoints: [], onActivity: () => {} });
  await assert.rejects(empty.search('x'), { message: 'Search service unavailable' });
});

test('a newer search supersedes the running one; its late reply is neither returned nor cached', async () => {
  let releaseFirst;
  const firstReply = new Promise((resolve) => {
    releaseFirst = resolve;
  });
  const c = client((url, n) => (n === 1 ? firstReply : json({ results: [{ title: 'new' }] })));
  const first = c.search('old query');
  const firstOutcome = first.catch((error) => error);
  const second = c.search('new query');
  const error = await firstOutcome;
  assert.equal(error.name, 'AbortError');
  assert.equal(error.message, 'Search superseded');
  assert.ok(isSupersededSearch(error));
  assert.deepEqual(await second, { results: [{ title: 'new' }] });
  assert.deepEqual(c.activity, ['connecting', 'cancelled', 'connecting', 'connected']);
  releaseFirst(json({ results: [{ title: 'old' }] }));
  await flush();
  assert.equal(c.cache.get('search:all:old query'), null);
});

test('a reply whose body arrives after the run was cancelled is dropped', async () => {
  let releaseBody;
  const body = new Promise((resolve) => {
    releaseBody = resolve;
  });
  const c = client(() => ({ ok: true, status: 200, json: () => body }));
  const pending = c.search('slow body').catch((error) => error);
  await flush();
  c.cancel();
  releaseBody({ results: [{ title: 'late' }] });
  assert.equal((await pending).name, 'AbortError');
  assert.equal(c.cache.get('search:all:slow body'), null);
  assert.deepEqual(c.activity, ['connecting', 'cancelled']);
});

test('cancel without a running search reports nothing; a refused cache write keeps the live reply', async () => {
  const storage = memoryStorage();
  const c = client(() => json({ results: [1] }), { storage });
  c.cancel();
  assert.deepEqual(c.activity, []);
  storage.refuseWrites = true;
  assert.deepEqual(await c.search('iron'), { results: [1] });
  assert.deepEqual(c.activity, ['connecting', 'connected']);
  const throwing = createQuickSearchClient({
    endpoints: [LOCAL],
    fetchImpl: async () => json({ results: [] }),
    cacheWrite: () => {
      throw new Error('boom');
    },
  });
  assert.deepEqual(await throwing.search('x'), { results: [] });
});

test('query parameters already in an endpoint are replaced', async () => {
  const own = createQuickSearchClient({
    endpoints: [`${LOCAL}?q=old&kind=old&lang=en`],
    fetchImpl: async (url) => {
      own.url = new URL(url);
      return json({ results: [] });
    },
  });
  await own.search('a&b c', 'item');
  assert.equal(own.url.searchParams.getAll('q').join(), 'a&b c');
  assert.equal(own.url.searchParams.getAll('kind').join(), 'item');
  assert.equal(own.url.searchParams.get('lang'), 'en');
});
