// Backup export and import in the page: the browser download, the native writer, the
// confirmation, the restore with its restart, and a restore seen by the page's other window.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { commandArgs, readStorage, startHudHarness } from '../support/browser.js';
import { hudState } from '../support/hud-state.js';

const V6 = 'velmora-hollet:hud-state:v6';
const MAP = 'velmora-hollet:map-state:v1';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

const profile = (name) => ({ id: name.toLowerCase(), name, className: '', level: 1, role: 'main' });
const storedWith = (name) => ({
  [V6]: JSON.stringify(hudState({ profiles: [profile(name)], activeProfileId: name.toLowerCase() })),
});

async function openDataTools(page) {
  await page.click('#startup-dismiss');
  await page.click('#settings-toggle');
  await page.waitForSelector('#export-backup', { state: 'visible' });
}

const statusOf = (page) =>
  page.evaluate(() => {
    const status = document.getElementById('data-tools-status');
    return { text: status.textContent, className: status.className };
  });

function backupFile(fields = {}) {
  return {
    name: 'Zorvel-Hollet-backup-2026-12-14.json',
    mimeType: 'application/json',
    buffer: Buffer.from(
      JSON.stringify(
        {
          product: 'Zorvel Hollet',
          formatVersion: 1,
          appVersion: '1.0.4',
          exportedAt: '2026-12-14T18:37:27.123Z',
          data: {},
          ...fields,
        },
        null,
        2,
      ),
    ),
  };
}

describe('export', () => {
  test('in a plain browser the file is downloaded under its UTC-dated name', async () => {
    const page = await hud.openPage({ storage: storedWith('Arin') });
    await openDataTools(page);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-backup')]);
    assert.match(download.suggestedFilename(), /^Zorvel-Hollet-backup-\d{4}-\d{2}-\d{2}\.json$/);
    const text = await readFile(await download.path(), 'utf8');
    assert.ok(text.endsWith('}\n'));
    const backup = JSON.parse(text);
    assert.equal(download.suggestedFilename(), `Zorvel-Hollet-backup-${backup.exportedAt.slice(0, 10)}.json`);
    assert.equal(backup.appVersion, '1.0.4');
    assert.equal(backup.data[V6].profiles[0].name, 'Arin');
    assert.deepEqual(await statusOf(page), { text: 'BACKUP EXPORTED', className: 'data-tools-status is-success' });
  });

  test('in the app the text goes to save_backup; a refusal shows the notice and the status', async () => {
    let answer = () => '/home/player/Downloads/x.json';
    const page = await hud.openPage({
      storage: storedWith('Arin'),
      runtime: {
        label: 'main',
        invoke: (command) => {
          if (command === 'open_settings_window') throw new Error('no settings window here');
          return command === 'save_backup' ? answer() : null;
        },
      },
    });
    await openDataTools(page);
    await page.click('#export-backup');
    await page.waitForFunction(() => document.getElementById('data-tools-status').textContent !== '');
    assert.equal((await statusOf(page)).text, 'BACKUP SAVED TO DOWNLOADS');
    const [args] = commandArgs(page, 'save_backup');
    assert.equal(args.suggestedName, `Zorvel-Hollet-backup-${JSON.parse(args.contents).exportedAt.slice(0, 10)}.json`);
    assert.equal(args.contents, `${JSON.stringify(JSON.parse(args.contents), null, 2)}\n`);

    answer = () => {
      throw new Error('Too many backups already use this filename.');
    };
    await page.click('#export-backup');
    await page.waitForFunction(() => document.getElementById('data-tools-status').classList.contains('is-error'));
    assert.equal((await statusOf(page)).text, 'BACKUP COULD NOT BE SAVED');
    assert.equal(await page.textContent('#app-notice-title'), 'Backup could not be saved');
  });

  test('a damaged stored key is named and nothing is downloaded', async () => {
    const page = await hud.openPage({ storage: { [MAP]: '[1,2]' } });
    await openDataTools(page);
    await page.click('#export-backup');
    await page.waitForFunction(() => document.getElementById('data-tools-status').classList.contains('is-error'));
    assert.equal((await statusOf(page)).text, 'BACKUP COULD NOT BE CREATED');
  });
});

