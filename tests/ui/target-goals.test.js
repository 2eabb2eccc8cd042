import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  isProgressGoal,
  linkedGoalTask,
  linkGoalTask,
  reconcileGoalTasks,
  updateGoalProgress,
} from '../../ui/target-goals.js';
import { queueTargetUpdate, removeTargetUpdate, targetUpdateDifferences } from '../../ui/target-update-review.js';

const goal = (extra = {}) => ({
  id: 'g1',
  name: 'Gather herbs',
  category: 'gathering',
  templateId: 'herbs',
  current: 2,
  total: 10,
  ...extra,
});

test('a progress goal has no subject or build sync and a goal template or category', () => {
  const cases = [
    [{ category: 'custom' }, true],
    [{ category: 'weapon' }, false],
    [{ category: 'weapon', templateId: 'materials' }, true],
    [{ category: 'Level' }, false],
    [{ category: 'level', subjectRef: null }, false],
    [{ category: 'level', buildSync: {} }, false],
    [null, false],
  ];
  for (const [target, expected] of cases) assert.equal(isProgressGoal(target), expected, JSON.stringify(target));
});

test('goal progress is made whole and clamped, refuses bad counts and follows the count with its completion', () => {
  const target = goal();
  assert.equal(updateGoalProgress(target, { current: 10 }, 500), true);
  assert.deepEqual([target.current, target.total], [10, 10]);
  assert.deepEqual(target.completion, { state: 'obtained', revision: 1, changedAt: 500, previousCurrent: 10 });
  assert.deepEqual(Object.keys(target), ['id', 'completion', 'name', 'category', 'templateId', 'current', 'total']);
  assert.equal(updateGoalProgress(target, { current: 12 }, 600), false, 'already at the total');
  assert.equal(updateGoalProgress(target, { total: '0', current: 3.9 }, 700), true);
  assert.deepEqual(
    [target.current, target.total, target.completion.state, target.completion.revision],
    [1, 1, 'obtained', 2],
  );
  for (const bad of [{ current: ' ' }, { current: 'many' }, { total: NaN }, { total: Infinity }]) {
    assert.equal(updateGoalProgress(target, bad, 800), false, JSON.stringify(bad));
    assert.deepEqual([target.current, target.total], [1, 1]);
  }
  assert.equal(updateGoalProgress(target, { total: 20000, current: null }, 900), true);
  assert.deepEqual([target.current, target.total, target.completion.state], [1, 9999, 'active']);
  assert.equal(updateGoalProgress({ ...goal(), subjectRef: {} }, { current: 1 }), false, 'not a goal');
  const fresh = goal();
  assert.equal(updateGoalProgress(fresh, {}, 5), true, 'no completion yet counts as a change');
  assert.equal(fresh.completion.state, 'active');
});

test('linking copies the goal into the task and marks it never resetting', () => {
  const task = { id: 't', name: 'Other', current: 0, total: 1, reset: 'daily' };
  linkGoalTask(task, goal(), 'ari');
  assert.deepEqual(task, {
    id: 't',
    name: 'Gather herbs',
    current: 2,
    total: 10,
    reset: 'none',
    targetGoal: { profileId: 'ari', targetId: 'g1', baseline: { name: 'Gather herbs', current: 2, total: 10 } },
  });
  assert.equal(linkedGoalTask([{ id: 'x' }, task], 'ari', 'g1'), task);
  assert.equal(linkedGoalTask([task], 'bo', 'g1'), null);
});

function linkedPair(goalExtra = {}) {
  const target = goal(goalExtra);
  const task = { id: 't', name: target.name, current: target.current, total: target.total, reset: 'none' };
  linkGoalTask(task, target, 'ari');
  return { target, task, tasks: { ari: [task] }, targets: { ari: [target] } };
}

test('reconciling: the side that changed wins, the goal when both did', () => {
  const taskMoved = linkedPair();
  Object.assign(taskMoved.task, { current: 6, name: `  ${'n'.repeat(95)} ` });
  reconcileGoalTasks(taskMoved.tasks, taskMoved.targets);
  assert.deepEqual([taskMoved.target.current, taskMoved.target.name], [6, 'n'.repeat(90)]);
  assert.deepEqual([taskMoved.task.name, taskMoved.task.targetGoal.baseline.current], ['n'.repeat(90), 6]);

  const goalMoved = linkedPair();
  goalMoved.target.current = 9;
  reconcileGoalTasks(goalMoved.tasks, goalMoved.targets);
  assert.equal(goalMoved.task.current, 9);

  const both = linkedPair();
  both.target.current = 4;
  both.task.current = 8;
  both.task.name = 'Renamed';
  reconcileGoalTasks(both.tasks, both.targets);
  assert.deepEqual([both.target.current, both.task.current, both.task.name], [4, 4, 'Gather herbs']);

  const refused = linkedPair();
  refused.task.current = 'lots';
  reconcileGoalTasks(refused.tasks, refused.targets);
  assert.deepEqual([refused.target.current, refused.task.current], [2, 2], 'a count that is no number is dropped');
});

