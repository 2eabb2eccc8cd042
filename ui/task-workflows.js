// Pure operations over mission lists: the normal form the list operations read and
// return, filtering across characters, copying, reordering, templates, and the two
// bookkeeping records (undo checkpoints and change history). Nothing here touches the
// page: every function copies its arguments and returns new values, so the page can
// call them on its live state and the tests can call them under Node.

export const TASK_ID_LIMIT = 100;
export const TASK_NAME_LIMIT = 90;
export const TASK_TOTAL_LIMIT = 9999;
export const UNDO_LIMIT = 20;
export const HISTORY_LIMIT = 200;
export const TEMPLATE_LIMIT = 30;
export const TEMPLATE_TASK_LIMIT = 50;
export const VALID_PRIORITIES = Object.freeze(['high', 'medium', 'normal']);
export const VALID_RESETS = Object.freeze(['daily', 'weekly', 'none']);
export const OBJECTIVE_TYPES = Object.freeze(['mission', 'dungeon', 'monster', 'collection', 'custom']);

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';
// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f]/g;

export function cleanText(value, maximum) {
  return String(value ?? '')
    .replace(CONTROL_CHARACTERS, ' ')
    .trim()
    .slice(0, Math.max(0, maximum));
}

// Every task id the page makes or looks up goes through here (the maker, the
// catalogue, copies, reorders and website commands), so a row's buttons and a
// website update always find the id the list holds.
export function cleanTaskId(value) {
  return cleanText(value, TASK_ID_LIMIT);
}

