import { test } from 'node:test';
import assert from 'node:assert/strict';
import { friendlyError } from '../../ui/friendly-errors.js';

const GENERAL = 'Something went wrong';

test('each context picks its notice from the error text, in any letter case', () => {
  const cases = [
    [
      'state',
      new Error('Tavrin data version 7 requires a newer app.'),
      'Newer data detected',
      'Update Zorvel Hollet before opening this local data.',
    ],
    ['state', 'REQUIRES A NEWER APP', 'Newer data detected'],
    [
      'state',
      new Error('Current Tavrin data contains invalid JSON.'),
      'Local data could not be read',
      'Your existing data was left unchanged. Restore a backup or restart the Tavrin.',
    ],
    [
      'backup-import',
      new Error('The selected file is not valid JSON.'),
      'Backup not compatible',
      'Choose an unmodified Zorvel Hollet JSON backup.',
    ],
    ['backup-import', 'This file is not a Zorvel Hollet backup.', 'Backup not compatible'],
    ['backup-import', 'Backup format 2 is not supported.', 'Backup not compatible'],
    ['backup-import', 'The backup contains unsupported storage entries.', 'Backup not compatible'],
    ['backup-import', 'The backup entry x is invalid.', 'Backup not compatible'],
    [
      'backup-import',
      'The backup cannot be restored by this app: Tavrin data version 7 requires a newer app.',
      'Backup needs a newer app',
      'Your current local data was kept. Update Zorvel Hollet before restoring this backup.',
    ],
    [
      'backup-import',
      'The backup is larger than 2 MB.',
      'Backup was not restored',
      'Your previous local data was kept. Check available storage and try again.',
    ],
    [
      'backup-export',
      'Local data in k is damaged and cannot be exported.',
      'Backup could not be created',
      'Some local data needs repair before it can be exported.',
    ],
    [
      'backup-export',
      'disk full',
      'Backup could not be saved',
      'Check the Downloads folder and available disk space, then try again.',
    ],
    [
      'bridge',
      'The local bridge port is unavailable. Restart the Tavrin after closing the app using port 32147.',
      'Local link port is busy',
      'Close the other Tavrin instance, then restart this one.',
    ],
    ['bridge', 'listening on 32147 failed', 'Local link port is busy'],
    ['bridge', 'desktop app unavailable', 'Local link unavailable', 'Restart the Tavrin, then pair the website again.'],
    [
      'clipboard',
      new Error('denied'),
      'Could not copy',
      'Clipboard access was blocked. Select and copy the value manually.',
    ],
    [
      'startup',
      'Desktop startup settings did not enable the app.',
      'Startup is controlled by the system',
      'Open the desktop settings, then Startup Applications, to change this option.',
    ],
    ['startup', 'Blocked by group POLICY', 'Startup is controlled by the system'],
    ['startup', 'Disabled by user', 'Startup is controlled by the system'],
    [
      'startup',
      'registry error',
      'Startup setting was not changed',
      'Try again, or change Zorvel Hollet in the desktop startup settings.',
    ],
    // A path naming the autostart entry's .desktop file is no reason to blame the desktop.
    [
      'startup',
      'Could not write /home/a/.config/autostart/zorvel.desktop: Permission denied',
      'Startup setting was not changed',
    ],
    [
      'tray',
      'System tray icon is unavailable.',
      'System tray setting was not changed',
      'Restart the Tavrin and try this option again.',
    ],
  ];
  for (const [context, error, title, message] of cases) {
    const notice = friendlyError(error, context);
    assert.equal(notice.title, title, `${context}: ${error}`);
    if (message) assert.equal(notice.message, message, `${context}: ${error}`);
    assert.deepEqual(Object.keys(notice), ['title', 'message']);
  }
});

test('unknown, empty, differently cased and inherited contexts get the general notice', () => {
  for (const context of ['simulator', 'general', '', 'Bridge', 'STATE', 'toString', '__proto__', undefined]) {
    assert.deepEqual(
      friendlyError('port 32147', context),
      {
        title: GENERAL,
        message: 'Try the action again. If it continues, restart the Tavrin.',
      },
      String(context),
    );
  }
});

test('empty errors fall to the context default, and odd values never throw', () => {
  for (const error of [null, undefined, '', 0, false]) {
    assert.equal(friendlyError(error, 'bridge').title, 'Local link unavailable');
  }
  assert.equal(friendlyError({ toString: () => 'port busy' }, 'bridge').title, 'Local link port is busy');
  assert.equal(friendlyError(Object.create(null), 'bridge').title, 'Local link unavailable');
  assert.equal(friendlyError(Symbol('x'), 'state').title, 'Local data could not be read');
});

test('the general notice is a fresh copy each time', () => {
  const first = friendlyError('x');
  first.title = 'changed';
  assert.equal(friendlyError('x').title, GENERAL);
});
