import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCoalescedAsyncRunner } from '../../ui/bridge-runtime.js';

// A task whose calls finish only when the test releases them.
function controlledTask() {
  const pending = [];
  const task = () => new Promise((resolve, reject) => pending.push({ resolve, reject }));
  return { task, pending };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('calls during a run fold into exactly one repeat, and only the starter waits for it', async () => {
  const { task, pending } = controlledTask();
  const run = createCoalescedAsyncRunner(task);
  const order = [];

  const starter = run().then(() => order.push('starter'));
  await settle();
  assert.equal(pending.length, 1);

  const followers = [run(), run(), run()].map((call) => call.then(() => order.push('follower')));
  await Promise.all(followers);
  assert.deepEqual(order, ['follower', 'follower', 'follower'], 'followers resolve at once');
  assert.equal(pending.length, 1, 'no second task call while the first is in progress');

  pending[0].resolve();
  await settle();
  assert.equal(pending.length, 2, 'one repeat for three requests');

  void run(); // a request during the repeat causes one further repeat
  pending[1].resolve();
  await settle();
  assert.equal(pending.length, 3);
  assert.ok(!order.includes('starter'));

  pending[2].resolve();
  await starter;
  assert.equal(order.at(-1), 'starter');
  assert.equal(pending.length, 3);
});

test('a failing task rejects the starter, drops the pending repeat, and the next call starts afresh', async () => {
  const { task, pending } = controlledTask();
  const run = createCoalescedAsyncRunner(task);

  const starter = run();
  await settle();
  await run(); // requests a repeat
  pending[0].reject(new Error('boom'));
  await assert.rejects(starter, /boom/);
  await settle();
  assert.equal(pending.length, 1, 'no repeat after a failure');

  const fresh = run();
  await settle();
  assert.equal(pending.length, 2, 'the next call runs the task');
  pending[1].resolve();
  await fresh;
});

test('runners are independent and the task gets no arguments', async () => {
  const seen = [];
  const a = createCoalescedAsyncRunner(async (...args) => {
    seen.push(['a', args.length]);
  });
  const b = createCoalescedAsyncRunner(async (...args) => {
    seen.push(['b', args.length]);
    return 42;
  });
  assert.equal(await b(), undefined, 'the task result is dropped');
  await Promise.all([a(), b()]);
  assert.deepEqual(seen.sort(), [
    ['a', 0],
    ['b', 0],
    ['b', 0],
  ]);
});
