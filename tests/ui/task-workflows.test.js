import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appendTaskHistory,
  buildMissionTask,
  cleanText,
  cleanTaskId,
  copyTasksToProfile,
  filterTaskRecords,
  isTaskComplete,
  normalizeTaskHistory,
  normalizeTaskTemplates,
  progressPercent,
  pushTaskUndo,
  reorderTasksByIds,
  sortTasksForDeck,
  urgencyClass,
} from '../../ui/task-workflows.js';

const task = (id, extra = {}) => ({ id, name: `Task ${id}`, current: 0, total: 1, ...extra });

test('texts are cleaned of control characters, trimmed and cut', () => {
  assert.equal(cleanText('  a\u0000b\nc\u007f ', 10), 'a b c');
  assert.equal(cleanText(null, 5), '');
  assert.equal(cleanText(12345678, 4), '1234');
  assert.equal(cleanTaskId(` ${'x'.repeat(120)} `).length, 100);
  assert.equal(cleanTaskId('id\twith\ttabs'), 'id with tabs');
});

test('stored counts are read as numbers and a total of 0 or less counts as 1', () => {
  const cases = [
    [{ current: '2', total: '10' }, false, 20],
    [{ current: '10', total: '9' }, true, 111],
    [{ current: 0, total: 0 }, false, 0],
    [{ current: 1, total: -4 }, true, 100],
    [{ current: 'x', total: 'y' }, false, 0],
  ];
  for (const [counts, complete, percent] of cases) {
    assert.equal(isTaskComplete(counts), complete, JSON.stringify(counts));
    assert.equal(progressPercent(counts), percent, JSON.stringify(counts));
  }
});

test('a new mission takes defaults, clamps its counts and refuses an empty name', () => {
  const list = [task('taken', { order: -3 }), task('other', { order: 2 })];
  const made = buildMissionTask(
    {
      name: '  Dawn Patrol  ',
      taskId: 'taken',
      total: '20000',
      current: 50,
      priority: 'urgent',
      reset: 'monthly',
      type: 'quest',
    },
    list,
    { now: 1234 },
  );
  assert.match(made.id, /^task-1234-[0-9a-z]{5}$/);
  assert.deepEqual(
    { ...made, id: 'x' },
    {
      id: 'x',
      name: 'Dawn Patrol',
      description: 'Personal mission objective',
      scope: 'CHARACTER',
      time: '10 MIN',
      current: 50,
      total: 9999,
      priority: 'normal',
      reset: 'none',
      objectiveType: 'custom',
      sourceId: '',
      sourceHref: '',
      sourceName: '',
      order: 3,
    },
  );
  assert.equal(buildMissionTask({ name: '   ' }, []), undefined);
  assert.equal(buildMissionTask({ name: 'a', total: 'abc' }, []).total, 1);
  assert.equal(buildMissionTask({ name: 'a', total: 10, current: 50 }, []).current, 10);
  assert.equal(buildMissionTask({ name: 'a' }, []).order, 0);
  assert.equal(buildMissionTask({ name: 'a' }, [task('n', { order: -8 })]).order, 0);
  // A requested id is cleaned the one shared way, and a free one is kept.
  assert.equal(buildMissionTask({ name: 'a', taskId: ' web\u0001id ' }, list).id, 'web id');
});

test('a new mission takes the entry members the maker knows and nothing else', () => {
  const calls = [];
  const resolveSourceRef = (given, fallback) => {
    calls.push({ given, fallback });
    return fallback.id ? { kind: 'quest', id: fallback.id } : null;
  };
  const made = buildMissionTask(
    {
      name: 'Ember Vault',
      detail: 'Clear the vault',
      id: 'vault-1',
      href: '/quests/vault',
      scope: 'account',
      time: '',
      type: 'mission',
      priority: 'high',
      sourceName: 'Norvessa wiki with a very long source name',
      secret: 'dropped',
    },
    [],
    { resolveSourceRef },
  );
  assert.equal(made.description, 'Clear the vault');
  assert.equal(made.scope, 'ACCOUNT');
  assert.equal(made.time, '10 MIN');
  assert.equal(made.sourceId, 'vault-1');
  assert.equal(made.sourceHref, '/quests/vault');
  assert.equal(made.sourceName.length, 40);
  assert.deepEqual(made.sourceRef, { kind: 'quest', id: 'vault-1' });
  assert.deepEqual(calls, [{ given: undefined, fallback: { objectiveType: 'mission', id: 'vault-1' } }]);
  assert.equal('secret' in made, false);
  assert.deepEqual(Object.keys(made).slice(-4), ['sourceRef', 'sourceHref', 'sourceName', 'order']);
  assert.equal('sourceRef' in buildMissionTask({ name: 'custom' }, [], { resolveSourceRef }), false);
});

