import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BACKUP_STORAGE_KEYS,
  backupFileName,
  backupFileText,
  createBackup,
  MAX_BACKUP_BYTES,
  parseBackup,
  restoreBackup,
} from '../../ui/state-backup.js';
import { memoryStorage } from '../support/memory-storage.js';

const [V6, V5, V4, MAP] = BACKUP_STORAGE_KEYS;
const CACHE = 'velmora-hollet:offline-cache:v1';
const MOMENT = new Date('2026-12-14T23:37:27.123Z');

const file = (fields) => JSON.stringify({ product: 'Zorvel Hollet', formatVersion: 1, data: {}, ...fields });

test('a backup holds the present keys in order, and its file text and name', () => {
  const storage = memoryStorage({
    [MAP]: '{"routes":[]}',
    [V6]: '{"schemaVersion":6,"name":"Ærin"}',
    [CACHE]: '[]',
  });
  const backup = createBackup(storage, { appVersion: 'v'.repeat(50), now: MOMENT });
  assert.deepEqual(Object.keys(backup), ['product', 'formatVersion', 'appVersion', 'exportedAt', 'data']);
  assert.equal(backup.appVersion, 'v'.repeat(40));
  assert.equal(backup.exportedAt, '2026-12-14T23:37:27.123Z');
  assert.deepEqual(Object.keys(backup.data), [V6, MAP]);
  assert.deepEqual(backup.data[V6], { schemaVersion: 6, name: 'Ærin' });
  assert.equal(backupFileName(backup), 'Zorvel-Hollet-backup-2026-12-14.json');
  assert.ok(backupFileText(backup).startsWith('{\n  "product": "Zorvel Hollet",\n'));
  assert.ok(backupFileText(backup).endsWith('}\n'));
  assert.equal(createBackup(memoryStorage(), { now: MOMENT }).appVersion, 'unknown');
});

test('export refuses damaged keys and files over the limit as written', () => {
  for (const damaged of ['not json', '[1]', 'null', '"text"']) {
    assert.throws(() => createBackup(memoryStorage({ [V5]: damaged })), {
      message: `Local data in ${V5} is damaged and cannot be exported.`,
    });
  }
  // Compact JSON within the limit, indented text over it.
  const entries = Object.fromEntries(Array.from({ length: 120_000 }, (_, i) => [`k${i}`, 1]));
  const compact = JSON.stringify({
    product: 'Zorvel Hollet',
    formatVersion: 1,
    appVersion: 'x',
    exportedAt: MOMENT.toISOString(),
    data: { [V6]: entries },
  });
  assert.ok(new TextEncoder().encode(compact).length < MAX_BACKUP_BYTES);
  assert.throws(() => createBackup(memoryStorage({ [V6]: JSON.stringify(entries) }), { now: MOMENT }), {
    message: 'The backup is larger than 2 MB.',
  });
});

test('reading a file: the first failing rule decides the message', () => {
  const pad = (bytes) => {
    const base = file({ pad: '' });
    return file({ pad: 'x'.repeat(bytes - base.length) });
  };
  const cases = [
    [42, 'The selected backup could not be read.'],
    [`${pad(MAX_BACKUP_BYTES - 1)} `, null],
    [`${pad(MAX_BACKUP_BYTES)} `, 'The backup is larger than 2 MB.'],
    [`${pad(MAX_BACKUP_BYTES - 1)}é`.slice(0, -1) + 'é', 'The backup is larger than 2 MB.'],
    ['{nope', 'The selected file is not valid JSON.'],
    ['[]', 'This file is not a Zorvel Hollet backup.'],
    [file({ product: 'Zorvel hollet' }), 'This file is not a Zorvel Hollet backup.'],
    [file({ formatVersion: '1' }), 'Backup format 1 is not supported.'],
    [file({ formatVersion: 2 }), 'Backup format 2 is not supported.'],
    [file({ formatVersion: null }), 'Backup format unknown is not supported.'],
    [JSON.stringify({ product: 'Zorvel Hollet', data: {} }), 'Backup format unknown is not supported.'],
    [file({ data: [] }), 'The backup does not contain valid local data.'],
    [file({ data: { [CACHE]: {} } }), 'The backup contains unsupported storage entries.'],
    [file({ data: { [V4]: [] } }), `The backup entry ${V4} is invalid.`],
    [file({ data: { [MAP]: null } }), `The backup entry ${MAP} is invalid.`],
    // What the page's loader would refuse at the next start is refused now.
    [
      file({ data: { [V6]: { schemaVersion: 7 } } }),
      'The backup cannot be restored by this app: Tavrin data version 7 requires a newer app.',
    ],
    [
      file({ data: { [V6]: { schemaVersion: '6.5' }, [V5]: {} } }),
      'The backup cannot be restored by this app: Tavrin data version 6.5 requires a newer app.',
    ],
    [file({ data: { [V6]: { schemaVersion: 'seven' } } }), null],
    [file({ data: { [V5]: { schemaVersion: 7 } } }), null],
  ];
  for (const [input, message] of cases) {
    if (message === null) assert.doesNotThrow(() => parseBackup(input));
    else assert.throws(() => parseBackup(input), { message }, String(input).slice(0, 60));
  }
});

