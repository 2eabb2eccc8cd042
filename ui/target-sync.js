// The upgrade planner a website build attaches to a target: which class and slot,
// and the enchant, breakthrough and soul-bond levels planned. The HUD stores and
// publishes it and shows none of it.
import { isPlainObject } from './task-workflows.js';
import { readNumber } from './target-progress.js';

// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/;

// Trimmed and cut; a token that still holds a control character counts as empty.
function token(value, maximum) {
  const text = String(value ?? '')
    .trim()
    .slice(0, maximum);
  return CONTROL_CHARACTER.test(text) ? '' : text;
}

function level(value) {
  const number = readNumber(value ?? 0);
  const rounded = Number.isFinite(number) ? Math.floor(number + 0.5) : 0;
  return Math.min(999, Math.max(0, rounded));
}

function soulBond(value) {
  if (value === true) return true;
  if (typeof value === 'number') return value !== 0 && !Number.isNaN(value);
  return typeof value === 'string' && value !== '';
}

export function normalizeBuildUpgradeMetadata(value) {
  if (!isPlainObject(value) || readNumber(value.schemaVersion) !== 1) return null;
  const classKey = token(value.classKey, 40);
  const slotKey = token(value.slotKey, 40);
  if (!classKey || !slotKey) return null;
  return {
    schemaVersion: 1,
    classKey,
    slotKey,
    enchant: level(value.enchant),
    breakthrough: level(value.breakthrough),
    soulBond: soulBond(value.soulBond),
  };
}
