// The simulator viewer's page: shows one saved simulator read-only. The host hands the
// record over by assigning window.__HOLLET_SIMULATOR__ (before this module runs, or later
// followed by a call to window.__HOLLET_SET_SIMULATOR__). Every text goes in as plain text;
// the only markup built here is the board, from integers and a fixed set of grade names.
import { attachWindowInteraction } from './window-interaction.js';

const runtime = globalThis.__ZORVEL_RUNTIME__;
const nativeInvoke =
  typeof runtime?.invoke === 'function' ? (command, args = {}) => runtime.invoke(command, args) : undefined;

const BOARD_SIDE = 15;
const BOARD_CELLS = BOARD_SIDE * BOARD_SIDE;
const GRADES = new Set(['none', 'common', 'rare', 'legend', 'unique']);
const SHARE_PATH = /^\/build-planner#share=[A-Za-z0-9_-]+$/;
const KELTHAR_FOOTER = 'Editing remains on the website. This window displays the board sent to this character.';
const GENERIC_FOOTER =
  'The simulator stays editable on the website. This lightweight window keeps its saved state link.';
const DETAILS_LIMIT = 240;

const byId = (id) => document.getElementById(id);
const el = {
  kind: byId('simulator-kind'),
  title: byId('board-title'),
  owner: byId('board-owner'),
  count: byId('selected-count'),
  close: byId('close-window'),
  board: byId('board-grid'),
  generic: byId('generic-preview'),
  genericCode: byId('generic-code'),
  genericTitle: byId('generic-title'),
  genericState: byId('generic-state'),
  openSite: byId('open-simulator-site'),
  legend: document.querySelector('.simulator-legend'),
  footer: byId('simulator-footer-text'),
};

let activeSimulator = null;

// A record member as text, or the fallback when it is missing or empty.
function textOr(value, fallback) {
  return value === undefined || value === null || value === '' ? fallback : String(value);
}

function numberOrZero(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

export function errorDetails(value) {
  const text = String(value?.message || value || 'Unknown error');
  return text.replace(/[\r\n]+/g, ' ').slice(0, DETAILS_LIMIT);
}

function report(event, details = '') {
  if (!nativeInvoke) return Promise.resolve();
  return nativeInvoke('simulator_window_event', { event, details }).catch(() => {});
}

export async function closeWindow() {
  await report('close-clicked');
  if (nativeInvoke) {
    try {
      await nativeInvoke('close_simulator_window');
      return;
    } catch {
      // Fall back to the browser's own close below.
    }
  }
  window.close();
}

export function allowedSitePath(path) {
  return path.startsWith('/simulators/') || SHARE_PATH.test(path);
}

function openOnWebsite() {
  const path = textOr(activeSimulator?.path, '');
  if (!nativeInvoke || !allowedSitePath(path)) return;
  nativeInvoke('open_site_path', { path }).catch(() => {});
}

function validNodes(record) {
  if (!Array.isArray(record?.previewNodes)) return [];
  return record.previewNodes.filter(
    (node) =>
      node &&
      typeof node === 'object' &&
      Number.isInteger(node.cell) &&
      node.cell >= 0 &&
      node.cell < BOARD_CELLS &&
      GRADES.has(node.grade),
  );
}

function boardMarkup(nodes) {
  const byCell = new Map(nodes.map((node) => [node.cell, node])); // a later node for a cell wins
  let markup = '';
  for (let cell = 0; cell < BOARD_CELLS; cell += 1) {
    const node = byCell.get(cell);
    if (!node) {
      markup += '<span class="board-cell"></span>';
      continue;
    }
    const label = `${node.grade} node at cell ${cell + 1}${node.selected ? ', selected' : ''}`;
    markup +=
      `<span class="board-cell"><span class="board-node grade-${node.grade}${node.selected ? ' is-selected' : ''}"` +
      ` role="img" title="${label}" aria-label="${label}"></span></span>`;
  }
  return markup;
}

function renderGeneric(record) {
  const type = textOr(record.type, '');
  el.kind.textContent = textOr(type, 'SIMULATOR').replaceAll('-', ' ').toUpperCase();
  el.title.textContent = textOr(record.title, 'Simulator');
  el.owner.textContent = `${textOr(record.profileName, 'Character')} / ${textOr(record.className, 'Unassigned')}`;
  el.count.textContent = 'VIEW ONLY';
  el.board.innerHTML = '';
  el.board.hidden = true;
  el.generic.hidden = false;
  el.genericCode.textContent = textOr(type, 'SIM').slice(0, 3).toUpperCase();
  el.genericTitle.textContent = textOr(record.title, 'Simulator');
  el.genericState.textContent = textOr(record.stateLabel, 'Current tool state');
  el.legend.hidden = true;
  el.footer.textContent = GENERIC_FOOTER;
  report('generic-preview-rendered');
}

function renderUnavailable() {
  el.title.textContent = 'Preview unavailable';
  el.owner.textContent = 'Return to Hollet and try again';
  el.count.textContent = '0 selected';
  el.board.innerHTML = '';
  report('preview-unavailable');
}

function renderBoard(record, nodes) {
  const boardName = textOr(record.boardName, textOr(record.title, 'Kelthar'));
  const className = textOr(record.className, textOr(record.classKey, 'Unassigned'));
  const profileName = textOr(record.profileName, 'Character');
  document.title = `${boardName} · ${className} · ${profileName}`;
  el.kind.textContent = 'KELTHAR BOARD PLANNER';
  el.board.hidden = false;
  el.generic.hidden = true;
  el.legend.hidden = false;
  el.footer.textContent = KELTHAR_FOOTER;
  el.title.textContent = `${boardName} Board`;
  el.owner.textContent = `${profileName} · ${className}`;
  el.count.textContent = `${numberOrZero(record.selectedCount)} selected`;
  el.board.innerHTML = boardMarkup(nodes);
  report('preview-rendered');
}

export function renderSimulator(record) {
  activeSimulator = record ?? null;
  const present = record !== undefined && record !== null;
  if (present && record.type !== 'kelthar') {
    renderGeneric(record);
    return;
  }
  const nodes = present ? validNodes(record) : [];
  if (!nodes.length) renderUnavailable();
  else renderBoard(record, nodes);
}

attachWindowInteraction({ document, requestFocus: nativeInvoke ? async () => {} : null });
el.close.addEventListener('click', () => {
  closeWindow();
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') closeWindow();
});
el.openSite.addEventListener('click', openOnWebsite);
window.addEventListener('error', (event) => {
  report('script-error', errorDetails(event.error ?? event.message));
});
window.addEventListener('unhandledrejection', (event) => {
  report('unhandled-rejection', errorDetails(event.reason));
});

window.__HOLLET_SET_SIMULATOR__ = renderSimulator;
renderSimulator(window.__HOLLET_SIMULATOR__);