test('deck order puts incomplete first, then priority, then order, then position', () => {
  const list = [
    task('a', { priority: 'normal', order: 0 }),
    task('b', { priority: 'high', order: 5 }),
    task('done', { priority: 'high', order: -9, current: 1 }),
    task('c', { priority: 'odd', order: 0 }),
    task('d', { priority: 'medium', order: '1' }),
    task('e', { priority: 'high', order: 5 }),
  ];
  assert.deepEqual(
    sortTasksForDeck(list).map((t) => t.id),
    ['b', 'e', 'd', 'a', 'c', 'done'],
  );
  assert.deepEqual(
    sortTasksForDeck(list, false).map((t) => t.id),
    ['b', 'e', 'd', 'a', 'c'],
  );
  // Text counts compare as numbers: "10" of "9" is complete.
  assert.deepEqual(
    sortTasksForDeck([task('x', { current: '10', total: '9' }), task('y')]).map((t) => t.id),
    ['y', 'x'],
  );
});

test('urgency follows the seconds to the task reset', () => {
  const cases = [
    ['daily', 7200, 'is-warning'],
    ['daily', 7201, ''],
    ['daily', 1800, 'is-critical'],
    ['weekly', 21600, 'is-warning'],
    ['weekly', 21601, ''],
    ['weekly', 0, 'is-critical'],
    ['none', 10, ''],
    ['daily', undefined, ''],
    ['daily', null, ''],
  ];
  for (const [reset, seconds, expected] of cases)
    assert.equal(urgencyClass(reset, seconds), expected, `${reset} ${seconds}`);
});

test('filtering walks the chosen characters and sorts by order', () => {
  const profileTasks = {
    alt: [task('a1', { order: 1, reset: 'daily', current: 1 }), task('a2', { order: 0, sourceName: 'Norvessa' })],
    main: [
      task('m1', { order: 0, objectiveType: 'Dungeon', reset: 'weekly' }),
      { id: '', name: 'no id' },
      'junk',
      task('m2', { order: '0', type: 'monster', current: '3', total: '3' }),
    ],
    ghost: [task('g1')],
  };
  const profiles = [{ id: 'main' }, { id: 'alt' }];
  const ids = (filters) => filterTaskRecords(profileTasks, profiles, filters).map((r) => `${r.profileId}/${r.task.id}`);
  assert.deepEqual(ids({ profileId: '', type: 'all', status: 'all' }), ['alt/a2', 'main/m1', 'main/m2', 'alt/a1']);
  assert.deepEqual(ids({ profileId: 'main' }), ['main/m1', 'main/m2']);
  assert.deepEqual(ids({ profileId: 'ghost' }), ['ghost/g1']);
  assert.deepEqual(ids({ type: 'dungeon' }), ['main/m1']);
  assert.deepEqual(ids({ status: 'active' }), ['alt/a2', 'main/m1']);
  assert.deepEqual(ids({ status: 'complete' }), ['main/m2', 'alt/a1']);
  assert.deepEqual(ids({ source: 'norv' }), ['alt/a2']);
  const [record] = filterTaskRecords(profileTasks, profiles, { profileId: 'main', type: 'monster' });
  assert.deepEqual([record.task.current, record.task.total, record.task.order], [3, 3, 0]);
});

