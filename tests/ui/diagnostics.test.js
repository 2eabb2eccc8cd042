import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDiagnostics, formatDiagnosticsReport } from '../../ui/diagnostics.js';

test('no input gives the safe defaults, and the report names the default bridge port', () => {
  const defaults = {
    appVersion: 'unknown',
    stateSchema: 0,
    bridgeStatus: 'error',
    bridgeActive: false,
    bridgeConnected: false,
    bridgePort: 0,
    lastWebsiteSeen: 'Never',
    clockStatus: 'pending',
    lastClockCheck: 'Never',
  };
  assert.deepEqual(createDiagnostics(), defaults);
  assert.deepEqual(createDiagnostics(null), defaults);
  assert.equal(formatDiagnosticsReport().split('\n')[6], 'Bridge address: 127.0.0.1:32147');
});

test('each member is normalised, never shown raw', () => {
  const cases = [
    [{ bridgeStatus: 'CONNECTED' }, 'bridgeStatus', 'connected'],
    [{ bridgeStatus: 'ready' }, 'bridgeStatus', 'error'],
    [{ clockStatus: 'Official' }, 'clockStatus', 'official'],
    [{ clockStatus: 'publisher' }, 'clockStatus', 'pending'],
    [{ appVersion: 'v'.repeat(50) }, 'appVersion', 'v'.repeat(40)],
    [{ appVersion: '' }, 'appVersion', 'unknown'],
    [{ appVersion: 104 }, 'appVersion', '104'],
    [{ stateSchema: '6.9' }, 'stateSchema', 6],
    [{ stateSchema: -3 }, 'stateSchema', 0],
    [{ stateSchema: 'six' }, 'stateSchema', 0],
    [{ bridgePort: 32147.8 }, 'bridgePort', 32147],
    [{ bridgeActive: 'yes', bridgeConnected: 0 }, 'bridgeActive', true],
    [{ bridgeConnected: 1 }, 'bridgeConnected', true],
    [{ lastWebsiteSeen: 1_700_000_000_123 }, 'lastWebsiteSeen', '2023-11-14T22:13:20.123Z'],
    [{ lastWebsiteSeen: '1700000000123' }, 'lastWebsiteSeen', '2023-11-14T22:13:20.123Z'],
    [{ lastWebsiteSeen: 0 }, 'lastWebsiteSeen', 'Never'],
    [{ lastWebsiteSeen: -5 }, 'lastWebsiteSeen', 'Never'],
    [{ lastWebsiteSeen: 'yesterday' }, 'lastWebsiteSeen', 'Never'],
    [{ lastWebsiteSeen: 1e20 }, 'lastWebsiteSeen', 'Never'],
    [{ lastClockCheck: 86_400_000 }, 'lastClockCheck', '1970-01-02T00:00:00.000Z'],
  ];
  for (const [input, member, expected] of cases) {
    assert.deepEqual(createDiagnostics(input)[member], expected, JSON.stringify(input));
  }
});

test('the report is exactly ten lines without a trailing line feed', () => {
  const report = formatDiagnosticsReport({
    appVersion: '1.0.4',
    stateSchema: 6,
    bridgeStatus: 'Waiting',
    bridgeActive: true,
    bridgeConnected: false,
    bridgePort: 40000,
    lastWebsiteSeen: 0,
    clockStatus: 'custom',
    lastClockCheck: 1_700_000_000_000,
  });
  assert.equal(
    report,
    [
      'Zorvel Hollet diagnostics',
      'App version: 1.0.4',
      'State schema: v6',
      'Local link: waiting',
      'Bridge active: yes',
      'Website connected: no',
      'Bridge address: 127.0.0.1:40000',
      'Last website seen: Never',
      'Clock source: custom',
      'Last clock check: 2023-11-14T22:13:20.000Z',
    ].join('\n'),
  );
});
