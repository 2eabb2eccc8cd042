// Progress goals (targets counted like missions) and their links to mission tasks.
// A linked task mirrors its goal; at every save reconcileGoalTasks brings the two
// back to one count: the side that changed since the last save wins, the goal when
// both did.
import { isPlainObject } from './task-workflows.js';
import { nextCompletion, normalizeTargetCompletion, orderTargetKeys, readNumber } from './target-progress.js';

const GOAL_TEMPLATES = new Set(['level', 'herbs', 'monsters', 'dungeons', 'crafting', 'materials']);
const GOAL_CATEGORIES = new Set(['level', 'gathering', 'combat', 'dungeon', 'crafting', 'collection', 'custom']);
const GOAL_LIMIT = 9999;

export function isProgressGoal(target) {
  if (!isPlainObject(target)) return false;
  if (target.subjectRef !== undefined || target.buildSync !== undefined) return false;
  return GOAL_TEMPLATES.has(target.templateId) || GOAL_CATEGORIES.has(target.category);
}

// The patch's value when it has one (null counts as none), else the target's;
// then the fallback for missing, 0 or not a number, made whole and clamped.
function goalCount(patchValue, ownValue, fallback, low, high) {
  const value = patchValue === undefined || patchValue === null ? ownValue : patchValue;
  const read = readNumber(value);
  const number = !Number.isFinite(read) || read === 0 ? fallback : read;
  return Math.floor(Math.min(high, Math.max(low, number)));
}

function refused(value) {
  if (value === undefined || value === null) return false;
  if (typeof value === 'string' && !value.trim()) return true;
  return !Number.isFinite(readNumber(value));
}

export function updateGoalProgress(target, patch = {}, time = Date.now()) {
  if (!isProgressGoal(target)) return false;
  const given = isPlainObject(patch) ? patch : {};
  if (refused(given.current) || refused(given.total)) return false;
  const total = goalCount(given.total, target.total, 1, 1, GOAL_LIMIT);
  const current = goalCount(given.current, target.current, 0, 0, total);
  const state = current >= total ? 'obtained' : 'active';
  const completion = normalizeTargetCompletion(target.completion);
  const changed = current !== target.current || total !== target.total || completion?.state !== state;
  target.current = current;
  target.total = total;
  if (changed) {
    target.completion = nextCompletion(completion, state, time, current);
    orderTargetKeys(target);
  }
  return changed;
}

export function linkedGoalTask(tasks, profileId, targetId) {
  return (
    (Array.isArray(tasks) ? tasks : []).find(
      (task) =>
        isPlainObject(task?.targetGoal) &&
        task.targetGoal.profileId === profileId &&
        task.targetGoal.targetId === targetId,
    ) ?? null
  );
}

export function linkGoalTask(task, goal, profileId) {
  task.name = goal.name;
  task.current = goal.current;
  task.total = goal.total;
  task.reset = 'none';
  task.targetGoal = {
    profileId,
    targetId: goal.id,
    baseline: { name: goal.name, current: goal.current, total: goal.total },
  };
}

function goalChanged(goal, baseline) {
  return (
    !isPlainObject(baseline) ||
    goal.name !== baseline.name ||
    goal.current !== baseline.current ||
    goal.total !== baseline.total
  );
}

export function reconcileGoalTasks(profileTasks, profileTargets) {
  if (!isPlainObject(profileTasks)) return;
  const targetMap = isPlainObject(profileTargets) ? profileTargets : {};
  for (const [profileId, tasks] of Object.entries(profileTasks)) {
    if (!Array.isArray(tasks)) continue;
    const goals = Array.isArray(targetMap[profileId]) ? targetMap[profileId] : [];
    for (const task of tasks) {
      if (!isPlainObject(task) || task.targetGoal === undefined) continue;
      const link = task.targetGoal;
      const goal =
        isPlainObject(link) && link.profileId === profileId
          ? goals.find((target) => isPlainObject(target) && target.id === link.targetId)
          : undefined;
      if (!goal || !isProgressGoal(goal)) {
        delete task.targetGoal;
        continue;
      }
      if (goalChanged(goal, link.baseline)) {
        updateGoalProgress(goal, {});
      } else {
        updateGoalProgress(goal, { current: task.current, total: task.total });
        const name = String(task.name ?? '').trim();
        if (name) goal.name = name.slice(0, 90);
      }
      linkGoalTask(task, goal, profileId);
    }
  }
}