test('the normal form cleans ids and names, clamps numbers and fills order from positions', () => {
  const stored = [
    {
      id: ' t\n1 ',
      name: ' First ',
      total: 0,
      current: -2,
      priority: 'HIGH',
      reset: 'hourly',
      type: 'Raid',
      order: 'x',
      extra: { kept: true },
    },
    {
      id: 't2',
      name: 'Second',
      total: 20000,
      current: '50',
      objectiveType: 'MONSTER',
      sourceName: 's'.repeat(70),
      order: '',
    },
  ];
  const [first, second] = reorderTasksByIds(stored, []);
  assert.deepEqual(first, {
    id: 't 1',
    name: 'First',
    total: 1,
    current: 0,
    priority: 'normal',
    reset: 'none',
    type: 'Raid',
    objectiveType: 'raid',
    order: 0,
    extra: { kept: true },
    sourceName: '',
  });
  assert.deepEqual(
    [second.total, second.current, second.objectiveType, second.sourceName.length, second.order],
    [9999, 50, 'monster', 60, 1],
  );
  assert.equal(stored[0].id, ' t\n1 ', 'the input is not changed');
});

test('reordering puts the given ids first, the rest after by old order, renumbered', () => {
  const list = [task('a', { order: 0 }), task('b', { order: 1 }), task('c', { order: 2 }), task('d', { order: 3 })];
  const cases = [
    [
      ['c', 'a', 'b', 'd'],
      ['c', 'a', 'b', 'd'],
    ],
    [
      ['d', 'b'],
      ['d', 'b', 'a', 'c'],
    ],
    [
      ['b', 'b', 'a'],
      ['b', 'a', 'c', 'd'],
    ],
    [[], ['a', 'b', 'c', 'd']],
  ];
  for (const [ids, expected] of cases) {
    const result = reorderTasksByIds(list, ids);
    assert.deepEqual(
      result.map((t) => t.id),
      expected,
      ids.join(),
    );
    assert.deepEqual(
      result.map((t) => t.order),
      [0, 1, 2, 3],
    );
  }
});

test('copying adds each mission once, without its goal link, under a fresh id', () => {
  const source = [task('s1', { targetGoal: { targetId: 't' }, order: 4 }), task('s2')];
  const destination = [task('d1', { order: 7 }), { name: 'broken' }];
  const first = copyTasksToProfile(source, destination, 'main', 'alt', ['s1'], 99);
  assert.equal(first.added, 1);
  assert.equal(first.tasks.length, 2, 'the destination comes back in normal form');
  const copy = first.tasks[1];
  assert.match(copy.id, /^task-copy-99-0-[0-9a-z]{5}$/);
  assert.deepEqual(
    [
      copy.order,
      copy.ownerProfileId,
      copy.copiedFromProfileId,
      copy.copiedFromTaskId,
      copy.copySourceKey,
      'targetGoal' in copy,
    ],
    [8, 'alt', 'main', 's1', 'main:s1', false],
  );
  assert.ok('targetGoal' in source[0], 'the source is not changed');

  const again = copyTasksToProfile(source, first.tasks, 'main', 'alt', ['s1'], 100);
  assert.equal(again.added, 0);

  const all = copyTasksToProfile(source, [], 'main', 'alt', [], 5);
  assert.deepEqual(
    all.tasks.map((t) => [t.order, t.id.split('-').slice(0, 4).join('-')]),
    [
      [0, 'task-copy-5-0'],
      [1, 'task-copy-5-1'],
    ],
  );
  // Once the copy is gone from the destination, copying is allowed again.
  assert.equal(copyTasksToProfile(source, [], 'main', 'alt', ['s1']).added, 1);
});

test('undo checkpoints keep a deep copy and at most twenty entries', () => {
  const profileTasks = { main: [task('a')] };
  let stack = pushTaskUndo([], `Progress\u0007 ${'x'.repeat(100)}`, profileTasks, 50);
  profileTasks.main[0].current = 1;
  assert.equal(stack[0].profileTasks.main[0].current, 0);
  assert.match(stack[0].id, /^undo-50-[0-9a-z]{5}$/);
  assert.equal(stack[0].label.length, 80);
  assert.equal(stack[0].label.slice(0, 10), 'Progress  ');
  for (let i = 1; i <= 20; i += 1) stack = pushTaskUndo(stack, `step ${i}`, profileTasks, 50 + i);
  assert.equal(stack.length, 20);
  assert.equal(stack[0].label, 'step 20');
  assert.equal(stack[19].label, 'step 1');
});

