// Backup files of the page's local data: building one from storage, checking a file the
// player chose, and writing a checked backup back into storage all at once.
// Pure apart from the storage object it is given (getItem, setItem, removeItem).
import { loadAndMigrateHudState } from './state-migrations.js';

export const BACKUP_FORMAT_VERSION = 1;
export const BACKUP_PRODUCT = 'Zorvel Hollet';
export const LEGACY_BACKUP_PRODUCTS = ['Norvessa Tavrin'];
export const MAX_BACKUP_BYTES = 2 * 1024 * 1024;
export const BACKUP_STORAGE_KEYS = [
  'velmora-hollet:hud-state:v6',
  'velmora-hollet:hud-state:v5',
  'velmora-hollet:hud-state:v4',
  'velmora-hollet:map-state:v1',
];

const APP_VERSION_LENGTH = 40;
const FILE_NAME_PREFIX = 'Zorvel-Hollet-backup-';

const utf8 = new TextEncoder();

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function byteLength(text) {
  return utf8.encode(text).length;
}

// The exact text written to the file: two-space indentation and a final line feed.
export function backupFileText(backup) {
  return `${JSON.stringify(backup, null, 2)}\n`;
}

export function backupFileName(backup) {
  return `${FILE_NAME_PREFIX}${backup.exportedAt.slice(0, 10)}.json`;
}

function appVersionText(value) {
  const text = value === undefined || value === null ? '' : String(value);
  return (text || 'unknown').slice(0, APP_VERSION_LENGTH);
}

export function createBackup(storage, { appVersion = 'unknown', now = new Date() } = {}) {
  const data = {};
  for (const key of BACKUP_STORAGE_KEYS) {
    const stored = storage.getItem(key);
    if (stored === null || stored === undefined) continue;
    let value;
    try {
      value = JSON.parse(stored);
    } catch {
      value = undefined;
    }
    if (!isPlainObject(value)) throw new Error(`Local data in ${key} is damaged and cannot be exported.`);
    data[key] = value;
  }
  const backup = {
    product: BACKUP_PRODUCT,
    formatVersion: BACKUP_FORMAT_VERSION,
    appVersion: appVersionText(appVersion),
    exportedAt: new Date(now).toISOString(),
    data,
  };
  // Measured as written, so every file the page writes can be read back.
  if (byteLength(backupFileText(backup)) > MAX_BACKUP_BYTES) throw new Error('The backup is larger than 2 MB.');
  return backup;
}

// Rules 4 to 8 of reading a backup, over an already parsed value.
function validateBackupRecord(value) {
  if (!isPlainObject(value) || (value.product !== BACKUP_PRODUCT && !LEGACY_BACKUP_PRODUCTS.includes(value.product))) {
    throw new Error('This file is not a Zorvel Hollet backup.');
  }
  if (value.formatVersion !== BACKUP_FORMAT_VERSION) {
    const shown =
      value.formatVersion === undefined || value.formatVersion === null ? 'unknown' : String(value.formatVersion);
    throw new Error(`Backup format ${shown} is not supported.`);
  }
  if (!isPlainObject(value.data)) throw new Error('The backup does not contain valid local data.');
  const keys = Object.keys(value.data);
  if (keys.some((key) => !BACKUP_STORAGE_KEYS.includes(key))) {
    throw new Error('The backup contains unsupported storage entries.');
  }
  const data = {};
  for (const key of BACKUP_STORAGE_KEYS) {
    if (!Object.hasOwn(value.data, key)) continue;
    if (!isPlainObject(value.data[key])) throw new Error(`The backup entry ${key} is invalid.`);
    data[key] = value.data[key];
  }
  refuseUnloadable(data);
  const exportedAt = value.exportedAt === undefined || value.exportedAt === null ? '' : String(value.exportedAt);
  return {
    product: BACKUP_PRODUCT,
    formatVersion: BACKUP_FORMAT_VERSION,
    appVersion: appVersionText(value.appVersion),
    exportedAt,
    data,
  };
}

// The page's own loader, run over the backup's keys in a scratch store: a backup the next
// start would refuse (data of a newer app) is refused now, before anything is replaced.
function refuseUnloadable(data) {
  const scratch = new Map(Object.entries(data).map(([key, value]) => [key, JSON.stringify(value)]));
  try {
    loadAndMigrateHudState({
      getItem: (key) => scratch.get(key) ?? null,
      setItem: (key, text) => scratch.set(key, text),
    });
  } catch (error) {
    throw new Error(`The backup cannot be restored by this app: ${error.message}`);
  }
}

export function parseBackup(text) {
  if (typeof text !== 'string') throw new Error('The selected backup could not be read.');
  if (byteLength(text) > MAX_BACKUP_BYTES) throw new Error('The backup is larger than 2 MB.');
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error('The selected file is not valid JSON.');
  }
  return validateBackupRecord(value);
}

export function restoreBackup(storage, input) {
  const backup = typeof input === 'string' ? parseBackup(input) : validateBackupRecord(input);
  const before = BACKUP_STORAGE_KEYS.map((key) => [key, storage.getItem(key)]);
  try {
    for (const key of BACKUP_STORAGE_KEYS) {
      if (Object.hasOwn(backup.data, key)) storage.setItem(key, JSON.stringify(backup.data[key]));
      else storage.removeItem(key);
    }
  } catch (error) {
    for (const [key, text] of before) {
      try {
        if (text === null || text === undefined) storage.removeItem(key);
        else storage.setItem(key, text);
      } catch {
        // Storage refusing even the way back: the first failure is the one to report.
      }
    }
    throw new Error(`The backup could not be restored: ${error?.message || 'storage error'}`);
  }
  return {
    restoredKeys: BACKUP_STORAGE_KEYS.filter((key) => Object.hasOwn(backup.data, key)),
    appVersion: backup.appVersion,
    exportedAt: backup.exportedAt,
  };
}