test('a legacy file is read as this product, with defaults for missing texts', () => {
  const text =
    '{"product":"Norvessa Tavrin","formatVersion":1.0,"data":{"velmora-hollet:map-state:v1":{"a":1},"velmora-hollet:hud-state:v6":{}}}';
  assert.deepEqual(parseBackup(text), {
    product: 'Zorvel Hollet',
    formatVersion: 1,
    appVersion: 'unknown',
    exportedAt: '',
    data: { [V6]: {}, [MAP]: { a: 1 } },
  });
});

test('restore replaces all four keys and removes the missing ones, leaving others alone', () => {
  const storage = memoryStorage({ [V6]: '{"old":1}', [V5]: '{"old":1}', [CACHE]: '[1]' });
  const result = restoreBackup(
    storage,
    file({ appVersion: '1.0.3', exportedAt: 'x', data: { [MAP]: { routes: [] } } }),
  );
  assert.deepEqual(result, { restoredKeys: [MAP], appVersion: '1.0.3', exportedAt: 'x' });
  assert.equal(storage.raw(V6), null);
  assert.equal(storage.raw(V5), null);
  assert.equal(storage.raw(MAP), '{"routes":[]}');
  assert.equal(storage.raw(CACHE), '[1]');
});

test('a write failing part-way puts every key back', () => {
  for (let allowed = 0; allowed < 4; allowed += 1) {
    const storage = memoryStorage({ [V6]: '{"keep":6}', [MAP]: '{"keep":"map"}' });
    storage.failingWrite = allowed;
    assert.throws(() => restoreBackup(storage, file({ data: { [V5]: { new: 5 }, [V4]: { new: 4 } } })), {
      message: 'The backup could not be restored: The quota has been exceeded.',
    });
    assert.deepEqual(storage.keys().sort(), [V6, MAP].sort(), `after ${allowed} writes`);
    assert.equal(storage.raw(V6), '{"keep":6}');
    assert.equal(storage.raw(MAP), '{"keep":"map"}');
  }
  const failing = {
    getItem: () => null,
    setItem() {
      throw {};
    },
    removeItem() {
      throw {};
    },
  };
  assert.throws(() => restoreBackup(failing, file({})), { message: 'The backup could not be restored: storage error' });
});

test('a record is checked again before it is restored', () => {
  const storage = memoryStorage({ [V6]: '{"keep":1}' });
  assert.throws(() => restoreBackup(storage, { product: 'Zorvel Hollet', formatVersion: 1, data: { other: {} } }), {
    message: 'The backup contains unsupported storage entries.',
  });
  assert.throws(
    () => restoreBackup(storage, { product: 'Zorvel Hollet', formatVersion: 1, data: { [V6]: { schemaVersion: 7 } } }),
    { message: /requires a newer app/ },
  );
  assert.equal(storage.raw(V6), '{"keep":1}');
});

test('export then import round-trips the stored objects exactly', () => {
  const big = {
    schemaVersion: 6,
    profiles: Array.from({ length: 10 }, (_, i) => ({ id: `p${i}`, name: '名前'.repeat(20) })),
  };
  const source = memoryStorage({ [V6]: JSON.stringify(big), [V4]: '{"v":4}' });
  const text = backupFileText(createBackup(source, { now: MOMENT }));
  const target = memoryStorage({ [V5]: '{"stale":true}', [MAP]: '{"stale":true}' });
  restoreBackup(target, text);
  for (const key of BACKUP_STORAGE_KEYS) assert.equal(target.raw(key), source.raw(key), key);
});