test('history entries are cleaned, newest first and bounded', () => {
  let history = [];
  for (let i = 1; i <= 201; i += 1) {
    history = appendTaskHistory(history, {
      profileId: 'main',
      taskId: 't',
      taskName: `n${i}`,
      action: 'progress',
      from: i - 1,
      to: i,
      at: i,
      region: 'global',
      timezone: '',
    });
  }
  assert.equal(history.length, 200);
  assert.equal(history[0].taskName, 'n201');
  assert.equal(history.at(-1).taskName, 'n2');
  assert.deepEqual(Object.keys(history[0]), [
    'id',
    'profileId',
    'taskId',
    'taskName',
    'action',
    'from',
    'to',
    'at',
    'region',
    'timezone',
  ]);
  assert.equal(history[0].timezone, 'UTC');

  const [entry] = appendTaskHistory(
    [],
    { profileId: 'main', taskName: 'a\nb', action: 'delete', from: '2', at: 0 },
    200,
    777,
  );
  assert.deepEqual([entry.taskName, entry.from, entry.to, entry.at], ['a b', null, null, 777]);
  assert.match(entry.id, /^history-777-[0-9a-z]{5}$/);

  // An entry without an action or character only normalises what is there.
  const stored = [
    { id: 'h1', action: 'edit', profileId: 'p', at: 5 },
    { id: 'h2', action: 'edit', profileId: 'p', at: 9 },
  ];
  assert.deepEqual(
    appendTaskHistory(stored, { profileId: 'p', action: ' ' }).map((e) => e.id),
    ['h2', 'h1'],
  );
});

test('stored history drops unusable entries and repairs times', () => {
  const stored = [
    { id: 'old', action: 'edit', profileId: 'p', at: 10, note: 'kept' },
    { id: 'noaction', profileId: 'p', at: 50 },
    null,
    { id: 'zero', action: 'copy', profileId: 'p', at: 0 },
    { id: 'negative', action: 'copy', profileId: 'p', at: -5 },
    { id: 'tie', action: 'edit', profileId: 'p', at: '10' },
  ];
  const history = normalizeTaskHistory(stored, 200, 1000);
  assert.deepEqual(
    history.map((e) => [e.id, e.at]),
    [
      ['zero', 1000],
      ['old', 10],
      ['tie', 10],
      ['negative', 1],
    ],
  );
  assert.equal(history[1].note, 'kept');
  assert.deepEqual(normalizeTaskHistory('nope'), []);
  assert.deepEqual(normalizeTaskHistory(stored, -3), []);
});

test('templates are named, unique, bounded and hold clean tasks at zero progress', () => {
  const many = Array.from({ length: 40 }, (_, i) => ({ id: `t${i}`, name: `T${i}` }));
  assert.equal(normalizeTaskTemplates(many).length, 30);
  const templates = normalizeTaskTemplates(
    [
      {
        name: 'Dailies',
        reset: 'weekly',
        updatedAt: 'soon',
        tasks: [{ name: 'A', current: 3, total: 5 }, 'junk', { id: 'b', name: '' }, { id: 'c', name: 'C' }],
      },
      { id: 'dup', name: 'First' },
      { id: 'dup', name: 'Second' },
      { id: 'x', name: '   ' },
      7,
      { id: 'big', name: 'Big', tasks: Array.from({ length: 60 }, (_, i) => ({ name: `t${i}` })), updatedAt: 42 },
    ],
    555,
  );
  assert.deepEqual(
    templates.map((t) => [t.id, t.name, t.reset, t.tasks.length, t.updatedAt]),
    [
      ['template-0', 'Dailies', 'weekly', 2, 555],
      ['dup', 'First', 'daily', 0, 555],
      ['big', 'Big', 'daily', 50, 42],
    ],
  );
  assert.deepEqual(
    templates[0].tasks.map((t) => [t.id, t.current, t.total, t.order]),
    [
      ['entry-0', 0, 5, 0],
      ['c', 0, 1, 3],
    ],
  );
  assert.deepEqual(normalizeTaskTemplates({}), []);
});
