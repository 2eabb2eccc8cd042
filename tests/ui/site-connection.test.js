import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normalizeBridgeInfo, siteConnectionState } from '../../ui/site-connection.js';

test('bridge status replies take the page form', () => {
  assert.deepEqual(normalizeBridgeInfo({}), {
    status: 'error',
    active: false,
    connected: false,
    port: 32147,
    lastClientSeenMs: 0,
  });
  assert.equal(normalizeBridgeInfo({ active: true }).status, 'waiting');
  assert.equal(normalizeBridgeInfo({ active: true, connected: 1 }).status, 'connected');
  assert.equal(normalizeBridgeInfo({ status: 'disconnected', connected: true }).status, 'disconnected');
  assert.deepEqual(
    normalizeBridgeInfo({
      status: 'connected',
      active: 1,
      connected: 1,
      port: '40000',
      last_client_seen_ms: 12,
      lastClientSeenMs: 99,
    }),
    { status: 'connected', active: true, connected: true, port: 40000, lastClientSeenMs: 12 },
  );
  assert.equal(normalizeBridgeInfo({ port: 'x', lastClientSeenMs: '7' }).port, 32147);
  assert.equal(normalizeBridgeInfo({ lastClientSeenMs: '7' }).lastClientSeenMs, 7);
  assert.equal(normalizeBridgeInfo(null).status, 'error');
});

test('the connection state follows the first rule that holds', () => {
  const now = 1_000_000;
  const cases = [
    [{ online: false, bridge: { active: true, connected: true } }, 'disconnected'],
    [{ request: { pending: true, failed: true } }, 'idle'],
    [{ request: { failed: true, lastSuccessAt: now }, bridge: { active: true, connected: true } }, 'disconnected'],
    [{ request: { lastSuccessAt: now - 39_000 } }, 'connected'],
    [{ request: { lastSuccessAt: now - 41_000 }, bridge: { active: false } }, 'disconnected'],
    [{ bridge: { active: true } }, 'idle'],
    [{ bridge: { active: true, connected: true } }, 'connected'],
    [{}, 'disconnected'],
  ];
  for (const [input, expected] of cases)
    assert.equal(siteConnectionState({ now, ...input }), expected, JSON.stringify(input));
});