export function clone(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function randomSuffix(random = Math.random) {
  let text = '';
  for (let i = 0; i < 5; i += 1) text += BASE36[Math.floor(random() * 36) % 36];
  return text;
}

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// A total that is not a number or is 0 counts as 1; clamped to 1 .. 9999.
export function normalTotal(value) {
  const number = Number(value);
  return clamp(Number.isFinite(number) && number !== 0 ? number : 1, 1, TASK_TOTAL_LIMIT);
}

export function normalCurrent(value, total) {
  const number = Number(value);
  return clamp(Number.isFinite(number) ? number : 0, 0, total);
}

// The counts of a stored task as numbers, without rewriting it: stored data may hold
// "2" or a total of 0, and the page must neither concatenate text nor divide by zero.
export function taskCounts(task) {
  const total = Number(task?.total);
  const current = Number(task?.current);
  return {
    current: Number.isFinite(current) ? current : 0,
    total: Number.isFinite(total) && total > 0 ? total : 1,
  };
}

export function isTaskComplete(task) {
  const { current, total } = taskCounts(task);
  return current >= total;
}

export function progressPercent(task) {
  const { current, total } = taskCounts(task);
  return Math.round((current / total) * 100);
}

function orderNumber(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

export function nextTaskOrder(list) {
  const orders = (Array.isArray(list) ? list : []).map((task) => orderNumber(task?.order));
  return Math.max(-1, ...orders) + 1;
}

// The normal form of a stored task at list position `index`, or null.
function normalizedTask(task, index) {
  if (!isPlainObject(task)) return null;
  const id = cleanTaskId(task.id);
  const name = cleanText(task.name, TASK_NAME_LIMIT);
  if (!id || !name) return null;
  const copy = clone(task);
  const total = normalTotal(task.total);
  const rawOrder = task.order === null || task.order === '' ? 0 : Number(task.order);
  return Object.assign(copy, {
    id,
    name,
    total,
    current: normalCurrent(task.current, total),
    priority: VALID_PRIORITIES.includes(task.priority) ? task.priority : 'normal',
    reset: VALID_RESETS.includes(task.reset) ? task.reset : 'none',
    objectiveType: (cleanText(task.objectiveType, 30) || cleanText(task.type, 30) || 'custom').toLowerCase(),
    sourceName: cleanText(task.sourceName, 60),
    order: Number.isFinite(rawOrder) ? rawOrder : index,
  });
}

function normalizedList(list) {
  if (!Array.isArray(list)) return [];
  return list.map(normalizedTask).filter(Boolean);
}

function stableSort(list, compare) {
  return list
    .map((item, position) => ({ item, position }))
    .sort((a, b) => compare(a.item, b.item) || a.position - b.position)
    .map(({ item }) => item);
}

export function filterTaskRecords(profileTasks, profiles, filters) {
  const wanted = isPlainObject(filters) ? filters : {};
  const profileId = cleanText(wanted.profileId, 100);
  const allowed = new Set(
    profileId ? [profileId] : (Array.isArray(profiles) ? profiles : []).map((profile) => String(profile?.id ?? '')),
  );
  const type = String(wanted.type ?? '')
    .trim()
    .toLowerCase();
  const status = String(wanted.status ?? '')
    .trim()
    .toLowerCase();
  const source = String(wanted.source ?? '')
    .trim()
    .toLowerCase();
  const records = [];
  for (const [owner, list] of Object.entries(isPlainObject(profileTasks) ? profileTasks : {})) {
    if (!allowed.has(owner)) continue;
    for (const task of normalizedList(list)) {
      if (type && type !== 'all' && task.objectiveType !== type) continue;
      const complete = task.current >= task.total;
      if (status === 'active' && complete) continue;
      if (status === 'complete' && !complete) continue;
      if (source && source !== 'all' && !task.sourceName.toLowerCase().includes(source)) continue;
      records.push({ profileId: owner, task });
    }
  }
  return stableSort(records, (a, b) => a.task.order - b.task.order);
}

export function copyTasksToProfile(
  sourceTasks,
  destinationTasks,
  sourceProfileId,
  destinationProfileId,
  taskIds = [],
  now = Date.now(),
) {
  const source = normalizedList(sourceTasks);
  const destination = normalizedList(destinationTasks);
  const wanted = new Set((Array.isArray(taskIds) ? taskIds : []).map(cleanTaskId).filter(Boolean));
  const fromProfile = String(sourceProfileId ?? '');
  const toProfile = String(destinationProfileId ?? '');
  const knownKeys = new Set(destination.map((task) => task.copySourceKey).filter((key) => typeof key === 'string'));
  let order = destination.length ? Math.max(...destination.map((task) => task.order)) + 1 : 0;
  const copies = [];
  for (const task of source) {
    if (wanted.size && !wanted.has(task.id)) continue;
    const copySourceKey = `${fromProfile}:${task.id}`;
    if (knownKeys.has(copySourceKey)) continue;
    knownKeys.add(copySourceKey);
    const copy = clone(task);
    delete copy.targetGoal;
    Object.assign(copy, {
      id: cleanTaskId(`task-copy-${now}-${copies.length}-${randomSuffix()}`),
      order: order++,
      ownerProfileId: toProfile,
      copiedFromProfileId: fromProfile,
      copiedFromTaskId: task.id,
      copySourceKey,
    });
    copies.push(copy);
  }
  return { tasks: [...destination, ...copies], added: copies.length };
}

export function reorderTasksByIds(list, orderedIds) {
  const position = new Map();
  (Array.isArray(orderedIds) ? orderedIds : []).forEach((id, index) => {
    const key = cleanTaskId(id);
    if (!position.has(key)) position.set(key, index);
  });
  const rank = (task) => (position.has(task.id) ? position.get(task.id) : Infinity);
  const sorted = stableSort(normalizedList(list), (a, b) => {
    const byPosition = rank(a) - rank(b);
    if (byPosition) return byPosition;
    return a.order - b.order;
  });
  return sorted.map((task, index) => ({ ...task, order: index }));
}

export function normalizeTaskTemplates(source, now = Date.now()) {
  if (!Array.isArray(source)) return [];
  const taken = new Set();
  const templates = [];
  source.forEach((entry, position) => {
    if (!isPlainObject(entry)) return;
    const name = cleanText(entry.name, 80);
    if (!name) return;
    const id = cleanText(entry.id, 100) || `template-${position}`;
    if (taken.has(id)) return;
    taken.add(id);
    const tasks = (Array.isArray(entry.tasks) ? entry.tasks : [])
      .map((task, index) =>
        isPlainObject(task)
          ? normalizedTask({ ...task, id: cleanTaskId(task.id) || `entry-${index}`, current: 0 }, index)
          : null,
      )
      .filter(Boolean)
      .slice(0, TEMPLATE_TASK_LIMIT);
    const updatedAt = Number(entry.updatedAt);
    templates.push({
      id,
      name,
      reset: entry.reset === 'weekly' ? 'weekly' : 'daily',
      tasks,
      updatedAt: Math.max(1, Number.isFinite(updatedAt) && updatedAt !== 0 ? updatedAt : now),
    });
  });
  return templates.slice(0, TEMPLATE_LIMIT);
}

export function pushTaskUndo(stack, label, profileTasks, now = Date.now()) {
  const entry = {
    id: `undo-${now}-${randomSuffix()}`,
    label: cleanText(label, 80),
    at: now,
    profileTasks: clone(isPlainObject(profileTasks) ? profileTasks : {}),
  };
  return [entry, ...(Array.isArray(stack) ? stack : [])].slice(0, UNDO_LIMIT);
}

function timeOrNow(value, now) {
  const number = Number(value);
  return Math.max(1, Number.isFinite(number) && number !== 0 ? number : now);
}

function numberOrNull(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function normalizeTaskHistory(source, maximum = HISTORY_LIMIT, now = Date.now()) {
  if (!Array.isArray(source)) return [];
  const kept = source
    .filter(
      (entry) =>
        isPlainObject(entry) &&
        cleanText(entry.id, 120) &&
        cleanText(entry.action, 30) &&
        cleanText(entry.profileId, 100),
    )
    .map((entry) => ({ ...clone(entry), at: timeOrNow(entry.at, now) }));
  return stableSort(kept, (a, b) => b.at - a.at).slice(0, Math.max(0, maximum));
}

export function appendTaskHistory(history, entry, maximum = HISTORY_LIMIT, now = Date.now()) {
  const record = isPlainObject(entry) ? entry : {};
  const action = cleanText(record.action, 30);
  const profileId = cleanText(record.profileId, 100);
  if (!action || !profileId) return normalizeTaskHistory(history, maximum, now);
  const at = timeOrNow(record.at, now);
  const fresh = {
    id: cleanText(record.id, 120) || `history-${at}-${randomSuffix()}`,
    profileId,
    taskId: cleanTaskId(record.taskId),
    taskName: cleanText(record.taskName, TASK_NAME_LIMIT),
    action,
    from: numberOrNull(record.from),
    to: numberOrNull(record.to),
    at,
    region: cleanText(record.region, 20),
    timezone: cleanText(record.timezone, 80) || 'UTC',
  };
  return [fresh, ...normalizeTaskHistory(history, maximum - 1, now)].slice(0, Math.max(0, maximum));
}

// --- Building and ordering missions (the page wires these to its state) ---

export function present(value) {
  return value !== undefined && value !== null && String(value) !== '';
}

function firstPresent(...values) {
  return values.find(present);
}

// Builds a new task from outside input (the composer, the catalogue, the website).
// `resolveSourceRef(givenRef, fallback)` turns the given reference and the fallback
// {kind, id} into an entity reference or null; the page passes its identity along.
export function buildMissionTask(input, list, { resolveSourceRef = () => null, now = Date.now() } = {}) {
  const source = isPlainObject(input) ? input : {};
  const name = String(source.name ?? '')
    .trim()
    .slice(0, TASK_NAME_LIMIT);
  if (!name) return undefined;
  const existing = new Set((Array.isArray(list) ? list : []).map((task) => cleanTaskId(task?.id)));
  const requested = cleanTaskId(source.taskId);
  const id = requested && !existing.has(requested) ? requested : `task-${now}-${randomSuffix()}`;
  const total = normalTotal(source.total);
  const objectiveType = OBJECTIVE_TYPES.includes(source.type) ? source.type : 'custom';
  const sourceId = String(firstPresent(source.sourceId, source.id) ?? '').slice(0, 100);
  const sourceRef = resolveSourceRef(source.sourceRef, { objectiveType, id: sourceId });
  const task = {
    id,
    name,
    description: String(firstPresent(source.description, source.detail) ?? 'Personal mission objective').slice(0, 180),
    scope: String(firstPresent(source.scope) ?? 'CHARACTER')
      .toUpperCase()
      .slice(0, 30),
    time: String(firstPresent(source.time) ?? '10 MIN').slice(0, 20),
    current: normalCurrent(source.current, total),
    total,
    priority: VALID_PRIORITIES.includes(source.priority) ? source.priority : 'normal',
    reset: VALID_RESETS.includes(source.reset) ? source.reset : 'none',
    objectiveType,
    sourceId,
  };
  if (sourceRef) task.sourceRef = sourceRef;
  task.sourceHref = String(firstPresent(source.href) ?? '').slice(0, 500);
  task.sourceName = String(firstPresent(source.sourceName) ?? '').slice(0, 40);
  task.order = nextTaskOrder(list);
  return task;
}

export function priorityRank(priority) {
  if (priority === 'high') return 0;
  if (priority === 'medium') return 1;
  return 2;
}

// Deck order: incomplete first, then priority, then `order`, then list position.
export function sortTasksForDeck(list, includeComplete = true) {
  const tasks = (Array.isArray(list) ? list : []).filter((task) => includeComplete || !isTaskComplete(task));
  return stableSort(
    tasks,
    (a, b) =>
      Number(isTaskComplete(a)) - Number(isTaskComplete(b)) ||
      priorityRank(a.priority) - priorityRank(b.priority) ||
      orderNumber(a.order) - orderNumber(b.order),
  );
}

export const CRITICAL_SECONDS = 1800;
export const DAILY_WARNING_SECONDS = 7200;
export const WEEKLY_WARNING_SECONDS = 21600;

// The urgency class of a task's reset given the seconds to that reset (or nothing).
export function urgencyClass(reset, seconds) {
  if (reset !== 'daily' && reset !== 'weekly') return '';
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return '';
  if (seconds <= CRITICAL_SECONDS) return 'is-critical';
  const warning = reset === 'weekly' ? WEEKLY_WARNING_SECONDS : DAILY_WARNING_SECONDS;
  return seconds <= warning ? 'is-warning' : '';
}
