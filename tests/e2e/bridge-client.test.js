// The page's side of the website bridge against a stand-in host: the pairing code, the link
// labels, draining with one save and one acknowledgement, and when the page must stay idle.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readStorage, startHudHarness, until } from '../support/browser.js';

const V6 = 'velmora-hollet:hud-state:v6';

let hud;
before(async () => {
  hud = await startHudHarness();
});
after(() => hud?.close());
afterEach(() => hud?.closePages());

const envelope = (messageId, command) => ({
  protocolVersion: 1,
  source: 'norvessa-web',
  messageId,
  sentAt: 1_765_000_000_000,
  command,
});
const info = (fields = {}) => ({
  token: '482913',
  active: true,
  connected: false,
  status: 'waiting',
  port: 32147,
  last_client_seen_ms: 0,
  ...fields,
});

// A stand-in host with a queue: drains hand out the queue, acks are recorded and take the
// acknowledged messages out of it.
function host({ queue = [], failAck = 0, drainGate } = {}) {
  const acks = [];
  const snapshots = [];
  let drains = 0;
  const invoke = async (command, args) => {
    switch (command) {
      case 'bridge_info':
        return info();
      case 'bridge_repair':
        return info({ token: '000777' });
      case 'bridge_set_snapshot':
        snapshots.push(args.snapshot);
        return snapshots.length;
      case 'bridge_drain_commands': {
        drains += 1;
        if (drainGate) await drainGate();
        return queue.slice();
      }
      case 'bridge_ack_commands':
        if (failAck > 0) {
          failAck -= 1;
          throw new Error('disk full');
        }
        acks.push(args.results);
        for (const { messageId } of args.results) {
          const index = queue.findIndex((message) => message.messageId === messageId);
          if (index >= 0) queue.splice(index, 1);
        }
        return args.results.length;
      default:
        return null;
    }
  };
  return { invoke, acks, snapshots, queue, drains: () => drains };
}

const emitReady = (page) => page.evaluate(() => window.__hollet_test_emit('bridge-command-ready'));
const label = (page) => page.textContent('#bridge-label');

describe('pairing and link state', () => {
  test('the code shows in the overlay and the link line, copies, and RE-PAIR replaces it', async () => {
    const fake = host();
    const page = await hud.openPage({
      runtime: { label: 'main', invoke: fake.invoke },
      beforeLoad: (p) =>
        p.addInitScript(() => {
          // Online whatever the machine's network (a private namespace with loopback only is offline).
          Object.defineProperty(navigator, 'onLine', { configurable: true, get: () => true });
          window.__copied = [];
          Object.defineProperty(navigator, 'clipboard', {
            configurable: true,
            value: {
              writeText: async (text) => {
                window.__copied.push(text);
              },
            },
          });
        }),
    });
    await page.waitForFunction(() => document.getElementById('startup-pairing-code').textContent === '482913');
    assert.equal(await page.textContent('#pairing-code'), '482913');
    assert.equal(await label(page), 'WIKI IDLE');
    await until(() => fake.snapshots.length >= 1);
    assert.equal(JSON.stringify(fake.snapshots).includes('482913'), false, 'the code is never published');

    await page.click('#startup-copy-code');
    await page.waitForFunction(() => window.__copied.length === 1);
    assert.equal(await label(page), 'PAIRING CODE COPIED');
    assert.equal(await page.textContent('#startup-copy-code'), 'COPIED');
    // The copied notice gives way to the link state again before the code is replaced.
    await page.waitForFunction(() => document.getElementById('bridge-label').textContent === 'WIKI IDLE');
    assert.equal(await page.textContent('#startup-copy-code'), 'COPY CODE');
    await page.click('#startup-dismiss');
    await page.click('.tab[data-view="missions"]');
    await page.click('#repair-pairing');
    await page.waitForFunction(() => document.getElementById('pairing-code').textContent === '000777');
    assert.equal(await page.textContent('#startup-pairing-code'), '000777');
    assert.equal(await label(page), 'NEW PAIRING CODE READY');
    assert.equal(await page.isDisabled('#repair-pairing'), false);
  });

  test('in a plain browser the link says the desktop app is required and copying does nothing', async () => {
    const page = await hud.openPage();
    assert.equal(await label(page), 'DESKTOP APP REQUIRED');
    await page.click('#startup-dismiss');
    await page.click('.tab[data-view="missions"]');
    await page.click('#copy-pairing-code');
    assert.equal(await label(page), 'DESKTOP APP REQUIRED');
    await page.click('#repair-pairing');
    await page.waitForFunction(() => !document.getElementById('app-notice').hidden);
    assert.equal(await page.textContent('#app-notice-title'), 'Local link unavailable');
    // The connection events redraw the link line like any other state change.
    await page.context().setOffline(true);
    await page.waitForFunction(() => document.getElementById('bridge-label').textContent === 'WIKI DISCONNECTED');
  });
});