test('a link to a missing goal, a goal that stopped being one, or another character is removed', () => {
  const gone = linkedPair();
  gone.targets.ari = [];
  const equipment = linkedPair();
  equipment.target.subjectRef = { schemaVersion: 1, kind: 'item', id: 'x' };
  const elsewhere = linkedPair();
  elsewhere.tasks = { bo: [elsewhere.task] };
  elsewhere.targets = { bo: [elsewhere.target] };
  for (const pair of [gone, equipment, elsewhere]) {
    reconcileGoalTasks(pair.tasks, pair.targets);
    assert.equal(pair.task.targetGoal, undefined);
    assert.equal(pair.task.current, 2, 'the task stays as it was');
  }
  assert.doesNotThrow(() => reconcileGoalTasks({ ari: 'broken', bo: [null, 3] }, null));
});

const acquisition = (name, extra = {}) => ({
  status: 'available',
  confidence: 'matched',
  kind: 'monster',
  name,
  ...extra,
});
const node = (id, total, extra = {}) => ({ id, name: id, total, current: 0, ...extra });

test('differences list a changed source and a changed material shape, nothing else', () => {
  const saved = {
    name: 'Sword',
    acquisition: acquisition('Wolf'),
    materials: [node('a', 2), node('b', 1, { children: [node('c', 1)] })],
  };
  const cases = [
    [{ acquisition: acquisition('Wolf', { mapQuery: 'Den' }) }, []],
    [{ acquisition: acquisition('Bear') }, [['source', 'Acquisition source', 'Wolf', 'Bear']]],
    [
      { acquisition: acquisition('Wolf', { detail: 'x' }), materials: [] },
      [['source', 'Acquisition source', 'Wolf', 'Wolf']],
    ],
    [
      {
        materials: [
          node('a', 2, { current: 2, itemId: 'x' }),
          node('b', 1, { children: [node('c', 1, { current: 1 })] }),
        ],
      },
      [],
    ],
    [
      { materials: [node('a', 2), node('b', 1, { children: [node('c', 1), node('d', 1)] })] },
      [['materials', 'Material requirements', '3 entries', '4 entries']],
    ],
    [
      { materials: [node('a', 3), node('b', 1, { children: [node('c', 1)] })] },
      [['materials', 'Material requirements', '3 entries', '3 entries']],
    ],
  ];
  for (const [incoming, expected] of cases) {
    const found = targetUpdateDifferences(saved, incoming).map((d) => [d.kind, d.label, d.before, d.after]);
    assert.deepEqual(found, expected, JSON.stringify(incoming));
  }
  assert.deepEqual(targetUpdateDifferences({}, { acquisition: acquisition('') })[0].before, 'Unavailable');
  assert.deepEqual(targetUpdateDifferences(null, { acquisition: acquisition('x') }), []);
});

test('queued updates are one per character and target, newest first, at most 20', () => {
  const existing = { id: 'sword', name: 'Sword', acquisition: acquisition('Wolf') };
  const incoming = { id: 'sword', name: 'Sword II', acquisition: acquisition('Bear'), nested: { a: 1 } };
  const first = queueTargetUpdate([], { profileId: 'ari', existing, incoming, now: 100 });
  assert.equal(first.queued, true);
  assert.deepEqual(first.pending[0], {
    id: 'target-update-ari-sword',
    profileId: 'ari',
    targetId: 'sword',
    targetName: 'Sword',
    fingerprint: '[["source","Bear"]]',
    differences: [{ kind: 'source', label: 'Acquisition source', before: 'Wolf', after: 'Bear' }],
    incoming,
    receivedAt: 100,
  });
  incoming.nested.a = 2;
  assert.equal(first.pending[0].incoming.nested.a, 1, 'the incoming copy is deep');

  let pending = Array.from({ length: 20 }, (_, i) => ({ id: `u${i}` }));
  pending = queueTargetUpdate([...pending, 'junk'], { profileId: 'ari', existing, incoming, now: 0 }).pending;
  assert.equal(pending.length, 20);
  assert.equal(pending.at(-1).id, 'u18', 'the 21st pushes out the oldest');
  assert.ok(pending[0].receivedAt >= 1);
  const again = queueTargetUpdate(pending, {
    profileId: 'ari',
    existing,
    incoming: { ...incoming, acquisition: acquisition('Boar') },
    now: 5,
  });
  assert.deepEqual(
    again.pending.filter((u) => u.id === 'target-update-ari-sword').map((u) => u.fingerprint),
    ['[["source","Boar"]]'],
  );
  assert.equal(again.pending[0].id, 'target-update-ari-sword');

  for (const args of [
    { profileId: '', existing, incoming },
    { profileId: 'ari', existing: { ...existing, id: '' }, incoming },
    { profileId: 'ari', existing, incoming: existing },
  ]) {
    const result = queueTargetUpdate(pending, args);
    assert.deepEqual([result.queued, result.differences, result.pending.length], [false, [], 20]);
  }
  assert.deepEqual(removeTargetUpdate(again.pending, 'target-update-ari-sword').length, 19);
  assert.deepEqual(removeTargetUpdate('nope', 'x'), []);
});