describe('import', () => {
  test('confirmed: all four keys are replaced and the page restarts on them', async () => {
    const page = await hud.openPage({ storage: { ...storedWith('Arin'), [MAP]: '{"routes":[1]}' } });
    await openDataTools(page);
    const questions = [];
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      void dialog.accept();
    });
    const restored = hudState({ profiles: [profile('Brel')], activeProfileId: 'brel' });
    await page.setInputFiles('#import-backup-file', backupFile({ data: { [V6]: restored } }));
    await page.waitForFunction(
      () => document.getElementById('data-tools-status').textContent === 'BACKUP RESTORED - RESTARTING',
    );
    assert.match(questions[0], /^Import backup from .+\? Current local data will be replaced\.$/);
    assert.doesNotMatch(questions[0], /unknown date|Invalid Date/);
    await page.waitForEvent('load');
    const storage = await readStorage(page);
    assert.equal(storage[MAP], undefined, 'a key the backup lacks is removed');
    assert.equal(JSON.parse(storage[V6]).profiles[0].name, 'Brel');
    await page.waitForFunction(() => document.body.textContent.includes('Brel'));
    assert.equal(await page.inputValue('#import-backup-file'), '', 'the input is emptied');
  });

  test('declined, refused or unreadable-date files', async () => {
    const page = await hud.openPage({ storage: storedWith('Arin') });
    await openDataTools(page);
    const before = await readStorage(page);
    let reply = 'dismiss';
    const questions = [];
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      void dialog[reply]();
    });

    await page.setInputFiles('#import-backup-file', backupFile({ exportedAt: 'yesterday-ish' }));
    await page.waitForFunction(() => document.getElementById('data-tools-status').textContent === 'IMPORT CANCELLED');
    assert.equal(questions[0], 'Import backup from unknown date? Current local data will be replaced.');
    assert.equal((await statusOf(page)).className, 'data-tools-status');
    assert.deepEqual(await readStorage(page), before);

    // The same file again starts a new import.
    await page.evaluate(() => {
      document.getElementById('data-tools-status').textContent = '';
    });
    await page.setInputFiles('#import-backup-file', backupFile({ exportedAt: 'yesterday-ish' }));
    await page.waitForFunction(() => document.getElementById('data-tools-status').textContent === 'IMPORT CANCELLED');
    assert.equal(questions.length, 2);

    reply = 'accept';
    for (const [file, status, title] of [
      [backupFile({ formatVersion: '1' }), 'BACKUP NOT COMPATIBLE', 'Backup not compatible'],
      [{ ...backupFile(), buffer: Buffer.from('{') }, 'BACKUP NOT COMPATIBLE', 'Backup not compatible'],
      [backupFile({ data: [] }), 'BACKUP WAS NOT RESTORED', 'Backup was not restored'],
      // Data that the next start would refuse as a newer app's.
      [
        backupFile({ data: { [V6]: { schemaVersion: 7, profiles: [] } } }),
        'BACKUP NEEDS A NEWER APP',
        'Backup needs a newer app',
      ],
    ]) {
      await page.setInputFiles('#import-backup-file', file);
      await page.waitForFunction((text) => document.getElementById('data-tools-status').textContent === text, status);
      assert.equal(await page.textContent('#app-notice-title'), title);
      await page.evaluate(() => {
        document.getElementById('data-tools-status').textContent = '';
      });
    }
    assert.equal(questions.length, 2, 'a refused file is never offered for confirmation');
    assert.deepEqual(await readStorage(page), before);
  });

  test('a restore in the settings window makes the main window reload without writing over it', async () => {
    const main = await hud.openPage({ storage: storedWith('Arin') });
    const settings = await main.context().newPage();
    await settings.goto(main.url().replace(/index\.html.*$/, 'index.html?settings'));
    await settings.waitForSelector('#import-backup', { state: 'visible' });
    settings.on('dialog', (dialog) => void dialog.accept());
    const mainReloaded = main.waitForEvent('load');
    const restored = hudState({ profiles: [profile('Brel')], activeProfileId: 'brel' });
    await settings.setInputFiles('#import-backup-file', backupFile({ data: { [V6]: restored } }));
    await mainReloaded;
    await main.waitForFunction(() => document.body.textContent.includes('Brel'));
    const storage = await readStorage(main);
    assert.equal(JSON.parse(storage[V6]).profiles[0].name, 'Brel');
  });
});

describe('restore marker', () => {
  test('a refused marker write restores nothing and leaves the window saving as before', async () => {
    const page = await hud.openPage({
      storage: storedWith('Arin'),
      beforeLoad: (p) =>
        p.addInitScript(() => {
          const original = Storage.prototype.setItem;
          Storage.prototype.setItem = function setItem(key, value) {
            if (key === 'velmora-hollet:restore-marker')
              throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
            return original.call(this, key, value);
          };
        }),
    });
    await openDataTools(page);
    page.on('dialog', (dialog) => void dialog.accept());
    let reloaded = false;
    page.on('load', () => {
      reloaded = true;
    });
    const restored = hudState({ profiles: [profile('Brel')], activeProfileId: 'brel' });
    await page.setInputFiles('#import-backup-file', backupFile({ data: { [V6]: restored } }));
    await page.waitForFunction(() => document.getElementById('data-tools-status').classList.contains('is-error'));
    assert.equal(await page.textContent('#app-notice-title'), 'Backup was not restored');
    assert.equal(JSON.parse((await readStorage(page))[V6]).profiles[0].name, 'Arin');
    // The next save writes as usual instead of taking the window into a reload.
    const side = JSON.parse((await readStorage(page))[V6]).side;
    await page.evaluate(() => document.getElementById('dock-toggle').click());
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 900)));
    assert.equal(reloaded, false);
    assert.notEqual(JSON.parse((await readStorage(page))[V6]).side, side);
  });
});