describe('draining', () => {
  test('a mixed batch: applied in order, saved once, acknowledged once, never re-applied', async () => {
    const fake = host({
      failAck: 1,
      queue: [
        envelope('m1', {
          type: 'add-profile',
          profile: { id: 'ari', name: 'Ari', className: 'Mage', level: 12, role: 'main' },
        }),
        envelope('m2', { type: 'delete-task', profileId: 'ari', taskId: 'nope' }),
        envelope('m3', { type: 'add-task', profileId: 'ari', task: { name: 'Gather <b>moss</b>', total: 3 } }),
        { ...envelope('m4', { type: 'clear-map-routes' }), sentAt: 1.5 },
      ],
    });
    const page = await hud.openPage({ runtime: { label: 'main', invoke: fake.invoke } });
    await until(() => fake.snapshots.length >= 1);
    assert.equal(fake.drains(), 0, 'no drain at start');
    const writes = await page.evaluate(() => {
      window.__writes = 0;
      const original = Storage.prototype.setItem;
      Storage.prototype.setItem = function setItem(key, value) {
        if (key === 'velmora-hollet:hud-state:v6') window.__writes += 1;
        return original.call(this, key, value);
      };
      return window.__writes;
    });
    assert.equal(writes, 0);

    await emitReady(page);
    // The refusals are ready at once, but their acknowledgement fails; the applied commands
    // wait until their save has had time to reach the disk. The drain after that sends the
    // kept results, all four in queue order, without applying anything again.
    await until(() => fake.drains() === 1);
    await page.waitForFunction(() => document.body.textContent.includes('Gather <b>moss</b>'));
    await emitReady(page);
    await until(() => fake.drains() === 2);
    assert.equal(fake.acks.length, 0, 'nothing applied is acknowledged before it settles');
    await until(() => fake.acks.length === 1);
    assert.deepEqual(fake.acks[0], [
      { messageId: 'm1', applied: true, error: '' },
      { messageId: 'm2', applied: false, error: 'Hollet did not accept this command for its current state' },
      { messageId: 'm3', applied: true, error: '' },
      { messageId: 'm4', applied: false, error: 'Unsupported command payload' },
    ]);
    await page.waitForFunction(() => document.getElementById('bridge-label').textContent === 'WIKI SYNC NEEDS REVIEW');
    assert.equal(await page.evaluate(() => window.__writes), 1, 'one save for the batch, none for the re-sent results');
    const stored = JSON.parse((await readStorage(page))[V6]);
    assert.deepEqual(
      stored.profiles.map((p) => p.name),
      ['Ari'],
    );
    assert.equal(stored.profileTasks.ari.length, 1, 'the mission was added once');
    assert.equal(
      await page.evaluate(
        () =>
          document.querySelectorAll('b').length > 0 &&
          [...document.querySelectorAll('b')].some((b) => b.textContent === 'moss'),
      ),
      false,
      'website text is shown as text',
    );
  });

  test('a refused save acknowledges nothing; the next drain saves before it acknowledges', async () => {
    const fake = host({
      queue: [
        envelope('m1', { type: 'add-profile', profile: { id: 'ari', name: 'Ari', className: 'Mage', level: 12 } }),
        envelope('m2', { type: 'delete-task', profileId: 'ari', taskId: 'nope' }),
      ],
    });
    const page = await hud.openPage({
      runtime: { label: 'main', invoke: fake.invoke },
      beforeLoad: (p) =>
        p.addInitScript((key) => {
          window.__refuse = true;
          const original = Storage.prototype.setItem;
          Storage.prototype.setItem = function setItem(name, value) {
            if (name === key && window.__refuse)
              throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
            return original.call(this, name, value);
          };
        }, V6),
    });
    await emitReady(page);
    await page.waitForFunction(() => document.body.textContent.includes('Ari'));
    // Past the settling time, and once more: still nothing stored, nothing acknowledged.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 2_300)));
    await emitReady(page);
    await until(() => fake.drains() === 2);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.deepEqual(fake.acks, []);
    assert.equal((await readStorage(page))[V6], undefined);

    await page.evaluate(() => {
      window.__refuse = false;
    });
    await emitReady(page);
    await until(() => fake.acks.length === 1);
    assert.deepEqual(fake.acks[0], [
      { messageId: 'm1', applied: true, error: '' },
      { messageId: 'm2', applied: false, error: 'Hollet did not accept this command for its current state' },
    ]);
    const stored = JSON.parse((await readStorage(page))[V6]);
    assert.deepEqual(
      stored.profiles.map((p) => p.id),
      ['ari'],
      'applied once, saved before the acknowledgement',
    );
    assert.deepEqual(stored.appliedBridgeCommands, [{ messageId: 'm1', applied: true, error: '' }]);
  });

  test('after a restart a command whose effect was stored is answered, not applied again', async () => {
    const task = { id: 'moss', name: 'Gather moss', total: 3, current: 0 };
    const storage = {
      [V6]: JSON.stringify({
        schemaVersion: 6,
        profiles: [{ id: 'ari', name: 'Ari', className: 'Mage', level: 12, role: 'main' }],
        activeProfileId: 'ari',
        profileTasks: { ari: [task] },
        appliedBridgeCommands: [
          { messageId: 'm1', applied: true, error: '' },
          { messageId: 'gone', applied: true, error: '' },
        ],
      }),
    };
    const fake = host({
      queue: [
        envelope('m1', { type: 'add-task', profileId: 'ari', task: { name: 'Gather moss', total: 3 } }),
        envelope('m2', { type: 'add-task', profileId: 'ari', task: { name: 'Mine ore', total: 2 } }),
      ],
    });
    const page = await hud.openPage({ storage, runtime: { label: 'main', invoke: fake.invoke } });
    await emitReady(page);
    await until(() => fake.queue.length === 0);
    assert.deepEqual(fake.acks.flat(), [
      { messageId: 'm1', applied: true, error: '' },
      { messageId: 'm2', applied: true, error: '' },
    ]);
    const stored = JSON.parse((await readStorage(page))[V6]);
    assert.deepEqual(
      stored.profileTasks.ari.map((t) => t.name),
      ['Gather moss', 'Mine ore'],
    );
    // The record of a message the host no longer queues is dropped at the drain's save.
    assert.deepEqual(
      stored.appliedBridgeCommands.map((r) => r.messageId),
      ['m1', 'm2'],
    );
  });

  test('events during a drain fold into exactly one more drain', async () => {
    let release;
    const gate = () =>
      new Promise((resolve) => {
        release = resolve;
      });
    const fake = host({ drainGate: gate });
    const page = await hud.openPage({ runtime: { label: 'main', invoke: fake.invoke } });
    await emitReady(page);
    await until(() => fake.drains() === 1);
    await emitReady(page);
    await emitReady(page);
    release();
    await until(() => fake.drains() === 2);
    release();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    assert.equal(fake.drains(), 2);
  });

  test('the settings window and a failed state load leave the queue alone', async () => {
    for (const [query, storage] of [
      ['?settings', undefined],
      ['', { [V6]: '{not json' }],
    ]) {
      const fake = host({ queue: [envelope('m1', { type: 'clear-profile-tasks' })] });
      const page = await hud.openPage({
        query,
        storage,
        runtime: { label: query ? 'settings' : 'main', invoke: fake.invoke },
      });
      await page.evaluate(() => window.__hollet_test_emit('bridge-command-ready'));
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
      assert.equal(fake.drains(), 0, query || 'failed load');
      assert.equal(fake.snapshots.length, 0, query || 'failed load');
    }
  });
});
