// Entry module of the HUD page (main window, settings window, or a plain browser).
// It runs once, top to bottom: window role, stored state, element look-ups and
// listeners of every area, then a fixed start-up tail ending in one full redraw.
// Every change ends with one whole-state save followed by renderAll(); markup is
// built from template text through escapeHtml(), events are delegated through data
// attributes. Each area below keeps its code between its own banner comments.
import {
  applyBridgeMessage,
  bridgeMessageId,
  createBridgeCommandApplier,
  createCommandLedger,
} from './bridge-contract.js';
import { createCoalescedAsyncRunner } from './bridge-runtime.js';
import { createDiagnostics, diagnosticsAddress, formatDiagnosticsReport } from './diagnostics.js';
import {
  formatIdentityLabel,
  identityContext,
  isIdentityCompatible,
  normalizeEntityRef,
  sourceKindForObjective,
} from './entity-schema.js';
import { friendlyError } from './friendly-errors.js';
import { attachHudShape } from './hud-shape.js';
import { contentActions } from './content-actions.js';
import { createMapController } from './map.js';
import { createOfflineCache, formatCacheAge } from './offline-cache.js';
import { createQuickSearchClient, isSupersededSearch } from './quick-search-client.js';
import { createRouteLinkOptions, resolveRouteLink } from './route-links.js';
import { normalizeSearchDetails } from './search-records.js';
import {
  LOCAL_DEVELOPMENT_ORIGIN,
  normalizeBridgeInfo,
  SITE_ACTIVITY_MS,
  siteConnectionState,
  WEBSITE_ORIGIN,
} from './site-connection.js';
import { backupFileName, backupFileText, createBackup, parseBackup, restoreBackup } from './state-backup.js';
import { createReminderTransport, deliverResetReminders } from './notification-delivery.js';
import { formatCountdown, GLOBAL_RESET_SCHEDULE, nextResetAt, secondsUntil } from './reset-schedule.js';
import { HUD_STORAGE_KEY, STATE_SCHEMA_VERSION, hudStateText, loadAndMigrateHudState } from './state-migrations.js';
import {
  appendTaskHistory,
  buildMissionTask,
  cleanTaskId,
  copyTasksToProfile,
  filterTaskRecords,
  isPlainObject,
  isTaskComplete,
  nextTaskOrder,
  normalCurrent,
  normalizeTaskHistory,
  normalizeTaskTemplates,
  normalTotal,
  OBJECTIVE_TYPES,
  present,
  progressPercent,
  pushTaskUndo,
  randomSuffix,
  reorderTasksByIds,
  sortTasksForDeck,
  taskCounts,
  UNDO_LIMIT,
  urgencyClass,
  VALID_PRIORITIES,
  VALID_RESETS,
} from './task-workflows.js';
import { normalizeBuildUpgradeMetadata } from './target-sync.js';
import { acquisitionConfidenceLabel, normalizeTargetAcquisition, targetMapRequest } from './target-acquisition.js';
import {
  normalizeTargetBuildSync,
  normalizeTargetCompletion,
  normalizeTargetMaterials,
  numberMember,
  orderTargetKeys,
  readNumber,
  reconcileTargetMaterials,
  removeInventoryForTarget,
  setTargetObtained,
  targetInRecordOrder,
  targetMaterialsRemaining,
  updateTargetMaterial,
  upsertInventoryForTarget,
} from './target-progress.js';
import { queueTargetUpdate, removeTargetUpdate, targetUpdateDifferences } from './target-update-review.js';
import {
  isProgressGoal,
  linkedGoalTask,
  linkGoalTask,
  reconcileGoalTasks,
  updateGoalProgress,
} from './target-goals.js';
import { attachWindowInteraction } from './window-interaction.js';

// ==== Window role and runtime bindings ======================================

const APP_VERSION = '1.0.4';
const runtime = globalThis.__ZORVEL_RUNTIME__;
const nativeWindow = runtime?.window?.current?.() ?? undefined;
const nativeInvoke =
  typeof runtime?.invoke === 'function' ? (command, args = {}) => runtime.invoke(command, args) : undefined;
const currentWindowLabel = nativeWindow?.label;
const isSettingsWindow =
  currentWindowLabel === 'settings' || new URLSearchParams(window.location.search).has('settings');

const TAB_NAVIGATION_KEYS = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End'];

// ==== Server settings defaults (reset clock and settings) ===================

const DEFAULT_SERVER_SETTINGS = Object.freeze({
  preset: 'global',
  ...GLOBAL_RESET_SCHEDULE,
  timeMode: 'server',
  keepInTray: true,
  resetNotifications: false,
});

const SERVER_PRESETS = Object.freeze({
  global: DEFAULT_SERVER_SETTINGS,
  korea: Object.freeze({
    name: 'Korea',
    timezone: 'Asia/Seoul',
    dailyTime: '05:00',
    weeklyDay: 3,
    weeklyTime: '05:00',
    automatic: true,
  }),
  taiwan: Object.freeze({
    name: 'Taiwan',
    timezone: 'Asia/Taipei',
    dailyTime: '05:00',
    weeklyDay: 3,
    weeklyTime: '05:00',
    automatic: true,
  }),
  custom: Object.freeze({
    name: 'Custom',
    timezone: 'UTC',
    dailyTime: '05:00',
    weeklyDay: 3,
    weeklyTime: '05:00',
    automatic: false,
  }),
});

// ==== Stored state: load and in-memory members ==============================

const MAX_PROFILES = 10;
const MAX_INVENTORY_ENTRIES = 200;
const MAX_PENDING_TARGET_UPDATES = 20;
const MAX_SEARCH_HISTORY = 10;
const MAX_SEARCH_FAVORITES = 30;

let persistedState;
let startupStateError = null;
try {
  // Set by the host when the data folder cannot be written: local storage is then empty and
  // kept in memory only, so it is not the player's data and nothing may be saved or published.
  const storageError = globalThis.__ZORVEL_STORAGE_ERROR__;
  if (typeof storageError === 'string') throw new Error(storageError);
  persistedState = loadAndMigrateHudState(window.localStorage);
} catch (error) {
  startupStateError = error;
  console.error('Could not load local Tavrin data.', error);
  persistedState = { state: {}, found: false, migrated: false, sourceVersion: null };
}
const savedState = persistedState.state;
const stateFound = persistedState.found;

// WebKit writes local storage to disk about half a second after a save returns, and no page
// can see that moment; an applied website command is acknowledged only this long after the
// save that holds it. Measured in the program: on disk 0.5 to 0.6 s after the command came
// in, up to 1.2 s beside a storm of 40 commands a second, and the receipt never less than
// 1.4 s after the disk write (bench/bridge-storm).
const BRIDGE_ACK_SETTLE_MS = 2_000;
const commandLedger = createCommandLedger({ settleMs: BRIDGE_ACK_SETTLE_MS });
if (stateFound) commandLedger.restore(savedState.appliedBridgeCommands);
// Set by a successful backup restore: nothing is written until the page reloads.
let restartingAfterRestore = false;

// A restore in any window of the page changes this marker. A window that loaded before the
// change stops writing and reloads, so its older records never go over the restored ones.
// Writers check it synchronously (restoreInProgress) and its storage event is heard first.
const RESTORE_MARKER_KEY = 'velmora-hollet:restore-marker';
const RESTART_DELAY_MS = 700;

function readRestoreMarker() {
  try {
    return window.localStorage.getItem(RESTORE_MARKER_KEY);
  } catch {
    return null;
  }
}

let restoreMarkerSeen = readRestoreMarker();

// Written before the restored keys, so another window hears of the restore before it
// hears of any restored key; a failed restore costs that window only a reload. The marker
// counts as seen only once written: a refused write leaves this window as it was.
function announceRestore() {
  const marker = `${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
  window.localStorage.setItem(RESTORE_MARKER_KEY, marker);
  restoreMarkerSeen = marker;
}

function restoreInProgress() {
  if (restartingAfterRestore) return true;
  if (readRestoreMarker() === restoreMarkerSeen) return false;
  restartingAfterRestore = true;
  window.location.reload();
  return true;
}

window.addEventListener('storage', (event) => {
  if (event.key === RESTORE_MARKER_KEY || event.key === null) restoreInProgress();
});

let serverSettings = {
  ...DEFAULT_SERVER_SETTINGS,
  ...(isPlainObject(savedState.serverSettings) ? savedState.serverSettings : {}),
};

function currentIdentity() {
  return identityContext(serverSettings);
}

function identityCompatible(value) {
  return isIdentityCompatible(value, currentIdentity());
}

function identityLabel(reference) {
  return formatIdentityLabel(reference, currentIdentity());
}

function storedObject(name) {
  return stateFound && isPlainObject(savedState[name]) ? savedState[name] : {};
}

function storedList(name, limit) {
  return Array.isArray(savedState[name]) ? savedState[name].slice(0, limit) : [];
}

// Entries that are not objects can only come from edited data; they are dropped.
let profiles =
  stateFound && Array.isArray(savedState.profiles)
    ? savedState.profiles
        .filter(isPlainObject)
        .slice(0, MAX_PROFILES)
        .map((profile) => ({
          ...profile,
          entityRef: normalizeEntityRef(profile.entityRef, {
            kind: 'character',
            id: profile.id,
            ...currentIdentity(),
          }),
          level: normalizeLevel(profile.level),
        }))
    : [];
let activeProfileId = profiles.some((profile) => profile.id === savedState.activeProfileId)
  ? savedState.activeProfileId
  : (profiles[0]?.id ?? '');
let profileTasks = storedObject('profileTasks');
let profileTargets = storedObject('profileTargets');
let profileSimulators = storedObject('profileSimulators');
let profileInventory = storedObject('profileInventory');
let taskTemplates = normalizeTaskTemplates(savedState.taskTemplates);
let taskHistory = normalizeTaskHistory(savedState.taskHistory);
let taskUndoStack = storedList('taskUndoStack', UNDO_LIMIT);
let taskFilters = {
  profileId: activeProfileId,
  type: 'all',
  status: 'all',
  source: '',
  ...(isPlainObject(savedState.taskFilters) ? savedState.taskFilters : {}),
};
let preferences = {
  nextUpgradeSuggestions: false,
  resetReminderKeys: [],
  ...(isPlainObject(savedState.preferences) ? savedState.preferences : {}),
};
let pendingTargetUpdates = storedList('pendingTargetUpdates', MAX_PENDING_TARGET_UPDATES);

const offlineCache = createOfflineCache(window.localStorage);

for (const profile of profiles) {
  profileTasks[profile.id] = normalizeTasks(profileTasks[profile.id]);
  profileTargets[profile.id] = normalizeTargets(profileTargets[profile.id]);
  profileSimulators[profile.id] = normalizeSimulators(profileSimulators[profile.id]);
  profileInventory[profile.id] = Array.isArray(profileInventory[profile.id])
    ? profileInventory[profile.id].slice(0, MAX_INVENTORY_ENTRIES)
    : [];
}
reconcileGoalTasks(profileTasks, profileTargets);

// The active character's lists: the very arrays held in the maps.
let tasks = activeProfileId ? profileTasks[activeProfileId] : [];
let targets = activeProfileId ? profileTargets[activeProfileId] : [];

let searchHistory = Array.isArray(savedState.searchHistory)
  ? savedState.searchHistory.filter((entry) => typeof entry === 'string').slice(0, MAX_SEARCH_HISTORY)
  : [];
let searchFavorites = Array.isArray(savedState.searchFavorites)
  ? savedState.searchFavorites
      .filter((entry) => isPlainObject(entry) && typeof entry.path === 'string' && entry.path !== '')
      .slice(0, MAX_SEARCH_FAVORITES)
  : [];

// ==== Element look-ups ======================================================

const $ = (id) => document.getElementById(id);
const shell = document.querySelector('.hollet-shell');
const tabRail = document.querySelector('.tab-rail');
const pinToggle = $('pin-toggle');
const dockToggle = $('dock-toggle');
const settingsToggle = $('settings-toggle');
const closeAppButton = $('close-app');
const settingsDialog = $('settings-dialog');
const diagnosticsPanel = $('diagnostics-panel');
const appNotice = $('app-notice');
const trayToggle = $('tray-toggle');
const startupToggle = $('startup-toggle');
const startupStatus = $('startup-status');

function tabs() {
  return [...document.querySelectorAll('.tab')];
}

function viewElement(name) {
  return document.querySelector(`.view[data-view="${name}"]`);
}

// ==== Shell: escaping, views, full redraw, dashboard ========================

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>'"]/g, (character) => HTML_ESCAPES[character]);
}

// The six views in tab order (Alt+1 to Alt+6 pick them by this position). `render` is the
// view's part of the full redraw; `show`, when given, runs each time the view is shown.
// Each view's own state sits at the head of its section.
const VIEWS = [
  { name: 'now', render: renderNowView },
  { name: 'missions', render: renderMissionList },
  { name: 'targets', render: renderTargets },
  { name: 'search', render: redrawSearchList, show: showSearchView },
  { name: 'map', render: () => mapController?.refreshLinks(), show: () => mapController?.render() },
  { name: 'simulators', render: renderSimulators },
];

export function switchToView(viewName) {
  for (const tab of tabs()) {
    const active = tab.dataset.view === viewName;
    tab.classList.toggle('is-active', active);
    tab.setAttribute('aria-selected', String(active));
    tab.setAttribute('role', 'tab');
    tab.tabIndex = active ? 0 : -1;
  }
  for (const view of document.querySelectorAll('.view')) {
    const shown = view.dataset.view === viewName;
    view.classList.toggle('is-visible', shown);
    view.setAttribute('aria-hidden', String(!shown));
  }
  VIEWS.find((view) => view.name === viewName)?.show?.();
}

function isViewShown(name) {
  return viewElement(name)?.classList.contains('is-visible') === true;
}

// Redraws a list from one markup string per entry, keeping the element of every entry whose
// markup is unchanged: parsing and styling only what changed keeps a long list's redraw
// cheap, and a kept element keeps its scroll and input state. Keys are unique per list.
const keptListElements = new WeakMap();
const listParser = document.createElement('template');

function patchList(container, entries, emptyMarkup) {
  if (!entries.length) {
    container.innerHTML = emptyMarkup;
    keptListElements.delete(container);
    return;
  }
  const previous = keptListElements.get(container) ?? new Map();
  const next = new Map();
  const elements = new Array(entries.length);
  const fresh = [];
  entries.forEach(({ key, markup }, index) => {
    const kept = previous.get(key);
    if (kept && kept.markup === markup && !next.has(key)) {
      elements[index] = kept.element;
      next.set(key, kept);
    } else {
      fresh.push(index);
    }
  });
  if (fresh.length) {
    listParser.innerHTML = fresh.map((index) => entries[index].markup).join('');
    const parsed = [...listParser.content.children];
    fresh.forEach((index, position) => {
      elements[index] = parsed[position];
      if (!next.has(entries[index].key))
        next.set(entries[index].key, { markup: entries[index].markup, element: parsed[position] });
    });
  }
  keptListElements.set(container, next);
  const current = container.children;
  const same = current.length === elements.length && elements.every((element, index) => current[index] === element);
  if (!same) container.replaceChildren(...elements);
}

// Every view is redrawn, shown or not; the shown view stays as it is.
export function renderAll() {
  for (const view of VIEWS) view.render();
  renderProfiles();
  const addButton = $('mission-add-toggle');
  if (addButton) addButton.disabled = false;
  const promoteButton = $('promote-active');
  if (promoteButton) promoteButton.disabled = !activeTask();
  const clearButton = $('clear-task-list');
  if (clearButton) clearButton.disabled = tasks.length === 0;
}

export async function openDashboard() {
  if (nativeInvoke) {
    try {
      await nativeInvoke('open_dashboard');
      return;
    } catch (error) {
      console.warn('Could not open the dashboard.', error);
    }
  }
  window.open(`${WEBSITE_ORIGIN}/hollet`, '_blank', 'noopener');
}

function handleTabClick(event) {
  const tab = event.target.closest('.tab');
  if (tab) switchToView(tab.dataset.view);
}

function handleTabRailKeydown(event) {
  if (!TAB_NAVIGATION_KEYS.includes(event.key)) return;
  event.preventDefault();
  const list = tabs();
  const focused = list.indexOf(document.activeElement);
  const current = focused >= 0 ? focused : 0;
  let next;
  if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = list.length - 1;
  else if (event.key === 'ArrowUp' || event.key === 'ArrowLeft') next = (current - 1 + list.length) % list.length;
  else next = (current + 1) % list.length;
  list[next].focus();
  switchToView(list[next].dataset.view);
}

function handleTabShortcut(event) {
  const position = /^[0-9]$/.test(event.key) ? Number(event.key) : 0;
  if (!event.altKey || position < 1 || position > VIEWS.length) return;
  const { name } = VIEWS[position - 1];
  const tab = tabs().find((candidate) => candidate.dataset.view === name);
  if (!tab) return;
  event.preventDefault();
  switchToView(name);
  tab.focus();
}

// ==== Saving ================================================================

// The active character's lists are worked on as `tasks` and `targets`; this puts them back
// under the character's id before the whole state is read.
function storeWorkingLists() {
  if (!activeProfileId) return;
  profileTasks[activeProfileId] = tasks;
  profileTargets[activeProfileId] = targets;
}

function buildHudState() {
  const appliedBridgeCommands = commandLedger.stored();
  return {
    schemaVersion: STATE_SCHEMA_VERSION,
    identity: currentIdentity(),
    profiles,
    activeProfileId,
    profileTasks,
    profileTargets,
    profileSimulators,
    profileInventory,
    taskTemplates,
    taskHistory,
    taskUndoStack,
    taskFilters,
    preferences,
    pendingTargetUpdates,
    serverSettings,
    searchHistory,
    searchFavorites,
    side: shell.dataset.side === 'left' ? 'left' : 'right',
    pinned: pinToggle.classList.contains('is-active'),
    // Present only while applied website commands wait for their acknowledgement.
    ...(appliedBridgeCommands.length ? { appliedBridgeCommands } : {}),
  };
}

// Throws when local storage refuses the write; a change made for the player ends in
// commit() so a refused write is never silent.
function saveState() {
  if (restoreInProgress()) return;
  if (isSettingsWindow) {
    const stored = loadAndMigrateHudState(window.localStorage).state;
    const next = { ...stored, schemaVersion: STATE_SCHEMA_VERSION, identity: currentIdentity(), serverSettings };
    window.localStorage.setItem(HUD_STORAGE_KEY, JSON.stringify(next));
    return;
  }
  storeWorkingLists();
  reconcileGoalTasks(profileTasks, profileTargets);
  if (!startupStateError) {
    window.localStorage.setItem(HUD_STORAGE_KEY, hudStateText(buildHudState()));
  }
  void publishBridgeState();
}

// For a change that shows itself already (or nowhere): commit(noRedraw).
const noRedraw = () => {};

// The one way a change ends: save the whole state, then redraw what the change needs,
// the whole HUD unless the change names less. A refused write shows the general notice
// and gives false, so the caller does not report the change as saved; the redraw still
// runs, since the change stays in memory.
function commit(redraw = renderAll) {
  let saved = true;
  try {
    saveState();
  } catch (error) {
    saved = false;
    console.error('Could not save local Tavrin data.', error);
    showFriendlyError(error, 'general');
  }
  redraw();
  return saved;
}

// ==== Friendly errors and the notice box ====================================

// Title and message are set as text: they may carry website texts.
function showAppNotice(title, message) {
  $('app-notice-title').textContent = title;
  $('app-notice-message').textContent = message;
  appNotice.hidden = false;
}

function showFriendlyError(error, context) {
  const notice = friendlyError(error, context);
  showAppNotice(notice.title, notice.message);
  return notice;
}

function closeAppNotice() {
  appNotice.hidden = true;
}

// ==== Diagnostics panel =====================================================

function diagnosticsInput() {
  return {
    appVersion: APP_VERSION,
    stateSchema: STATE_SCHEMA_VERSION,
    bridgeStatus: lastBridgeInfo.status,
    bridgeActive: lastBridgeInfo.active,
    bridgeConnected: lastBridgeInfo.connected,
    bridgePort: lastBridgeInfo.port,
    lastWebsiteSeen: lastBridgeInfo.lastClientSeenMs,
    clockStatus: clockSyncState,
    lastClockCheck: clockLastCheckedAt,
  };
}

function displayDiagnosticTime(value) {
  return value === 'Never' ? 'Never' : new Date(value).toLocaleString(playerLanguage());
}

function renderDiagnostics() {
  const data = createDiagnostics(diagnosticsInput());
  const state = $('diagnostics-state');
  state.className = `diagnostics-state is-${data.bridgeStatus}`;
  state.querySelector('span').textContent = data.bridgeStatus.toUpperCase();
  $('diagnostics-version').textContent = data.appVersion;
  $('diagnostics-schema').textContent = `v${data.stateSchema}`;
  $('diagnostics-address').textContent = diagnosticsAddress(data.bridgePort);
  $('diagnostics-last-seen').textContent = displayDiagnosticTime(data.lastWebsiteSeen);
  $('diagnostics-clock').textContent = data.clockStatus.toUpperCase();
  $('diagnostics-clock-check').textContent = displayDiagnosticTime(data.lastClockCheck);
}

async function openDiagnostics() {
  if (isSettingsWindow) settingsDialog.hidden = true;
  else closeSettings();
  diagnosticsPanel.hidden = false;
  await refreshWebsiteConnection();
  renderDiagnostics();
}

function closeDiagnostics() {
  diagnosticsPanel.hidden = true;
  $('diagnostics-feedback').textContent = '';
  if (isSettingsWindow) openSettings();
}

async function copyDiagnostics() {
  const report = formatDiagnosticsReport(diagnosticsInput());
  const feedback = $('diagnostics-feedback');
  try {
    await navigator.clipboard.writeText(report);
    feedback.textContent = 'DIAGNOSTICS COPIED';
  } catch (error) {
    console.warn('Could not copy diagnostics.', error);
    showFriendlyError(error, 'clipboard');
    feedback.textContent = 'COPY BLOCKED';
  }
}

// Only an open panel closes: closing it in the settings role shows the dialog again.
function handleDiagnosticsEscape(event) {
  if (event.key === 'Escape' && !diagnosticsPanel.hidden) closeDiagnostics();
}

// ==== Characters and the character switcher =================================
// Up to ten characters, one active (or none) and at most one "main". The switcher
// only selects and marks; characters are added and removed by website commands
// (createProfile, removeProfile) or made on demand when a mission is added with no
// character (ensureLocalProfile). normalizeLevel and normalizeTasks run while the
// stored state is read, before this section's constants exist, so they use none.

const PROFILE_SLUG_LENGTH = 36;
const PROFILE_TEXT_LENGTH = 50;

const profileSwitcher = $('profile-switcher');
const profileMenu = $('profile-menu');
const profileList = $('profile-list');

export function normalizeLevel(value) {
  const number = Number(value);
  const level = Number.isNaN(number) || number === 0 ? 1 : Math.floor(number);
  return Math.min(999, Math.max(1, level));
}

function findProfile(id) {
  return profiles.find((profile) => String(profile.id) === String(id)) ?? null;
}

function activeProfile() {
  return activeProfileId ? findProfile(activeProfileId) : null;
}

function roleLabel(role) {
  return role === 'main' ? 'Main' : 'Alt';
}

function profileName(id) {
  return findProfile(id)?.name ?? 'Character';
}

function profileSlug(value) {
  const slug = String(value)
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '')
    .slice(0, PROFILE_SLUG_LENGTH);
  return slug || 'character';
}

function uniqueProfileId(base) {
  if (!findProfile(base)) return base;
  let suffix = 2;
  while (findProfile(`${base}-${suffix}`)) suffix += 1;
  return `${base}-${suffix}`;
}

function giveProfileEmptyLists(id) {
  profileTasks[id] = [];
  profileTargets[id] = [];
  profileSimulators[id] = [];
  profileInventory[id] = [];
}

function makeProfileActive(id) {
  activeProfileId = id;
  if (!id) {
    tasks = [];
    targets = [];
    return;
  }
  if (!Array.isArray(profileTasks[id])) profileTasks[id] = [];
  if (!Array.isArray(profileTargets[id])) profileTargets[id] = [];
  tasks = profileTasks[id];
  targets = profileTargets[id];
}

// What belongs to the previous character's view is dropped on a switch or removal.
function resetCharacterViews() {
  closeMissionPanel();
  resetCompletionTransition();
  expandedTargetId = '';
}

export function createProfile(input) {
  if (profiles.length >= MAX_PROFILES || !isPlainObject(input)) return false;
  const name = String(input.name ?? '')
    .trim()
    .slice(0, PROFILE_TEXT_LENGTH);
  const className = String(input.className ?? '')
    .trim()
    .slice(0, PROFILE_TEXT_LENGTH);
  if (!name || !className) return false;
  const level = normalizeLevel(input.level);
  const id = uniqueProfileId(profileSlug(present(input.id) ? input.id : name));
  const role = input.role === 'main' ? 'main' : 'alt';
  if (role === 'main') for (const profile of profiles) profile.role = 'alt';
  const identity = currentIdentity();
  profiles.push({
    id,
    entityRef: normalizeEntityRef(input.entityRef, {
      kind: 'character',
      id,
      region: identity.region,
      patchVersion: identity.patchVersion,
    }),
    name,
    className,
    level,
    role,
  });
  giveProfileEmptyLists(id);
  if (!activeProfileId) makeProfileActive(id);
  return true;
}

export function ensureLocalProfile() {
  if (activeProfileId) return activeProfileId;
  const id = `profile-local-${Date.now()}`;
  profiles.push({ id, name: 'Local Character', className: 'Unassigned', level: 1, role: 'main' });
  giveProfileEmptyLists(id);
  makeProfileActive(id);
  return id;
}

export function removeProfile(id) {
  const profile = findProfile(id);
  if (!profile) return false;
  const wasMain = profile.role === 'main';
  const wasActive = profile.id === activeProfileId;
  profiles = profiles.filter((candidate) => candidate !== profile);
  for (const map of [profileTasks, profileTargets, profileSimulators, profileInventory]) delete map[profile.id];
  pendingTargetUpdates = pendingTargetUpdates.filter((update) => update?.profileId !== profile.id);
  if (wasMain && profiles.length && !profiles.some((candidate) => candidate.role === 'main')) {
    profiles[0].role = 'main';
  }
  if (wasActive) {
    makeProfileActive(profiles[0]?.id ?? '');
    resetCharacterViews();
  }
  return true;
}

export function switchProfile(id) {
  const profile = findProfile(id);
  if (!profile) return false;
  if (profile.id === activeProfileId) {
    closeProfileMenu();
    return true;
  }
  storeWorkingLists();
  makeProfileActive(profile.id);
  resetCharacterViews();
  commit();
  nowView.scrollTop = 0;
  closeProfileMenu();
  return true;
}

export function makeMain(id) {
  const profile = findProfile(id);
  if (!profile) return false;
  profiles = profiles.map((candidate) => ({ ...candidate, role: candidate === profile ? 'main' : 'alt' }));
  commit(renderProfiles);
  return true;
}

function renderProfiles() {
  const active = activeProfile();
  $('active-profile-name').textContent = active ? String(active.name ?? '') : 'No character';
  $('active-profile-role').textContent = active ? `Lv. ${active.level} · ${roleLabel(active.role)}` : 'Dashboard';
  patchList(
    profileList,
    profiles.map((profile) => {
      const name = String(profile.name ?? '');
      const isMain = profile.role === 'main';
      const markup = `<article class="profile-row${profile.id === activeProfileId ? ' is-active' : ''}">
      <button class="profile-select" type="button" data-profile-id="${escapeHtml(profile.id)}">
        <span class="profile-avatar">${escapeHtml((Array.from(name)[0] ?? '').toUpperCase())}</span>
        <span class="profile-select-copy"><strong>${escapeHtml(name)}</strong><small>${escapeHtml(`${profile.className ?? ''} · Lv. ${profile.level}`)}</small></span>
        <b>${escapeHtml(roleLabel(profile.role))}</b>
      </button>
      <button class="make-main${isMain ? ' is-main' : ''}" type="button" data-main-profile="${escapeHtml(profile.id)}" title="${isMain ? 'Current main' : 'Set as main'}">★</button>
    </article>`;
      return { key: String(profile.id), markup };
    }),
    '<div class="profile-empty">Add your first character from the website dashboard.</div>',
  );
}

function closeProfileMenu() {
  profileMenu.hidden = true;
  profileSwitcher.setAttribute('aria-expanded', 'false');
}

function handleProfileMenuEscape(event) {
  if (event.key === 'Escape') closeProfileMenu();
}

profileSwitcher.addEventListener('click', () => {
  const opening = profileMenu.hidden;
  profileMenu.hidden = !opening;
  profileSwitcher.setAttribute('aria-expanded', String(opening));
});
profileList.addEventListener('click', (event) => {
  const star = event.target.closest('[data-main-profile]');
  if (star) {
    makeMain(star.dataset.mainProfile);
    return;
  }
  const select = event.target.closest('[data-profile-id]');
  if (select) switchProfile(select.dataset.profileId);
});
document.addEventListener('pointerdown', (event) => {
  if (!event.target.closest?.('.profile-switcher-wrap')) closeProfileMenu();
});

// ==== Missions and the Now deck =============================================
// The card shows the first incomplete task in deck order, the deck every task.
// Stored counts are read as numbers wherever the page adds, compares or divides
// (edited data may hold "2" or a total of 0) without rewriting what is stored. A
// completion on the card locks it until the shatter transition has run.

const FEEDBACK_HIDE_MS = 1200;
const FEEDBACK_COMPLETE_HIDE_MS = 850;
const SHATTER_START_MS = 520;
const TRANSITION_END_MS = 1450;
const validPriorities = new Set(VALID_PRIORITIES);
const PRIORITY_OPTIONS = [
  ['high', 'Important'],
  ['medium', 'Medium'],
  ['normal', 'Normal'],
];
const prefersArabic = String(navigator.language || '')
  .toLowerCase()
  .startsWith('ar');

const nowView = viewElement('now');
const elements = {
  name: $('task-name'),
  description: $('task-description'),
  scope: $('task-scope'),
  time: $('task-time'),
  progress: $('task-progress'),
  progressBar: $('task-progress-bar'),
  routeCount: $('route-count'),
  deckSummary: $('deck-summary'),
  nextName: $('next-task-name'),
  deckList: $('task-deck-list'),
  complete: $('complete-task'),
  finish: $('finish-task'),
  completionActions: $('task-completion-actions'),
};
const card = $('priority-card');
const feedback = $('card-feedback');
const priorityStage = $('priority-stage');
// The feedback line's timers and the completion transition, which locks the card.
const nowState = { feedbackTimer: 0, feedbackFrame: 0, transitionTimers: [], transitionLocked: false };

function pad2(value) {
  return String(value).padStart(2, '0');
}

function findTask(list, id) {
  const wanted = cleanTaskId(id);
  return (
    (Array.isArray(list) ? list : []).find((task) => isPlainObject(task) && cleanTaskId(task.id) === wanted) ?? null
  );
}

export function makeMissionTask(input, list) {
  const identity = currentIdentity();
  return buildMissionTask(input, list, {
    resolveSourceRef: (given, { objectiveType, id }) =>
      normalizeEntityRef(given, {
        kind: sourceKindForObjective(objectiveType),
        id,
        region: identity.region,
        patchVersion: identity.patchVersion,
      }),
  });
}

export function normalizeTasks(source) {
  if (!Array.isArray(source)) return [];
  const identity = currentIdentity();
  const result = [];
  source.forEach((entry, index) => {
    if (!isPlainObject(entry) || !present(entry.id)) return;
    const objective = present(entry.objectiveType) ? entry.objectiveType : entry.type;
    const reference = normalizeEntityRef(entry.sourceRef, {
      kind: sourceKindForObjective(objective),
      id: entry.sourceId,
      region: identity.region,
      patchVersion: identity.patchVersion,
    });
    const task = { ...entry };
    if (reference) task.sourceRef = reference;
    if (typeof entry.order !== 'number' || !Number.isFinite(entry.order)) task.order = index;
    result.push(task);
  });
  return result;
}

// The reset clock provides resetSeconds() and activeSchedule(); until it does, no
// reset is urgent and the schedule is the player's own settings.
function secondsToReset(kind) {
  return typeof resetSeconds === 'function' ? resetSeconds(kind) : undefined;
}

function scheduleTimezone() {
  if (typeof activeSchedule === 'function') return activeSchedule()?.timezone || 'UTC';
  const preset = SERVER_PRESETS[serverSettings.preset];
  return (preset?.automatic ? preset.timezone : serverSettings.timezone) || 'UTC';
}

function checkpointTasks(label) {
  if (activeProfileId) profileTasks[activeProfileId] = tasks;
  taskUndoStack = pushTaskUndo(taskUndoStack, label, profileTasks);
}

function recordTaskChange(profileId, task, action, from, to) {
  const reference = normalizeEntityRef(task?.sourceRef, null);
  taskHistory = appendTaskHistory(taskHistory, {
    profileId,
    taskId: task?.id,
    taskName: task?.name,
    action,
    from,
    to,
    at: Date.now(),
    region: reference ? reference.region : currentIdentity().region,
    timezone: scheduleTimezone(),
  });
}

function sortedTasks(includeComplete = true) {
  return sortTasksForDeck(tasks, includeComplete);
}

function activeTask() {
  return sortedTasks(false)[0] ?? null;
}

function urgencyFor(task) {
  if (task?.reset !== 'daily' && task?.reset !== 'weekly') return '';
  return urgencyClass(task.reset, secondsToReset(task.reset));
}

function completionMessage(remaining) {
  if (remaining === 0) return prefersArabic ? 'تم إنجاز المهمة بالكامل' : 'Objective completed in full';
  return prefersArabic ? `تمت زيادة التقدم، متبقي ${remaining}` : `Progress added · ${remaining} remaining`;
}

function priorityLabel(priority) {
  if (priority === 'high') return 'IMPORTANT';
  if (priority === 'medium') return 'MEDIUM';
  return 'NORMAL';
}

function showFeedback(message, complete = false) {
  clearTimeout(nowState.feedbackTimer);
  cancelAnimationFrame(nowState.feedbackFrame);
  feedback.textContent = message;
  feedback.classList.toggle('is-complete', complete);
  // Re-adding the class on the next frame replays the show transition every time.
  feedback.classList.remove('is-visible');
  nowState.feedbackFrame = requestAnimationFrame(() => feedback.classList.add('is-visible'));
  nowState.feedbackTimer = setTimeout(
    () => feedback.classList.remove('is-visible'),
    complete ? FEEDBACK_COMPLETE_HIDE_MS : FEEDBACK_HIDE_MS,
  );
}

function renderActive() {
  const ordered = sortedTasks(false);
  const task = ordered[0];
  const cleared = tasks.filter(isTaskComplete).length;
  elements.deckSummary.textContent = tasks.length
    ? `${cleared} of ${tasks.length} cleared`
    : prefersArabic
      ? 'لا توجد مهام اليوم'
      : 'No objectives today';
  elements.routeCount.textContent = String(ordered.length);
  elements.nextName.textContent = ordered[1] ? String(ordered[1].name ?? '') : '';
  card.classList.remove('is-warning', 'is-critical', 'is-empty');
  const pickerButtons = [...card.querySelectorAll('[data-priority]')];
  const index = $('priority-index');
  if (!task) {
    card.classList.add('is-empty');
    elements.name.textContent = prefersArabic ? 'لا توجد مهام إضافية لليوم' : 'No additional objectives today';
    elements.description.textContent = prefersArabic
      ? 'يمكنك التوجه إلى داشبورد الموقع لإضافة المزيد أو تعديل قوائمك.'
      : 'Open the website dashboard to add more objectives or edit your lists.';
    elements.scope.textContent = 'DASHBOARD';
    elements.time.textContent = 'READY';
    elements.progress.textContent = '0 / 0';
    elements.progressBar.style.width = '0%';
    elements.complete.disabled = false;
    elements.complete.innerHTML = `${prefersArabic ? 'فتح الداشبورد' : 'Open dashboard'} <b>↗</b>`;
    elements.finish.hidden = true;
    elements.completionActions.classList.add('is-single');
    index.innerHTML = 'CLEAR <span>/ TODAY</span>';
    for (const button of pickerButtons) button.classList.remove('is-selected');
    return;
  }
  const { current, total } = taskCounts(task);
  const all = sortedTasks(true);
  elements.name.textContent = String(task.name ?? '');
  elements.description.textContent = String(task.description ?? '');
  elements.scope.textContent = String(task.scope ?? '');
  elements.time.textContent = String(task.time ?? '');
  elements.progress.textContent = `${current} / ${total}`;
  elements.progressBar.style.width = `${progressPercent(task)}%`;
  elements.complete.disabled = false;
  elements.complete.innerHTML = 'Complete <b>+1</b>';
  elements.finish.hidden = false;
  elements.finish.disabled = false;
  elements.completionActions.classList.remove('is-single');
  index.innerHTML = `${pad2(all.indexOf(task) + 1)} <span>/ ${pad2(all.length)}</span>`;
  for (const button of pickerButtons) button.classList.toggle('is-selected', button.dataset.priority === task.priority);
  const urgency = urgencyFor(task);
  if (urgency) card.classList.add(urgency);
}

// The Now view's part of the full redraw. A running completion keeps its card until the
// transition ends and redraws it then; a redraw from elsewhere meanwhile (a website reply,
// a drained command) would cut it short.
function renderNowView() {
  if (!nowState.transitionLocked) renderActive();
  renderDeck();
}

function renderDeck() {
  const all = sortedTasks(true);
  patchList(
    elements.deckList,
    all.map((task, index) => ({ key: String(task.id), markup: deckCardMarkup(task, index) })),
    '<div class="deck-empty">Your objective list is empty.</div>',
  );
}

function deckCardMarkup(task, index) {
  const { current, total } = taskCounts(task);
  const classes = ['deck-card', isTaskComplete(task) ? 'is-done' : '', urgencyFor(task)].filter(Boolean).join(' ');
  const resetLabel = present(task.reset) && task.reset !== 'none' ? String(task.reset).toUpperCase() : 'ACTIVE';
  const options = PRIORITY_OPTIONS.map(
    ([value, label]) => `<option value="${value}"${task.priority === value ? ' selected' : ''}>${label}</option>`,
  ).join('');
  return `<article class="${classes}" data-task-id="${escapeHtml(task.id)}">
    <button class="deck-promote" type="button" data-action="promote" title="Move up">↑</button>
    <div class="deck-card-copy">
      <span>${escapeHtml(`${pad2(index + 1)} · ${priorityLabel(task.priority)}`)}</span>
      <strong>${escapeHtml(task.name)}</strong>
      <small>${escapeHtml(`${current} / ${total} · ${resetLabel}`)}</small>
    </div>
    <label><span>Priority</span><select data-action="priority">${options}</select></label>
  </article>`;
}

function promoteTask(task) {
  if (task.priority === 'normal') task.priority = 'medium';
  else if (task.priority === 'medium') task.priority = 'high';
  else {
    const orders = tasks
      .map((candidate) => Number(candidate?.order))
      .map((order) => (Number.isFinite(order) ? order : 0));
    task.order = Math.min(...orders) - 1;
  }
  commit();
}

function setPriority(task, value) {
  if (!validPriorities.has(value)) return;
  task.priority = value;
  commit();
}

function completeActiveTask(finishAll = false) {
  if (nowState.transitionLocked) return;
  const task = activeTask();
  if (!task) {
    if (!finishAll) void openDashboard();
    return;
  }
  checkpointTasks(finishAll ? 'Finish task' : 'Progress task');
  const { current: before, total } = taskCounts(task);
  task.current = finishAll ? total : Math.min(before + 1, total);
  recordTaskChange(activeProfileId, task, task.current >= total ? 'complete' : 'progress', before, task.current);
  const remaining = total - task.current;
  // A step redraws only the deck and the card's count; the card waits for the transition.
  commit(() => {
    renderDeck();
    elements.progress.textContent = `${task.current} / ${total}`;
    elements.progressBar.style.width = `${progressPercent(task)}%`;
  });
  showFeedback(completionMessage(remaining), remaining === 0);
  if (remaining > 0) return;
  nowState.transitionLocked = true;
  elements.complete.disabled = true;
  elements.finish.disabled = true;
  nowState.transitionTimers = [
    setTimeout(() => {
      card.classList.add('is-shattering');
      priorityStage.classList.add('is-revealing');
    }, SHATTER_START_MS),
    setTimeout(() => {
      card.classList.remove('is-shattering');
      priorityStage.classList.remove('is-revealing');
      nowState.transitionLocked = false;
      nowState.transitionTimers = [];
      renderAll();
    }, TRANSITION_END_MS),
  ];
}

function resetCompletionTransition() {
  clearTimeout(nowState.feedbackTimer);
  cancelAnimationFrame(nowState.feedbackFrame);
  for (const timer of nowState.transitionTimers) clearTimeout(timer);
  nowState.transitionTimers = [];
  nowState.transitionLocked = false;
  feedback.classList.remove('is-visible', 'is-complete');
  card.classList.remove('is-shattering');
  priorityStage.classList.remove('is-revealing');
}

function clearTaskList() {
  resetCompletionTransition();
  tasks = [];
  commit();
  nowView.scrollTo({ top: 0, behavior: 'smooth' });
}

function deckTaskFor(element) {
  const id = element.closest('[data-task-id]')?.dataset.taskId;
  return id === undefined ? null : findTask(tasks, id);
}

elements.complete.addEventListener('click', () => completeActiveTask(false));
elements.finish.addEventListener('click', () => completeActiveTask(true));
$('priority-picker').addEventListener('click', (event) => {
  const button = event.target.closest('[data-priority]');
  const task = activeTask();
  if (button && task) setPriority(task, button.dataset.priority);
});
$('promote-active').addEventListener('click', () => {
  const task = activeTask();
  if (task) promoteTask(task);
});
$('clear-task-list').addEventListener('click', clearTaskList);
elements.deckList.addEventListener('click', (event) => {
  const button = event.target.closest('[data-action="promote"]');
  const task = button ? deckTaskFor(button) : null;
  if (task) promoteTask(task);
});
elements.deckList.addEventListener('change', (event) => {
  const control = event.target.closest('[data-action="priority"]');
  const task = control ? deckTaskFor(control) : null;
  if (task) setPriority(task, control.value);
});

// ==== Mission log and catalogue =============================================
// The log lists the active character's missions in their own order (the normal
// form of task-workflows.js), filtered by the list's filter; one inline panel (edit or
// copy) may be open. The catalogue is fetched once per page start and kept in the
// offline cache in chunks; a copy counts only when every chunk is really stored.

const CATALOG_PATH = '/data/hollet-catalog.json';
const CATALOG_CACHE_PREFIX = 'catalog:missions:';
const CATALOG_MANIFEST_KEY = `${CATALOG_CACHE_PREFIX}manifest`;
const CATALOG_CHUNK_SIZE = 350;
const CATALOG_MAX_CHUNKS = 20;
const CATALOG_RESULT_LIMIT = 12;
const CATALOG_HINT = 'Search the connected wiki catalog or enter a custom name below.';
const CATALOG_NO_MATCH = 'No wiki match. Continue below to create a custom objective.';
const MISSION_TYPES = {
  mission: ['MISSION', 'Q'],
  dungeon: ['DUNGEON', 'D'],
  monster: ['HUNT', 'M'],
  collection: ['COLLECT', 'C'],
  custom: ['CUSTOM', '+'],
};
const EDIT_SELECTS = {
  priority: [
    ['high', 'Important'],
    ['medium', 'Medium'],
    ['normal', 'Normal'],
  ],
  reset: [
    ['daily', 'Daily'],
    ['weekly', 'Weekly'],
    ['none', 'Active (no reset)'],
  ],
  scope: [
    ['CHARACTER', 'Character'],
    ['ACCOUNT', 'Account'],
    ['SERVER', 'Server'],
  ],
};

const missionList = $('mission-list');
const missionFeedback = $('mission-feedback');
const missionAddToggle = $('mission-add-toggle');
const missionComposer = $('mission-composer');
const catalogQuery = $('mission-catalog-query');
const catalogResults = $('mission-catalog-results');
const customMissionForm = $('custom-mission-form');

// The list's filter, its one open panel, the row being dragged, and the catalogue with
// the matches shown and the one picked.
const missionsState = {
  missionFilter: 'active',
  missionPanel: { profileId: '', taskId: '', mode: '' },
  draggedTask: null,
  missionCatalog: [],
  selectedCatalogEntry: null,
  catalogMatches: [],
};

function textOf(value) {
  return value === undefined || value === null ? '' : String(value);
}

function missionTypeLabel(type) {
  return (Object.hasOwn(MISSION_TYPES, type) ? MISSION_TYPES[type] : MISSION_TYPES.mission)[0];
}

function missionTypeIcon(type) {
  return (Object.hasOwn(MISSION_TYPES, type) ? MISSION_TYPES[type] : MISSION_TYPES.mission)[1];
}

function listFor(profileId) {
  return activeProfileId && profileId === activeProfileId ? tasks : profileTasks[profileId];
}

function setListFor(profileId, list) {
  profileTasks[profileId] = list;
  if (profileId === activeProfileId) tasks = list;
}

function takeWorkingList() {
  tasks = activeProfileId && Array.isArray(profileTasks[activeProfileId]) ? profileTasks[activeProfileId] : [];
}

function closeMissionPanel() {
  missionsState.missionPanel = { profileId: '', taskId: '', mode: '' };
}

function showMissionFeedback(message) {
  missionFeedback.textContent = message;
}

function visibleMissionRecords() {
  const lists = activeProfileId ? { ...profileTasks, [activeProfileId]: tasks } : profileTasks;
  return filterTaskRecords(lists, profiles, {
    profileId: activeProfileId,
    type: 'all',
    status: 'all',
    source: '',
  }).filter(({ task }) => {
    if (missionsState.missionFilter === 'active') return task.current < task.total;
    if (missionsState.missionFilter === 'complete') return task.current >= task.total;
    return task.reset === missionsState.missionFilter;
  });
}

function selectMarkup(field, value, disabled = false) {
  const options = EDIT_SELECTS[field]
    .map(
      ([optionValue, label]) =>
        `<option value="${optionValue}"${value === optionValue ? ' selected' : ''}>${label}</option>`,
    )
    .join('');
  return `<select data-task-edit="${field}"${disabled ? ' disabled' : ''}>${options}</select>`;
}

function missionPanelMarkup(profileId, task) {
  const panel = missionsState.missionPanel;
  if (panel.profileId !== profileId || panel.taskId !== task.id) return '';
  if (panel.mode === 'copy') {
    const others = profiles.filter((profile) => String(profile.id) !== profileId);
    const choices = others.length
      ? `<div class="mission-copy-choices">${others.map((profile) => `<button type="button" data-copy-profile="${escapeHtml(profile.id)}"><strong>${escapeHtml(profile.name)}</strong><small>${escapeHtml(profile.className || 'Character')}</small></button>`).join('')}</div>`
      : '<small>Add another character from the website dashboard first.</small>';
    return `<section class="mission-inline-panel mission-copy-panel">
      <header><b>COPY THIS MISSION TO</b><button type="button" data-action="close-panel" title="Close" aria-label="Close copy choices">×</button></header>
      ${choices}
    </section>`;
  }
  if (panel.mode === 'edit') {
    return `<section class="mission-inline-panel mission-edit-panel">
      <header><b>EDIT MISSION</b><button type="button" data-action="close-panel" title="Close" aria-label="Close mission editor">×</button></header>
      <div class="mission-edit-fields">
        <label class="is-wide">NAME<input type="text" data-task-edit="name" maxlength="90" value="${escapeHtml(task.name)}"></label>
        <label class="is-wide">DETAIL<input type="text" data-task-edit="description" maxlength="180" value="${escapeHtml(task.description ?? '')}"></label>
        <label>DONE<input type="number" data-task-edit="current" min="0" max="${task.total}" value="${task.current}"></label>
        <label>TARGET<input type="number" data-task-edit="total" min="1" max="9999" value="${task.total}"></label>
        <label>PRIORITY${selectMarkup('priority', task.priority)}</label>
        <label>RESET${selectMarkup('reset', task.reset, Boolean(task.targetGoal))}</label>
        <label>SCOPE${selectMarkup('scope', task.scope)}</label>
      </div>
      <small>Changes save when you leave a field.</small>
    </section>`;
  }
  return '';
}

function missionRowMarkup(profileId, task) {
  const panel = missionsState.missionPanel;
  const open = panel.mode !== '' && panel.profileId === profileId && panel.taskId === task.id;
  const complete = task.current >= task.total;
  const percent = Math.min(100, Math.round((task.current / task.total) * 100));
  const classes = ['mission-log-card', complete ? 'is-done' : '', open ? 'is-expanded' : ''].filter(Boolean).join(' ');
  const resetLabel = task.reset === 'none' ? 'ACTIVE' : task.reset.toUpperCase();
  const label = [missionTypeLabel(task.objectiveType), resetLabel, identityLabel(task.sourceRef)].join(' / ');
  const detail =
    [profileName(profileId), textOf(task.scope), task.current, task.total].join(' / ') +
    (task.sourceName ? ` / ${task.sourceName}` : '');
  const name = escapeHtml(task.name);
  return `<article class="${classes}" tabindex="0" draggable="${open ? 'false' : 'true'}" data-profile-id="${escapeHtml(profileId)}" data-task-id="${escapeHtml(task.id)}" style="--progress: ${percent}%">
    <span class="mission-type-icon">${escapeHtml(missionTypeIcon(task.objectiveType))}</span>
    <div class="mission-log-copy"><span>${escapeHtml(label)}</span><strong>${name}</strong><small>${escapeHtml(detail)}</small></div>
    <div class="mission-log-actions">
      <button type="button" data-action="decrement" title="Decrease progress" aria-label="Decrease progress">-</button>
      <button type="button" data-action="increment" title="Increase progress" aria-label="Increase progress">+</button>
      <button type="button" data-action="copy" title="Copy mission" aria-label="Copy ${name}">⧉</button>
      <button type="button" data-action="edit" title="Edit mission" aria-label="Edit ${name}">✎</button>
      <button type="button" data-action="delete" title="Delete mission" aria-label="Delete ${name}">×</button>
    </div>
    ${open ? missionPanelMarkup(profileId, task) : ''}
  </article>`;
}

function renderMissionList() {
  const records = visibleMissionRecords();
  patchList(
    missionList,
    records.map(({ profileId, task }) => ({
      key: `${profileId}\u0000${task.id}`,
      markup: missionRowMarkup(profileId, task),
    })),
    '<div class="mission-empty">No objectives match these filters.</div>',
  );
}

export function patchMissionTask(task, patch) {
  if (!isPlainObject(patch)) return false;
  const has = (key) => Object.hasOwn(patch, key);
  if (has('name')) {
    const name = textOf(patch.name).trim().slice(0, 90);
    if (name) task.name = name;
  }
  if (has('description')) task.description = textOf(patch.description).slice(0, 180);
  if (has('scope')) task.scope = textOf(patch.scope).toUpperCase().slice(0, 30);
  if (has('time')) task.time = textOf(patch.time).slice(0, 20);
  if (has('priority') && VALID_PRIORITIES.includes(patch.priority)) task.priority = patch.priority;
  if (has('reset') && VALID_RESETS.includes(patch.reset)) task.reset = patch.reset;
  if (has('objectiveType') && OBJECTIVE_TYPES.includes(patch.objectiveType)) task.objectiveType = patch.objectiveType;
  if (has('order') && typeof patch.order === 'number' && Number.isFinite(patch.order)) task.order = patch.order;
  if (has('total')) task.total = normalTotal(patch.total);
  task.current = normalCurrent(has('current') ? patch.current : task.current, normalTotal(task.total));
  return true;
}

export function upsertMissionTask(input, list) {
  const source = isPlainObject(input) ? input : {};
  const withSource = present(source.sourceName) ? source : { ...source, sourceName: 'Norvessa' };
  const requested = cleanTaskId(source.taskId);
  const replaced = requested ? list.findIndex((task) => isPlainObject(task) && cleanTaskId(task.id) === requested) : -1;
  const others = replaced >= 0 ? list.filter((_, index) => index !== replaced) : list;
  const task = makeMissionTask(withSource, others);
  if (!task) return false;
  if (replaced < 0) {
    list.push(task);
    return true;
  }
  const old = list[replaced];
  task.current = normalCurrent(old.current, task.total);
  task.order = old.order;
  if (old.targetGoal !== undefined) task.targetGoal = old.targetGoal;
  list[replaced] = task;
  return true;
}

export function addMissionTask(input, profileId) {
  const hadCharacter = Boolean(activeProfileId);
  const owner = profileId || activeProfileId || ensureLocalProfile();
  const list = listFor(owner);
  let added = false;
  if (Array.isArray(list)) {
    const task = makeMissionTask(input, list);
    if (task) {
      list.push(task);
      added = true;
    }
  }
  // A local character made for this mission is kept even when the mission is refused.
  if (added || !hadCharacter) {
    commit();
  }
  return added;
}

function stepMission(profileId, taskId, action) {
  const list = listFor(profileId);
  const task = findTask(list, taskId);
  if (!task) return;
  checkpointTasks(`${action} ${task.name}`);
  const total = normalTotal(task.total);
  const before = normalCurrent(task.current, total);
  if (action === 'increment') task.current = Math.min(total, before + 1);
  else if (action === 'decrement') task.current = Math.max(0, before - 1);
  else {
    setListFor(
      profileId,
      list.filter((candidate) => candidate !== task),
    );
    closeMissionPanel();
  }
  recordTaskChange(profileId, task, action, before, action === 'delete' ? null : task.current);
  takeWorkingList();
  commit();
}

function copyMission(profileId, taskId, destinationId) {
  const source = listFor(profileId);
  const task = findTask(source, taskId);
  const destination = listFor(destinationId);
  if (!task || !Array.isArray(destination)) return;
  const destinationName = profileName(destinationId);
  checkpointTasks(`Copy ${task.name} to ${destinationName}`);
  const result = copyTasksToProfile(source, destination, profileId, destinationId, [task.id]);
  setListFor(destinationId, result.tasks);
  if (result.added) recordTaskChange(destinationId, result.tasks.at(-1), 'copy', 0, 1);
  closeMissionPanel();
  takeWorkingList();
  commit();
  showMissionFeedback(
    result.added ? `${task.name} COPIED TO ${destinationName}` : 'MISSION ALREADY EXISTS FOR THIS CHARACTER',
  );
}

// A text field reports its change while the focus is moving away from it; a redraw
// right then would drop the field the player is moving to. So after a text edit the
// redraw waits for the focus to settle and then puts it back on the same field.
function editMission(profileId, taskId, field, value, control) {
  const task = findTask(listFor(profileId), taskId);
  if (!task) return;
  checkpointTasks(`Edit ${task.name}`);
  const before = normalCurrent(task.current, normalTotal(task.total));
  patchMissionTask(task, { [field]: value });
  recordTaskChange(profileId, task, 'edit', before, task.current);
  takeWorkingList();
  commit(control?.tagName === 'INPUT' ? redrawOnceFocusSettles : renderAll);
  showMissionFeedback('MISSION SAVED');
}

function redrawOnceFocusSettles() {
  setTimeout(() => {
    const focused = document.activeElement?.closest?.('.mission-edit-panel')
      ? document.activeElement.dataset.taskEdit
      : undefined;
    renderAll();
    if (focused) missionList.querySelector(`.mission-edit-panel [data-task-edit="${focused}"]`)?.focus();
  }, 0);
}

// Moves a row to the place `placeAt(ids)` picks among its character's ids.
function reorderMission(profileId, taskId, placeAt) {
  const list = listFor(profileId);
  if (!Array.isArray(list)) return false;
  const ids = reorderTasksByIds(list, []).map((task) => task.id);
  const from = ids.indexOf(taskId);
  const to = placeAt(ids);
  if (from < 0 || to < 0 || to >= ids.length || to === from) return false;
  ids.splice(from, 1);
  ids.splice(to, 0, taskId);
  checkpointTasks('Reorder tasks');
  setListFor(profileId, reorderTasksByIds(list, ids));
  takeWorkingList();
  commit();
  return true;
}

function setMissionComposer(open) {
  missionComposer.hidden = !open;
  missionAddToggle.classList.toggle('is-active', open);
  missionAddToggle.setAttribute('aria-expanded', String(open));
  if (!open) return;
  $('add-mission-submit').textContent = activeProfileId ? 'ADD TO CURRENT CHARACTER' : 'CREATE LOCAL CHARACTER & ADD';
  setTimeout(() => catalogQuery.focus(), 0);
}

function catalogText(entry) {
  return [entry.name, entry.detail, entry.type].map(textOf).join(' ').toLocaleLowerCase();
}

function renderCatalogResults() {
  missionsState.selectedCatalogEntry = null;
  const query = catalogQuery.value.trim().toLocaleLowerCase();
  missionsState.catalogMatches =
    query.length < 2
      ? []
      : missionsState.missionCatalog
          .filter((entry) => isPlainObject(entry) && catalogText(entry).includes(query))
          .slice(0, CATALOG_RESULT_LIMIT);
  if (query.length < 2 || !missionsState.catalogMatches.length) {
    const paragraph = document.createElement('p');
    paragraph.textContent = query.length < 2 ? CATALOG_HINT : CATALOG_NO_MATCH;
    catalogResults.replaceChildren(paragraph);
    return;
  }
  catalogResults.innerHTML = missionsState.catalogMatches
    .map(
      (entry, index) => `<button class="mission-catalog-result" type="button" data-catalog-index="${index}">
    <strong>${escapeHtml(textOf(entry.name))}</strong>
    <small>${escapeHtml(`${missionTypeLabel(entry.type)} · ${textOf(entry.detail) || 'Wiki record'}`)}</small>
    <b>USE</b>
  </button>`,
    )
    .join('');
}

function pickCatalogEntry(index) {
  const entry = missionsState.catalogMatches[index];
  if (!entry) return;
  missionsState.selectedCatalogEntry = entry;
  $('custom-mission-name').value = textOf(entry.name);
  $('custom-mission-type').value = OBJECTIVE_TYPES.includes(entry.type) ? entry.type : 'mission';
}

function submitMissionForm(event) {
  event.preventDefault();
  const picked = missionsState.selectedCatalogEntry;
  addMissionTask({
    ...(picked ?? {}),
    name: $('custom-mission-name').value,
    type: $('custom-mission-type').value,
    reset: $('custom-mission-reset').value,
    total: $('custom-mission-target').value,
    sourceName: picked ? 'Norvessa' : '',
  });
  customMissionForm.reset();
  $('custom-mission-target').value = '1';
  missionsState.selectedCatalogEntry = null;
  setMissionComposer(false);
}

// The cached copy counts only when the manifest and every chunk are really there:
// a later write can push earlier chunks out of the bounded cache while each single
// write still succeeds, so the chunks are read back before the copy is trusted.
export function cacheMissionCatalog(entries) {
  offlineCache.removePrefix(CATALOG_CACHE_PREFIX);
  const chunks = [];
  for (let start = 0; start < entries.length; start += CATALOG_CHUNK_SIZE) {
    chunks.push(entries.slice(start, start + CATALOG_CHUNK_SIZE));
  }
  const stored =
    chunks.every((chunk, index) => offlineCache.put(`${CATALOG_CACHE_PREFIX}${index}`, { entries: chunk })) &&
    offlineCache.put(CATALOG_MANIFEST_KEY, { chunks: chunks.length }) &&
    chunks.every((_, index) => offlineCache.get(`${CATALOG_CACHE_PREFIX}${index}`) !== null);
  if (!stored) offlineCache.removePrefix(CATALOG_CACHE_PREFIX);
  return stored;
}

export function cachedMissionCatalog() {
  const declared = Number(offlineCache.get(CATALOG_MANIFEST_KEY)?.value?.chunks);
  const count = Number.isFinite(declared) ? Math.min(CATALOG_MAX_CHUNKS, Math.max(0, declared)) : 0;
  const entries = [];
  for (let index = 0; index < count; index += 1) {
    const chunk = offlineCache.get(`${CATALOG_CACHE_PREFIX}${index}`)?.value?.entries;
    if (!Array.isArray(chunk)) return [];
    entries.push(...chunk);
  }
  return entries.filter(isPlainObject);
}

export async function loadMissionCatalog() {
  try {
    const response = await fetch(`${WEBSITE_ORIGIN}${CATALOG_PATH}`, { cache: 'force-cache' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    const body = await response.json();
    // Entries that are not objects cannot be shown or added; they are skipped.
    missionsState.missionCatalog = Array.isArray(body?.entries) ? body.entries.filter(isPlainObject) : [];
    cacheMissionCatalog(missionsState.missionCatalog);
  } catch (error) {
    missionsState.missionCatalog = cachedMissionCatalog();
    console.warn('The website mission catalog is unavailable.', error);
  }
}

function chooseMissionFilter(filter) {
  missionsState.missionFilter = filter;
  closeMissionPanel();
  for (const candidate of $('mission-filters').querySelectorAll('[data-filter]')) {
    candidate.classList.toggle('is-active', candidate.dataset.filter === filter);
  }
  renderMissionList();
}

function missionRowOf(element) {
  const row = element.closest('.mission-log-card');
  return row ? { row, profileId: row.dataset.profileId, taskId: row.dataset.taskId } : null;
}

missionAddToggle.addEventListener('click', () => setMissionComposer(missionComposer.hidden));
$('close-mission-composer').addEventListener('click', () => setMissionComposer(false));
catalogQuery.addEventListener('input', renderCatalogResults);
catalogResults.addEventListener('click', (event) => {
  const button = event.target.closest('[data-catalog-index]');
  if (button) pickCatalogEntry(Number(button.dataset.catalogIndex));
});
customMissionForm.addEventListener('submit', submitMissionForm);
$('mission-filters').addEventListener('click', (event) => {
  const button = event.target.closest('[data-filter]');
  if (button) chooseMissionFilter(button.dataset.filter);
});
missionList.addEventListener('click', (event) => {
  const record = missionRowOf(event.target);
  if (!record) return;
  const copyButton = event.target.closest('[data-copy-profile]');
  if (copyButton) {
    copyMission(record.profileId, record.taskId, copyButton.dataset.copyProfile);
    return;
  }
  const action = event.target.closest('[data-action]')?.dataset.action;
  if (action === 'edit' || action === 'copy') {
    const panel = missionsState.missionPanel;
    const same = panel.profileId === record.profileId && panel.taskId === record.taskId && panel.mode === action;
    if (same || !findTask(listFor(record.profileId), record.taskId)) closeMissionPanel();
    else missionsState.missionPanel = { profileId: record.profileId, taskId: record.taskId, mode: action };
    renderMissionList();
  } else if (action === 'close-panel') {
    closeMissionPanel();
    renderMissionList();
  } else if (action === 'increment' || action === 'decrement' || action === 'delete') {
    stepMission(record.profileId, record.taskId, action);
  }
});
missionList.addEventListener('change', (event) => {
  const control = event.target.closest('[data-task-edit]');
  const record = control ? missionRowOf(control) : null;
  if (!record) return;
  const field = control.dataset.taskEdit;
  const value = field === 'current' || field === 'total' ? Number(control.value) : control.value;
  editMission(record.profileId, record.taskId, field, value, control);
});
missionList.addEventListener('dragstart', (event) => {
  const record = missionRowOf(event.target);
  if (!record) return;
  missionsState.draggedTask = { profileId: record.profileId, taskId: record.taskId };
  record.row.classList.add('is-dragging');
  event.dataTransfer.effectAllowed = 'move';
  event.dataTransfer.setData('text/plain', record.taskId);
});
missionList.addEventListener('dragover', (event) => {
  if (!missionRowOf(event.target)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'move';
});
missionList.addEventListener('drop', (event) => {
  const record = missionRowOf(event.target);
  if (!record) return;
  event.preventDefault();
  const dragged = missionsState.draggedTask;
  if (!dragged || dragged.profileId !== record.profileId || dragged.taskId === record.taskId) return;
  reorderMission(record.profileId, dragged.taskId, (ids) => ids.indexOf(record.taskId));
});
missionList.addEventListener('dragend', () => {
  for (const row of missionList.querySelectorAll('.is-dragging')) row.classList.remove('is-dragging');
  missionsState.draggedTask = null;
});
// Keyboard counterpart of dragging: Alt+ArrowUp / Alt+ArrowDown on a focused row.
missionList.addEventListener('keydown', (event) => {
  if (!event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
  if (!event.target.classList?.contains('mission-log-card')) return;
  const { profileId, taskId } = event.target.dataset;
  event.preventDefault();
  const step = event.key === 'ArrowUp' ? -1 : 1;
  if (!reorderMission(profileId, taskId, (ids) => ids.indexOf(taskId) + step)) return;
  const moved = [...missionList.querySelectorAll('.mission-log-card')].find(
    (row) => row.dataset.profileId === profileId && row.dataset.taskId === taskId,
  );
  moved?.focus();
});

// ==== Targets ===============================================================
// The characters' long-term targets: records made, patched and merged here (the
// rules of their parts live in the target-*.js modules), and the Targets view, a
// list in saved order with one detail panel moved under the open row. Website texts
// reach the markup only through escapeHtml() or as element text. normalizeTargets
// runs while the stored state is read, before this section's constants exist, so
// it uses none.

const TARGET_CATEGORIES = new Set([
  'weapon',
  'armor',
  'accessory',
  'material',
  'collection',
  'level',
  'gathering',
  'combat',
  'dungeon',
  'crafting',
  'custom',
]);
const TARGET_TOTAL_LIMIT = 9999;
const TARGET_REFERENCE_KEYS = ['entityRef', 'subjectRef', 'buildRef'];
const NEXT_UPGRADE_TEXTS = {
  off: [
    'Suggestions are off',
    'Enable to show the next unowned target in your saved order. Suggestions never modify your build.',
  ],
  none: ['No pending upgrade', 'Every saved target is already obtained. Your build remains unchanged.'],
  found:
    'Suggested because it is the next unowned target in your saved order. Your build is never changed automatically.',
};

const targetsView = viewElement('targets');
const targetList = $('target-list');
const targetFeature = $('target-feature');
const goalControls = $('target-goal-controls');
const goalFields = { current: $('target-goal-current'), total: $('target-goal-total') };
const targetStatus = $('target-completion-status');
const targetReview = $('target-update-review');
const targetSource = $('target-source');
const nextUpgradeToggle = $('next-upgrade-toggle');

let expandedTargetId = '';

function trimmedText(value, maximum) {
  return String(value ?? '')
    .trim()
    .slice(0, maximum);
}

function requestedTargetId(input) {
  return trimmedText(present(input.targetId) ? input.targetId : input.id, 100);
}

function targetTraits(value) {
  const parts = Array.isArray(value) ? value : typeof value === 'string' ? value.split(',') : [];
  return parts
    .map((part) => trimmedText(part, 40))
    .filter(Boolean)
    .slice(0, 8);
}

// Every website target record is held to the current game identity, patches too.
function targetReferencesCompatible(input) {
  return TARGET_REFERENCE_KEYS.every((key) => identityCompatible(input[key]));
}

export function makeTarget(input, list) {
  if (!isPlainObject(input)) return null;
  const name = trimmedText(input.name, 90);
  if (!name) return null;
  const siblings = Array.isArray(list) ? list : [];
  const total = numberMember(input.total, 1, 1, TARGET_TOTAL_LIMIT);
  const requested = requestedTargetId(input);
  const taken = siblings.some((target) => String(target?.id ?? '') === requested);
  const id = requested && !taken ? requested : `target-${Date.now()}-${randomSuffix()}`;
  const target = { id, entityRef: normalizeEntityRef(input.entityRef, { kind: 'target', id, ...currentIdentity() }) };
  const subjectRef = normalizeEntityRef(input.subjectRef, null);
  const buildRef = normalizeEntityRef(input.buildRef, null);
  const optional = {
    subjectRef,
    buildRef: buildRef?.kind === 'build' ? buildRef : null,
    planner: normalizeBuildUpgradeMetadata(input.planner),
    acquisition: normalizeTargetAcquisition(input.acquisition),
    buildSync: normalizeTargetBuildSync(input.buildSync, subjectRef),
    completion: normalizeTargetCompletion(input.completion),
  };
  for (const [key, value] of Object.entries(optional)) if (value) target[key] = value;
  return Object.assign(target, {
    name,
    category: TARGET_CATEGORIES.has(input.category) ? input.category : 'custom',
    templateId: trimmedText(input.templateId, 40),
    traits: targetTraits(input.traits),
    notes: trimmedText(input.notes, 240),
    route: trimmedText(input.route, 180),
    current: numberMember(input.current, 0, 0, total),
    total,
    materials: normalizeTargetMaterials(input.materials),
    sourceName: String(input.sourceName ?? '').slice(0, 40) || 'Dashboard',
    order: nextTaskOrder(siblings),
  });
}

export function patchTarget(target, patch) {
  if (!isPlainObject(target) || !isPlainObject(patch) || !targetReferencesCompatible(patch)) return false;
  const made = makeTarget({ ...target, ...patch, targetId: target.id }, []);
  if (!made) return false;
  const order = Object.hasOwn(patch, 'order') ? finiteOr(readNumber(patch.order), 0) : target.order;
  Object.assign(target, made, { order });
  if (order === undefined) delete target.order;
  orderTargetKeys(target);
  if (isProgressGoal(target)) updateGoalProgress(target, {});
  return true;
}

function finiteOr(value, fallback) {
  return Number.isFinite(value) ? value : fallback;
}

function normalizeTargets(list) {
  if (!Array.isArray(list)) return [];
  const result = [];
  list.forEach((entry, position) => {
    if (!isPlainObject(entry) || !String(entry.id ?? '').trim()) return;
    const target = { ...entry };
    target.entityRef = normalizeEntityRef(entry.entityRef, { kind: 'target', id: entry.id, ...currentIdentity() });
    const subjectRef = normalizeEntityRef(entry.subjectRef, null);
    if (subjectRef) target.subjectRef = subjectRef;
    const buildRef = normalizeEntityRef(entry.buildRef, null);
    if (buildRef?.kind === 'build') target.buildRef = buildRef;
    // A stored record that fails its check stays as stored; readers check it again.
    const checked = {
      planner: normalizeBuildUpgradeMetadata(entry.planner),
      buildSync: normalizeTargetBuildSync(entry.buildSync, target.subjectRef),
      completion: normalizeTargetCompletion(entry.completion),
    };
    for (const [key, value] of Object.entries(checked)) if (value) target[key] = value;
    const acquisition = normalizeTargetAcquisition(entry.acquisition);
    if (acquisition) target.acquisition = acquisition;
    else delete target.acquisition;
    target.materials = normalizeTargetMaterials(entry.materials);
    if (typeof entry.order !== 'number' || !Number.isFinite(entry.order)) target.order = position;
    result.push(targetInRecordOrder(target));
  });
  return result;
}

export function upsertTarget(input, list, profileId = activeProfileId, accept = false) {
  if (!isPlainObject(input) || !Array.isArray(list) || !targetReferencesCompatible(input)) return false;
  const requested = requestedTargetId(input);
  const index = requested ? list.findIndex((target) => String(target?.id ?? '') === requested) : -1;
  const existing = index >= 0 ? list[index] : null;
  const incoming = makeTarget(input, existing ? list.filter((target) => target !== existing) : list);
  if (!incoming) return false;
  if (!existing) {
    list.push(incoming);
    return true;
  }
  if (!accept) {
    const review = queueTargetUpdate(pendingTargetUpdates, { profileId, existing, incoming, now: Date.now() });
    if (review.queued) {
      pendingTargetUpdates = review.pending;
      showAppNotice(
        'TARGET UPDATE WAITING',
        `Review source or material changes for ${String(existing.name ?? '')} in Targets.`,
      );
      return true;
    }
    // Changes that need a review but have no character to wait under are refused.
    if (targetUpdateDifferences(existing, incoming).length) return false;
  }
  const merged = Object.assign(incoming, {
    current: numberMember(existing.current, 0, 0, incoming.total),
    order: existing.order,
    materials: reconcileTargetMaterials(existing.materials, incoming.materials),
  });
  if (!incoming.acquisition && existing.acquisition !== undefined) merged.acquisition = existing.acquisition;
  if (existing.completion !== undefined) merged.completion = existing.completion;
  list[index] = orderTargetKeys(merged);
  if (isProgressGoal(merged)) updateGoalProgress(merged, {});
  return true;
}

function targetListFor(profileId) {
  return activeProfileId && profileId === activeProfileId ? targets : profileTargets[profileId];
}

// Removes a target with what hangs on it: its waiting reviews and its inventory entry.
export function removeTarget(profileId, targetId) {
  const list = targetListFor(profileId);
  const id = String(targetId ?? '');
  const index = Array.isArray(list) ? list.findIndex((target) => String(target?.id ?? '') === id) : -1;
  if (index < 0) return false;
  list.splice(index, 1);
  pendingTargetUpdates = pendingTargetUpdates.filter(
    (update) => !(update?.profileId === profileId && update?.targetId === id),
  );
  profileInventory[profileId] = removeInventoryForTarget(profileInventory[profileId], id);
  if (profileId === activeProfileId && expandedTargetId === id) expandedTargetId = '';
  return true;
}

// --- the view ---

function findTarget(id) {
  return id === undefined
    ? null
    : (targets.find((target) => isPlainObject(target) && String(target.id) === String(id)) ?? null);
}

function openTarget() {
  return expandedTargetId ? findTarget(expandedTargetId) : null;
}

function targetRow(id) {
  return (
    [...targetList.querySelectorAll('.target-queue-row')].find((row) => row.dataset.targetId === String(id)) ?? null
  );
}

function isObtainedTarget(target) {
  return normalizeTargetCompletion(target?.completion)?.state === 'obtained';
}

function targetCounts(target) {
  const total = numberMember(target?.total, 1, 1, Infinity);
  return { total, current: numberMember(target?.current, 0, 0, total) };
}

function targetOrder(target) {
  return finiteOr(readNumber(target?.order), 0);
}

function pendingUpdateFor(targetId) {
  return (
    pendingTargetUpdates.find(
      (update) => isPlainObject(update) && update.profileId === activeProfileId && update.targetId === String(targetId),
    ) ?? null
  );
}

export function sortedTargets() {
  const unfinished = (target) => {
    const { current, total } = targetCounts(target);
    return current < total ? 0 : 1;
  };
  return targets
    .filter(isPlainObject)
    .map((target, position) => ({ target, position }))
    .sort(
      (a, b) =>
        targetOrder(a.target) - targetOrder(b.target) ||
        unfinished(a.target) - unfinished(b.target) ||
        a.position - b.position,
    )
    .map(({ target }) => target);
}

function targetRowMarkup(target) {
  const id = String(target.id);
  const open = id === expandedTargetId;
  const classes = [
    'target-queue-row',
    open && 'is-active',
    isObtainedTarget(target) && 'is-obtained',
    pendingUpdateFor(id) && 'has-update',
  ]
    .filter(Boolean)
    .join(' ');
  const safeId = escapeHtml(id);
  const name = escapeHtml(target.name);
  const mission = isProgressGoal(target)
    ? `<button type="button" data-target-action="send-mission" data-target-id="${safeId}" title="${linkedGoalTask(tasks, activeProfileId, target.id) ? 'Open active mission' : 'Add to active missions'}" aria-label="Active mission for ${name}">&#x279C;</button>`
    : '';
  return `<article class="${classes}" data-target-id="${safeId}">
    <strong title="${name}">${name}</strong>
    <div class="target-row-actions">${mission}
      <button type="button" data-target-action="toggle-details" data-target-id="${safeId}" title="${open ? 'Hide target details' : 'Show target details'}" aria-label="${open ? 'Hide' : 'Show'} details for ${name}" aria-expanded="${open}">${open ? '&#x2303;' : '&#x2304;'}</button>
      <button type="button" data-target-action="delete-target" data-target-id="${safeId}" title="Delete target" aria-label="Delete ${name}">&times;</button>
    </div>
  </article>`;
}

export function targetMaterialMarkup(tree, obtained, depth = 0) {
  return (Array.isArray(tree) ? tree : [])
    .map((node) => {
      const parent = Array.isArray(node.children) && node.children.length > 0;
      const total = numberMember(node.total, 1, 1, Infinity);
      const current = numberMember(node.current, 0, 0, total);
      const name = escapeHtml(node.name);
      const id = escapeHtml(node.id);
      const disabled = obtained ? ' disabled' : '';
      const buttons = parent
        ? ''
        : `<button type="button" data-target-action="material-down" data-material-id="${id}" title="Remove one" aria-label="Remove one ${name}"${disabled}>-</button>
      <button type="button" data-target-action="material-up" data-material-id="${id}" title="Add one" aria-label="Add one ${name}"${disabled}>+</button>`;
      return `<article class="target-material-row${parent ? ' is-parent' : ''}" data-depth="${Math.min(4, depth)}">
      <div class="target-material-copy"><strong title="${name}">${name}</strong><small>${parent ? 'Calculated from requirements' : escapeHtml(`${total - current} remaining`)}</small></div>
      <b>${escapeHtml(`${current} / ${total}`)}</b>${buttons}
    </article>${parent ? targetMaterialMarkup(node.children, obtained, depth + 1) : ''}`;
    })
    .join('');
}

function showTargetProgress({ current, total }) {
  $('target-progress').textContent = `${current} / ${total}`;
  $('target-progress-bar').style.width = `${Math.round((current / total) * 100)}%`;
  const track = targetFeature.querySelector('.target-progress-track');
  track.setAttribute('aria-valuemin', '0');
  track.setAttribute('aria-valuemax', String(total));
  track.setAttribute('aria-valuenow', String(current));
}

function goalStatusText({ current, total }) {
  return current >= total ? 'COMPLETED' : `${total - current} REMAINING`;
}

function targetStatusText(target) {
  if (isProgressGoal(target)) return goalStatusText(targetCounts(target));
  if (isObtainedTarget(target)) return 'OWNED · SYNC READY';
  const remaining = targetMaterialsRemaining(target);
  return remaining > 0 ? `${remaining} MATERIALS REMAINING` : 'READY TO MARK OBTAINED';
}

export function refreshGoalProgressDisplay(target) {
  const counts = targetCounts(target);
  for (const [field, value] of [
    ['current', counts.current],
    ['total', counts.total],
  ]) {
    if (goalFields[field].value === '' || Number(goalFields[field].value) !== value)
      goalFields[field].value = String(value);
  }
  goalFields.current.max = String(counts.total);
  showTargetProgress(counts);
  targetStatus.textContent = goalStatusText(counts);
  $('target-goal-down').disabled = counts.current <= 0;
  $('target-goal-up').disabled = counts.current >= counts.total;
  const done = counts.current >= counts.total;
  targetFeature.classList.toggle('is-obtained', done);
  targetRow(target.id)?.classList.toggle('is-obtained', done);
}

export function renderTargetAcquisition(target) {
  const acquisition = normalizeTargetAcquisition(target?.acquisition);
  const ready = Boolean(acquisition) && acquisition.status !== 'unavailable';
  targetSource.classList.toggle('is-unavailable', !ready);
  $('target-source-confidence').textContent = acquisitionConfidenceLabel(acquisition);
  $('target-source-name').textContent = acquisition?.name || 'Exact source unavailable';
  $('target-source-detail').textContent = acquisition
    ? [acquisition.detail, acquisition.dataSource].filter(Boolean).join(' / ')
    : 'No acquisition relation is attached to this target.';
  $('target-source-map-status').textContent = '';
  const open = $('target-source-open');
  open.dataset.path = acquisition?.path ?? '';
  open.hidden = !acquisition?.path;
  $('target-source-map').hidden = !targetMapRequest(target);
  for (const button of [$('target-source-daily'), $('target-source-weekly')]) {
    button.hidden = !ready;
    button.dataset.targetId = String(target?.id ?? '');
  }
}

export function renderTargetUpdateReview(target) {
  const update = target ? pendingUpdateFor(target.id) : null;
  targetReview.hidden = !update;
  if (!update) return;
  $('target-update-title').textContent = `Review changes for ${String(update.targetName ?? '')}`;
  const differences = Array.isArray(update.differences) ? update.differences.filter(isPlainObject) : [];
  $('target-update-differences').innerHTML = differences
    .map(
      (difference) => `<div class="target-update-difference">
    <b>${escapeHtml(difference.label)}:</b> ${escapeHtml(difference.before)} → ${escapeHtml(difference.after)}
  </div>`,
    )
    .join('');
  $('target-update-keep').dataset.updateId = String(update.id);
  $('target-update-accept').dataset.updateId = String(update.id);
}

function renderNextUpgrade(target) {
  const on = preferences.nextUpgradeSuggestions === true;
  nextUpgradeToggle.checked = on;
  let texts = NEXT_UPGRADE_TEXTS.off;
  if (on) {
    const next = sortedTargets().find((candidate) => candidate !== target && !isObtainedTarget(candidate));
    texts = next ? [String(next.name ?? ''), NEXT_UPGRADE_TEXTS.found] : NEXT_UPGRADE_TEXTS.none;
  }
  $('next-upgrade-title').textContent = texts[0];
  $('next-upgrade-explanation').textContent = texts[1];
}

export function renderTargets() {
  const ordered = sortedTargets();
  if (expandedTargetId && !ordered.some((target) => String(target.id) === expandedTargetId)) expandedTargetId = '';
  // The panel leaves the list first, so that redrawing the rows keeps it.
  targetList.after(targetFeature);
  patchList(
    targetList,
    ordered.map((target) => ({ key: String(target.id), markup: targetRowMarkup(target) })),
    '',
  );
  const target = openTarget();
  if (!target) {
    targetFeature.hidden = true;
    renderTargetUpdateReview(null);
    return;
  }
  targetFeature.hidden = false;
  targetRow(target.id)?.after(targetFeature);
  const goal = isProgressGoal(target);
  const obtained = isObtainedTarget(target);
  goalControls.hidden = !goal;
  goalControls.dataset.targetId = String(target.id);
  $('target-count').textContent = `${targets.filter(isObtainedTarget).length} / ${targets.length}`;
  $('target-title').textContent = String(target.name ?? '');
  $('target-data-identity').textContent = identityLabel(
    normalizeEntityRef(target.subjectRef, null) ?? target.entityRef,
  );
  $('target-kind').textContent = String(target.category || 'custom').toUpperCase();
  showTargetProgress(targetCounts(target));
  $('target-notes').textContent = String(target.notes ?? '') || 'Long-term development target';
  const mark = $('target-mark-obtained');
  mark.hidden = goal || obtained;
  mark.disabled = targetMaterialsRemaining(target) > 0;
  mark.dataset.targetId = String(target.id);
  const undo = $('target-undo-obtained');
  undo.hidden = !obtained || goal;
  undo.dataset.targetId = String(target.id);
  if (goal) refreshGoalProgressDisplay(target);
  targetFeature.classList.toggle('is-obtained', obtained);
  targetStatus.textContent = targetStatusText(target);
  renderTargetUpdateReview(target);
  renderTargetAcquisition(target);
  for (const part of [
    targetSource,
    targetFeature.querySelector('.target-stat'),
    $('target-materials'),
    targetFeature.querySelector('.target-route'),
    $('next-upgrade-panel'),
  ])
    part.hidden = goal;
  const traits = Array.isArray(target.traits) ? target.traits.map((trait) => String(trait ?? '')).filter(Boolean) : [];
  $('target-traits').textContent = traits.length ? traits.join(' · ') : 'Not configured';
  $('target-route').textContent = String(target.route ?? '') || 'No farming route configured.';
  const materials = normalizeTargetMaterials(target.materials);
  $('target-materials').innerHTML = materials.length
    ? targetMaterialMarkup(materials, obtained)
    : '<div class="target-empty">No material requirements.</div>';
  renderNextUpgrade(target);
}

// --- actions ---

export function sendGoalToMissions(target) {
  if (!isProgressGoal(target) || !activeProfileId) return;
  let task = linkedGoalTask(tasks, activeProfileId, target.id);
  const linked = Boolean(task);
  if (!task) {
    checkpointTasks(`Activate ${target.name}`);
    const type = { combat: 'monster', dungeon: 'dungeon', gathering: 'collection' }[target.category] ?? 'custom';
    const { current, total } = targetCounts(target);
    task = makeMissionTask(
      {
        name: target.name,
        description: target.notes,
        type,
        current,
        total,
        reset: 'none',
        sourceName: 'Target goal',
      },
      tasks,
    );
    if (!task) return;
    linkGoalTask(task, target, activeProfileId);
    tasks.push(task);
  }
  chooseMissionFilter(isTaskComplete(task) ? 'complete' : 'active');
  if (linked) renderAll();
  else commit();
  switchToView('missions');
}

export function addTargetSourceTask(target, reset) {
  if (!activeProfileId) return false;
  const acquisition = normalizeTargetAcquisition(target?.acquisition);
  if (!acquisition || acquisition.status === 'unavailable') return false;
  const sourceTargetId = `${target.id}:${reset}`;
  if (tasks.some((task) => task?.sourceTargetId === sourceTargetId)) return false;
  checkpointTasks(`Add ${reset} source task`);
  const added = addMissionTask({
    name: acquisition.name,
    description: acquisition.detail || `Acquire ${target.name}`,
    type: acquisition.kind === 'dungeon' || acquisition.kind === 'monster' ? acquisition.kind : 'custom',
    reset,
    total: 1,
    sourceName: acquisition.dataSource || 'Target source',
    href: acquisition.path,
  });
  if (!added) return false;
  const task = tasks.at(-1);
  task.sourceTargetId = sourceTargetId;
  task.linkedTargetId = target.id;
  recordTaskChange(activeProfileId, task, 'source', 0, 1);
  // addMissionTask has redrawn the HUD; the caller redraws the view.
  commit(noRedraw);
  return true;
}

function stepGoal(target, direction) {
  const step = numberMember($('target-goal-step').value, 1, 1, TARGET_TOTAL_LIMIT, true);
  if (updateGoalProgress(target, { current: targetCounts(target).current + direction * step })) commit();
}

function markTargetObtained(target, obtained) {
  if (!setTargetObtained(target, obtained)) return;
  const inventory = profileInventory[activeProfileId];
  if (obtained) {
    target.order = Math.max(0, ...targets.map(targetOrder)) + 1;
    profileInventory[activeProfileId] = upsertInventoryForTarget(inventory, target);
  } else {
    profileInventory[activeProfileId] = removeInventoryForTarget(inventory, target.id);
  }
  commit();
}

function stepMaterial(target, materialId, step) {
  if (isObtainedTarget(target)) return;
  const result = updateTargetMaterial(target.materials, materialId, step);
  if (!result.changed) return;
  target.materials = result.materials;
  commit();
}

const TARGET_ACTIONS = {
  'send-mission': (target) => sendGoalToMissions(target),
  'goal-up': (target) => stepGoal(target, 1),
  'goal-down': (target) => stepGoal(target, -1),
  'toggle-details': (target) => {
    expandedTargetId = expandedTargetId === String(target.id) ? '' : String(target.id);
    renderTargets();
  },
  'delete-target': (target) => {
    removeTarget(activeProfileId, target.id);
    commit();
  },
  'source-daily': (target) => {
    addTargetSourceTask(target, 'daily');
    renderTargets();
  },
  'source-weekly': (target) => {
    addTargetSourceTask(target, 'weekly');
    renderTargets();
  },
  'mark-obtained': (target) => markTargetObtained(target, true),
  'undo-obtained': (target) => markTargetObtained(target, false),
  'material-down': (target, button) => stepMaterial(target, button.dataset.materialId, -1),
  'material-up': (target, button) => stepMaterial(target, button.dataset.materialId, 1),
};

function handleTargetAction(event) {
  const button = event.target.closest('[data-target-action]');
  const run =
    button && Object.hasOwn(TARGET_ACTIONS, button.dataset.targetAction)
      ? TARGET_ACTIONS[button.dataset.targetAction]
      : null;
  if (!run || button.disabled) return;
  const onOpenTarget = button.dataset.materialId !== undefined || goalControls.contains(button);
  const target = onOpenTarget ? openTarget() : findTarget(button.dataset.targetId);
  if (target) run(target, button);
}

export function editGoalProgress(event) {
  const control = event.target.closest?.('[data-goal-field]');
  const target = control ? findTarget(goalControls.dataset.targetId) : null;
  if (!target || !isProgressGoal(target)) return;
  const field = control.dataset.goalField;
  const typing = event.type === 'input';
  const value = control.value;
  const belowCount = field === 'total' && Number(value) < targetCounts(target).current;
  const accepted = value !== '' && control.checkValidity() && !(typing && belowCount);
  if (accepted && updateGoalProgress(target, { [field]: Number(value) })) {
    // The view itself is not redrawn, so the field keeps the focus.
    commit(() => {
      renderActive();
      renderDeck();
      renderMissionList();
      refreshGoalProgressDisplay(target);
    });
    return;
  }
  if (!typing) refreshGoalProgressDisplay(target);
}

function resolveTargetUpdate(button) {
  const update = pendingTargetUpdates.find((entry) => isPlainObject(entry) && entry.id === button.dataset.updateId);
  if (!update) return;
  const accepting = button.id === 'target-update-accept';
  if (accepting) {
    const list = targetListFor(update.profileId);
    if (!Array.isArray(list) || !upsertTarget(update.incoming, list, update.profileId, true)) return;
  }
  pendingTargetUpdates = removeTargetUpdate(pendingTargetUpdates, update.id);
  if (activeProfileId) targets = profileTargets[activeProfileId];
  commit();
  targetStatus.textContent = accepting ? 'WIKI UPDATE ACCEPTED' : 'CURRENT DATA KEPT';
}

async function openTargetSource(path) {
  if (!path) return;
  if (!nativeInvoke) {
    window.open(`${WEBSITE_ORIGIN}${path}`, '_blank', 'noopener');
    return;
  }
  try {
    await nativeInvoke('open_site_path', { path });
  } catch (error) {
    showFriendlyError(error, 'bridge');
  }
}

// The route map answers map requests; without it the map service counts as offline.
async function requestMapQuery(query) {
  if (typeof mapController?.addQuery !== 'function') return { ok: false, reason: 'MAP SERVICE OFFLINE' };
  try {
    return await mapController.addQuery(query);
  } catch (error) {
    console.warn('The route map did not answer.', error);
    return { ok: false, reason: 'MAP SERVICE OFFLINE' };
  }
}

async function showTargetSourceOnMap() {
  const request = targetMapRequest(openTarget());
  if (!request) return;
  const status = $('target-source-map-status');
  status.textContent = 'LOCATING VERIFIED MAP PIN...';
  const outcome = await requestMapQuery(request);
  status.textContent = outcome?.ok ? '' : String(outcome?.reason ?? 'MAP SERVICE OFFLINE');
}

targetsView.addEventListener('click', handleTargetAction);
goalControls.addEventListener('input', editGoalProgress);
goalControls.addEventListener('change', editGoalProgress);
nextUpgradeToggle.addEventListener('change', () => {
  preferences.nextUpgradeSuggestions = nextUpgradeToggle.checked;
  commit();
});
targetReview.addEventListener('click', (event) => {
  const button = event.target.closest('#target-update-keep, #target-update-accept');
  if (button) resolveTargetUpdate(button);
});
$('target-source-open').addEventListener('click', (event) => void openTargetSource(event.currentTarget.dataset.path));
$('target-source-map').addEventListener('click', () => void showTargetSourceOnMap());

// ==== Quick search and saved records ========================================

const SEARCH_DEBOUNCE_MS = 350;
const MAX_SEARCH_IMAGES = 24;
const SEARCH_NOTE_LIMIT = 240;
const SEARCH_HISTORY_TEXT_LIMIT = 80;
const SEARCH_PATH = '/api/hollet/search';
const SEARCH_KIND_ICONS = { item: 'I', monster: 'M', quest: 'Q', dungeon: 'D', gathering: 'G', npc: 'N', map: '⌖' };
const SEARCH_TARGET_CATEGORIES = {
  item: 'material',
  monster: 'combat',
  quest: 'custom',
  dungeon: 'dungeon',
  gathering: 'gathering',
};
const SEARCH_ACTION_LABELS = { open: 'DETAILS ↗', map: 'MAP ⌖', target: '+ TARGET' };

const productionSearchEndpoint = `${WEBSITE_ORIGIN}${SEARCH_PATH}`;
const localSearchEndpoint = `${LOCAL_DEVELOPMENT_ORIGIN}${SEARCH_PATH}`;
const servedFromLoopback = ['localhost', '127.0.0.1'].includes(window.location.hostname);
const searchEndpoints = servedFromLoopback
  ? [localSearchEndpoint, productionSearchEndpoint]
  : [productionSearchEndpoint, localSearchEndpoint];

const SEARCH_ACTIVITY = {
  connecting: { pending: true },
  connected: { pending: false, failed: false },
  disconnected: { pending: false, failed: true },
  cancelled: { pending: false },
};

const quickSearchClient = createQuickSearchClient({
  endpoints: searchEndpoints,
  cacheRead: (key) => offlineCache.get(key),
  cacheWrite: (key, value) => offlineCache.put(key, value),
  onActivity(activity) {
    Object.assign(siteRequestState, SEARCH_ACTIVITY[activity] ?? {});
    if (activity === 'connected') siteRequestState.lastSuccessAt = Date.now();
    renderConnectionState();
  },
});

const searchInput = $('search-input');
const searchList = $('search-results');
const searchSubmit = $('search-submit');
const searchStatus = $('search-service-status');

// The list's mode ("saved" or "results"), the latest search run (a newer one drops the
// older one's outcome), the typing delay, and the records behind the rows as last drawn:
// a row acts on the record it shows even after a note moved saved records around
// without a redraw.
const searchState = {
  searchMode: 'saved',
  equipmentSearchRequest: 0,
  equipmentSearchTimer: null,
  shownSearchRecords: [],
};
const searchImageCache = new Map();
// The current results and the open record; the website commands read them too.
let currentSearchResults = [];
let selectedSearchResult = null;

function searchFieldText() {
  return searchInput?.value ?? '';
}

function isHttpAddress(value) {
  try {
    return ['http:', 'https:'].includes(new URL(String(value)).protocol);
  } catch {
    return false;
  }
}

function setSearchState(state, label) {
  if (!searchStatus) return;
  searchStatus.dataset.state = state;
  searchStatus.classList.toggle('is-loading', state === 'loading');
  searchStatus.classList.toggle('is-offline', state === 'offline');
  searchList?.classList.toggle('is-loading', state === 'loading');
  if (searchSubmit) searchSubmit.disabled = state === 'loading';
  const text = searchStatus.querySelector('.search-status-label');
  if (text) text.textContent = label;
}

function stopSearchTimer() {
  clearTimeout(searchState.equipmentSearchTimer);
  searchState.equipmentSearchTimer = null;
}

function cancelQuickSearch() {
  stopSearchTimer();
  quickSearchClient.cancel();
}

function requestQuickSearch(query) {
  return quickSearchClient.search(query, 'all');
}

function searchMessage(text) {
  if (searchList) searchList.innerHTML = `<p class="quick-search-message">${escapeHtml(text)}</p>`;
}

export async function runQuickSearch(record = false) {
  quickSearchClient.cancel();
  const run = ++searchState.equipmentSearchRequest;
  const query = searchFieldText().trim();
  if (!query) {
    searchState.searchMode = 'saved';
    setSearchState('idle', 'LINKED RECORDS');
    selectedSearchResult = null;
    renderSearchResults(currentSearchResults);
    return;
  }
  searchState.searchMode = 'results';
  // The level token stays in the query sent: the website computes stats for it.
  const withoutLevel = query.replace(/(^|\s)\+\d{1,2}(?=\s|$)/, '$1').trim();
  if (withoutLevel.length < 2) {
    setSearchState('idle', 'SITE ENGINE');
    selectedSearchResult = null;
    searchMessage('Enter at least two characters. Equipment can include a level such as +8.');
    searchState.shownSearchRecords = [];
    return;
  }
  setSearchState('loading', 'SEARCHING');
  try {
    const reply = await requestQuickSearch(query);
    if (run !== searchState.equipmentSearchRequest) return;
    if (record) rememberSearch(query);
    selectedSearchResult = null;
    renderSearchResults(reply.results);
    if (reply.__cachedAt !== undefined) {
      searchList?.insertAdjacentHTML(
        'afterbegin',
        `<p class="stale-cache-notice">${escapeHtml(
          `Offline cache from ${formatCacheAge(reply.__cachedAt)}. Verify changes when the website reconnects.`,
        )}</p>`,
      );
      setSearchState('offline', 'STALE CACHE');
    } else {
      setSearchState('ready', 'SITE RESULT');
    }
  } catch (error) {
    if (run !== searchState.equipmentSearchRequest || isSupersededSearch(error)) return;
    console.error('Website quick search is unavailable.', error);
    searchState.shownSearchRecords = [];
    searchMessage('The website search service could not be reached and no saved result exists.');
    setSearchState('offline', 'SITE OFFLINE');
  }
}

function isOpenSearchRecord(record) {
  if (!selectedSearchResult || !record) return false;
  if (record === selectedSearchResult) return true;
  const path = selectedSearchResult.path;
  return typeof path === 'string' && path !== '' && record.path === path;
}

function searchKindIcon(kind) {
  return SEARCH_KIND_ICONS[kind] ?? 'W';
}

function searchIconMarkup(record) {
  // Only web addresses are fetched; other schemes leave the kind letter alone.
  const image = isHttpAddress(record.image) ? `<img data-search-image="${escapeHtml(record.image)}" alt="">` : '';
  return `<span class="quick-search-icon" aria-hidden="true"><b>${escapeHtml(searchKindIcon(record.kind))}</b>${image}</span>`;
}

function recordStats(record) {
  return Array.isArray(record?.enhancement?.resultStats) ? record.enhancement.resultStats : [];
}

function hasEnhancement(record) {
  return record?.enhancement !== null && typeof record?.enhancement === 'object';
}

function searchDetailsMarkup(details) {
  const { facts, groups } = normalizeSearchDetails(details);
  const factMarkup = facts
    .map(
      (fact) =>
        `<div class="quick-search-fact"><small>${escapeHtml(fact.label)}</small><b>${escapeHtml(fact.value)}</b></div>`,
    )
    .join('');
  const groupMarkup = groups
    .map(
      (group) =>
        `<section class="quick-search-group"><h4>${escapeHtml(group.label)}</h4>${group.entries
          .map(
            (entry) =>
              `<div class="quick-search-entry"><span><b>${escapeHtml(entry.name)}</b>${
                entry.detail ? `<small>${escapeHtml(entry.detail)}</small>` : ''
              }</span>${entry.quantity > 0 ? `<em>x${escapeHtml(entry.quantity)}</em>` : ''}</div>`,
          )
          .join('')}</section>`,
    )
    .join('');
  return `${facts.length ? `<div class="quick-search-facts">${factMarkup}</div>` : ''}${groupMarkup}`;
}

function searchExpandedMarkup(record) {
  const stats = recordStats(record);
  const level = record.enhancement?.level;
  const statMarkup = stats.length
    ? `<div class="quick-search-stats">${stats
        .map(
          (stat) =>
            `<div class="quick-search-stat"><small>${escapeHtml(stat?.label)} +${escapeHtml(
              level,
            )}</small><b>${escapeHtml(stat?.result)}</b><span>BASE ${escapeHtml(stat?.base)} / +${escapeHtml(
              stat?.bonus,
            )}${stat?.percent ? '%' : ''}</span></div>`,
        )
        .join('')}</div>`
    : '';
  const note = searchFavoriteFor(record)?.note ?? record.note ?? '';
  const actions = contentActions(record);
  return (
    `<div class="quick-search-expanded" role="region" aria-label="${escapeHtml(`${record.title ?? ''} details`)}">` +
    `<p>${escapeHtml(record.subtitle)}</p>${statMarkup}` +
    '<div class="quick-search-facts">' +
    `<div class="quick-search-fact"><small>SOURCE</small><b>${escapeHtml(record.source)}</b></div>` +
    (record.location
      ? `<div class="quick-search-fact"><small>LOCATION</small><b>${escapeHtml(record.location)}</b></div>`
      : '') +
    `</div>${searchDetailsMarkup(record.details)}` +
    (actions.length
      ? `<div class="quick-search-actions">${actions
          .map(
            (action) =>
              `<button type="button" data-search-action="${action}">${escapeHtml(SEARCH_ACTION_LABELS[action])}</button>`,
          )
          .join('')}</div>`
      : '') +
    `<textarea data-search-note maxlength="${SEARCH_NOTE_LIMIT}" placeholder="NOTE" aria-label="Record note">${escapeHtml(
      String(note).slice(0, SEARCH_NOTE_LIMIT),
    )}</textarea>` +
    '<p class="search-action-feedback" aria-live="polite"></p></div>'
  );
}

function searchResultMarkup(record, index, source) {
  const open = isOpenSearchRecord(record);
  const stat = recordStats(record)[0];
  const third = stat
    ? `${stat?.label ?? ''} ${stat?.result ?? ''} at +${record.enhancement?.level ?? ''}`
    : record.subtitle;
  const classes = ['quick-search-result', source === 'saved' ? 'has-remove' : '', open ? 'is-selected' : '']
    .filter(Boolean)
    .join(' ');
  return (
    `<article class="${classes}">` +
    `<button type="button" class="quick-search-select" data-search-result="${index}" data-search-source="${source}" aria-expanded="${open}">` +
    searchIconMarkup(record) +
    '<span class="quick-search-text">' +
    `<small>${escapeHtml(`${record.kind ?? ''} · ${record.source ?? ''}`)}</small>` +
    `<strong>${escapeHtml(record.title)}</strong>` +
    `<span>${escapeHtml(third)}</span></span>` +
    '<span class="quick-search-end">' +
    (hasEnhancement(record) ? `<em class="quick-search-level">+${escapeHtml(record.enhancement.level)}</em>` : '') +
    `<i class="quick-search-chevron">${open ? '⌃' : '⌄'}</i></span></button>` +
    (source === 'saved'
      ? `<button type="button" class="quick-search-remove" data-search-remove="${index}" title="Delete record" aria-label="${escapeHtml(
          `Delete ${record.title ?? ''}`,
        )}">×</button>`
      : '') +
    (open ? searchExpandedMarkup(record) : '') +
    '</article>'
  );
}

function renderSearchResults(results = []) {
  currentSearchResults = Array.isArray(results) ? results : [];
  if (!searchList) return;
  if (!searchFieldText().trim()) searchState.searchMode = 'saved';
  const source = searchState.searchMode === 'saved' ? 'saved' : 'results';
  searchState.shownSearchRecords = source === 'saved' ? [...searchFavorites] : [...currentSearchResults];
  if (source === 'results' && searchState.shownSearchRecords.length === 0) {
    searchMessage('No matching records were found in the website index.');
  } else {
    // Every full redraw comes here, shown or not: rows whose markup did not change are kept,
    // with their images.
    patchList(
      searchList,
      searchState.shownSearchRecords.map((record, index) => ({
        key: String(index),
        markup: searchResultMarkup(record ?? {}, index, source),
      })),
      '',
    );
  }
  void hydrateSearchIcons();
}

function renderSearchDetail(record) {
  selectedSearchResult = record ?? null;
  renderSearchResults(currentSearchResults);
}

// The Search view's part of the full redraw: the current list, with the open record.
function redrawSearchList() {
  renderSearchResults(currentSearchResults);
}

// Shown with an empty field, the view returns to the saved records, none open.
function showSearchView() {
  if (searchFieldText().trim()) return;
  selectedSearchResult = null;
  renderSearchResults([]);
}

function rememberSearchImage(url, objectUrl) {
  const previous = searchImageCache.get(url);
  if (previous !== undefined) {
    if (previous !== objectUrl) URL.revokeObjectURL(previous);
    searchImageCache.set(url, objectUrl);
    return;
  }
  if (searchImageCache.size >= MAX_SEARCH_IMAGES) releaseSearchImage(searchImageCache.keys().next().value);
  searchImageCache.set(url, objectUrl);
}

function releaseSearchImage(url) {
  const objectUrl = searchImageCache.get(url);
  if (objectUrl === undefined) return;
  URL.revokeObjectURL(objectUrl);
  searchImageCache.delete(url);
}

async function hydrateSearchIcons() {
  const images = [...(searchList?.querySelectorAll('img[data-search-image]:not([src])') ?? [])];
  await Promise.all(
    images.map(async (image) => {
      const url = image.dataset.searchImage;
      try {
        let objectUrl = searchImageCache.get(url);
        if (!objectUrl) {
          const response = await fetch(url, { cache: 'force-cache' });
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          objectUrl = URL.createObjectURL(await response.blob());
          rememberSearchImage(url, objectUrl);
        }
        image.addEventListener('load', () => image.classList.add('is-loaded'), { once: true });
        image.addEventListener('error', () => image.remove(), { once: true });
        image.src = objectUrl;
      } catch {
        image.remove();
      }
    }),
  );
}

function searchFavoriteFor(record) {
  const path = record?.path;
  if (typeof path !== 'string' || !path) return null;
  return searchFavorites.find((favorite) => favorite.path === path) ?? null;
}

function saveSearchNote(record, note) {
  if (!record || typeof record.path !== 'string' || !record.path) return;
  const existing = searchFavoriteFor(record) ?? {};
  const given = Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
  const saved = { ...existing, ...given, note: String(note ?? '').slice(0, SEARCH_NOTE_LIMIT) };
  searchFavorites = [saved, ...searchFavorites.filter((favorite) => favorite.path !== record.path)].slice(
    0,
    MAX_SEARCH_FAVORITES,
  );
  // No redraw: typing in the note goes on undisturbed.
  commit(noRedraw);
}

function rememberSearch(text) {
  const query = String(text ?? '')
    .trim()
    .slice(0, SEARCH_HISTORY_TEXT_LIMIT);
  if (!query) return;
  const lower = query.toLowerCase();
  searchHistory = [query, ...searchHistory.filter((entry) => entry.toLowerCase() !== lower)].slice(
    0,
    MAX_SEARCH_HISTORY,
  );
  commit(noRedraw);
}

const cut = (value, limit) => String(value ?? '').slice(0, limit);

// A saved record sent by the website; the caller saves and redraws.
export function addSearchFavorite(record) {
  if (!isPlainObject(record)) return false;
  if (record.entityRef !== undefined && !identityCompatible(record.entityRef)) return false;
  const path = String(record.path ?? '')
    .trim()
    .slice(0, 240);
  const title = String(record.title ?? '')
    .trim()
    .slice(0, 120);
  if (!path.startsWith('/') || path.startsWith('//') || !title) return false;
  const existing = searchFavorites.find((favorite) => favorite.path === path);
  const favorite = { id: cut(record.id || `item-${path}`, 180) };
  const entityRef = normalizeEntityRef(record.entityRef, null);
  if (entityRef) favorite.entityRef = entityRef;
  Object.assign(favorite, {
    kind: cut(record.kind || 'item', 20).toLowerCase(),
    title,
    subtitle: cut(record.subtitle, 240),
    source: cut(record.source || 'Norvessa', 60),
    location: cut(record.location, 180),
    image: cut(record.image, 500),
    href: cut(record.href, 500),
    path,
    mapPath: cut(record.mapPath, 240),
    targetable: record.targetable === true,
    faction: cut(record.faction || 'all', 20),
    details: normalizeSearchDetails(record.details),
    enhancement: null,
    note: cut(existing?.note || record.note, SEARCH_NOTE_LIMIT),
  });
  searchFavorites = [favorite, ...searchFavorites.filter((entry) => entry.path !== path)].slice(
    0,
    MAX_SEARCH_FAVORITES,
  );
  searchState.searchMode = 'saved';
  if (searchInput) searchInput.value = '';
  return true;
}

export async function openSearchPath(path) {
  if (typeof path !== 'string' || !path.startsWith('/') || path.startsWith('//')) return;
  if (nativeInvoke) {
    try {
      await nativeInvoke('open_site_path', { path });
      return;
    } catch (error) {
      console.error('Could not open the website path.', error);
    }
  }
  window.open(`${WEBSITE_ORIGIN}${path}`, '_blank', 'noopener');
}

async function addSearchResultToMap(record, feedback) {
  const show = (text) => {
    if (feedback) feedback.textContent = text;
  };
  show('LOCATING VERIFIED MAP PINS...');
  const outcome = mapController
    ? await mapController.addQuery({ title: record.title, sourcePath: record.path ?? '', source: 'Search' })
    : { ok: false, reason: 'MAP SERVICE OFFLINE' };
  show(
    outcome.ok ? `${outcome.count} VERIFIED ${outcome.count === 1 ? 'LOCATION' : 'LOCATIONS'} ADDED` : outcome.reason,
  );
}

function addSearchResultToTargets(record, feedback) {
  const show = (text) => {
    if (feedback) feedback.textContent = text;
  };
  if (!activeProfileId) return show('ADD A CHARACTER FROM THE DASHBOARD FIRST');
  const id = record.id === undefined || record.id === null ? '' : String(record.id);
  const templateId = `search:${record.kind ?? ''}:${id}`.slice(0, 40);
  const route = record.mapPath || record.path || '';
  // Records without an id share one template id, so they are told apart by their route.
  if (targets.some((target) => target?.templateId === templateId && (id !== '' || target.route === route))) {
    return show('ALREADY IN TARGETS');
  }
  const target = makeSearchTarget({
    name: record.title,
    category: SEARCH_TARGET_CATEGORIES[record.kind] ?? 'custom',
    templateId,
    notes: record.subtitle,
    route,
    total: 1,
    current: 0,
    sourceName: 'Norvessa',
  });
  if (!target) return show('COULD NOT ADD TARGET');
  targets.push(target);
  if (!commit(renderTargets)) return undefined;
  return show('ADDED TO TARGETS');
}

function handleSearchListClick(event) {
  const action = event.target.closest('[data-search-action]');
  if (action && selectedSearchResult) {
    const feedback = action.closest('.quick-search-expanded')?.querySelector('.search-action-feedback');
    const record = selectedSearchResult;
    if (action.dataset.searchAction === 'open') void openSearchPath(record.path);
    else if (action.dataset.searchAction === 'map') void addSearchResultToMap(record, feedback);
    else if (action.dataset.searchAction === 'target') addSearchResultToTargets(record, feedback);
    return;
  }
  const remove = event.target.closest('[data-search-remove]');
  if (remove) {
    const record = searchState.shownSearchRecords[Number(remove.dataset.searchRemove)];
    if (!record) return;
    searchFavorites = searchFavorites.filter((favorite) => favorite.path !== record.path);
    if (record.image) releaseSearchImage(record.image);
    offlineCache.removePrefix('search:');
    if (isOpenSearchRecord(record)) selectedSearchResult = null;
    commit(redrawSearchList);
    return;
  }
  const row = event.target.closest('[data-search-result]');
  if (!row) return;
  const record = searchState.shownSearchRecords[Number(row.dataset.searchResult)];
  if (!record) return;
  if (searchState.searchMode === 'results') rememberSearch(searchFieldText());
  renderSearchDetail(isOpenSearchRecord(record) ? null : record);
}

function handleSearchNoteInput(event) {
  if (!event.target.matches?.('[data-search-note]') || !selectedSearchResult) return;
  saveSearchNote(selectedSearchResult, event.target.value);
}

function handleSearchTyping() {
  stopSearchTimer();
  searchState.equipmentSearchRequest += 1;
  quickSearchClient.cancel();
  setSearchState('idle', 'SITE ENGINE');
  searchState.equipmentSearchTimer = setTimeout(() => {
    searchState.equipmentSearchTimer = null;
    void runQuickSearch(false);
  }, SEARCH_DEBOUNCE_MS);
}

function handleSearchSubmit(event) {
  event.preventDefault();
  stopSearchTimer();
  void runQuickSearch(true);
}

function handleSearchFocus() {
  if (renderConnectionState() === 'connected' || searchFieldText().trim().length < 2) return;
  stopSearchTimer();
  void runQuickSearch(false);
}

function handleBrowserOffline() {
  quickSearchClient.cancel();
  searchState.equipmentSearchRequest += 1;
  siteRequestState.failed = true;
  renderConnectionState();
  setSearchState('offline', 'SITE OFFLINE');
}

function handleBrowserOnline() {
  siteRequestState.failed = false;
  renderConnectionState();
  if (!isViewShown('search') || searchFieldText().trim().length < 2) return;
  stopSearchTimer();
  void runQuickSearch(false);
}

// + TARGET makes its target the way the Targets view does.
function makeSearchTarget(fields) {
  return makeTarget(fields, targets);
}

searchInput?.addEventListener('input', handleSearchTyping);
searchInput?.addEventListener('focus', handleSearchFocus);
$('equipment-search-form')?.addEventListener('submit', handleSearchSubmit);
searchList?.addEventListener('click', handleSearchListClick);
searchList?.addEventListener('input', handleSearchNoteInput);
window.addEventListener('offline', handleBrowserOffline);
window.addEventListener('online', handleBrowserOnline);

// ==== Route map =============================================================

export const mapController = createMapController({
  root: $('map-view'),
  onOpenPath: (path) => void openSearchPath(path),
  onChange: () => void publishBridgeState(),
  onSwitchView: () => switchToView('map'),
  acceptLocation: (location) => identityCompatible(location.entityRef) && identityCompatible(location.mapRef),
  cacheRead: (key) => offlineCache.get(key),
  cacheWrite: (key, value) => offlineCache.put(key, value),
  cacheRemovePrefix: (prefix) => offlineCache.removePrefix(prefix),
  getLinkOptions: () => createRouteLinkOptions(activeProfileId, tasks, targets),
  resolveLink: (link) => resolveRouteLink(link, profileTasks, profileTargets),
  origins: { development: LOCAL_DEVELOPMENT_ORIGIN, website: WEBSITE_ORIGIN },
  // The settings window only reads the map: the main window owns the key.
  readOnly: isSettingsWindow,
  isRestarting: restoreInProgress,
});

// ==== Simulators ============================================================
// Build simulators sent by the website, per character, newest first. normalizeSimulators
// runs while the stored state loads, above this section, so everything it reaches is a
// hoisted function: no module-level constants of this section are read at load.

function simulatorLimits() {
  return {
    perCharacter: 12,
    boardCells: 225,
    maxSelected: 9999,
    shareMax: 8192,
    simulatorsPathMax: 1000,
    grades: ['none', 'common', 'rare', 'legend', 'unique'],
  };
}

// "Text of" a member: missing, null, empty, zero or false take the default.
function simulatorText(value, fallback, limit, trim) {
  const text = value ? String(value) : fallback;
  return (trim ? text.trim() : text).slice(0, limit);
}

function isBoardShare(path) {
  return /^\/build-planner#share=[A-Za-z0-9_-]+$/.test(path) && path.length <= simulatorLimits().shareMax;
}

export function validSimulatorLocation(path, url) {
  const text = String(path ?? '');
  const pathOk =
    isBoardShare(text) || (text.startsWith('/simulators/') && text.length <= simulatorLimits().simulatorsPathMax);
  if (!pathOk) return false;
  let parsed;
  try {
    parsed = new URL(String(url ?? ''));
  } catch {
    return false;
  }
  const onWebsite = parsed.origin === WEBSITE_ORIGIN;
  const onLoopback =
    parsed.protocol === 'http:' && ['localhost', '127.0.0.1'].includes(parsed.hostname) && /^\d+$/.test(parsed.port);
  if (!onWebsite && !onLoopback) return false;
  return `${parsed.pathname}${parsed.search}${parsed.hash}` === text;
}

export function normalizeSimulatorPreviewNodes(value) {
  if (!Array.isArray(value)) return [];
  const { boardCells, grades } = simulatorLimits();
  const taken = new Set();
  const nodes = [];
  for (const node of value) {
    if (nodes.length >= boardCells) break;
    // null and "" read as 0, but a node without a cell is dropped.
    const cell = Math.floor(Number(node?.cell));
    if (!Number.isInteger(cell) || cell < 0 || cell >= boardCells || taken.has(cell)) continue;
    const grade = String(node?.grade ?? '').toLowerCase();
    if (!grades.includes(grade)) continue;
    taken.add(cell);
    nodes.push({ cell, grade, selected: Boolean(node.selected) });
  }
  return nodes;
}

function normalizeSimulator(value) {
  if (!isPlainObject(value)) return null;
  const id = simulatorText(value.id, '', 120, true);
  if (!id) return null;
  const url = simulatorText(value.url, '', 8300, true);
  const path = simulatorText(value.path, '', simulatorLimits().shareMax, true);
  if (!validSimulatorLocation(path, url)) return null;
  const selectedCount = Number(value.selectedCount);
  const updatedAt = Number(value.updatedAt);
  return {
    id,
    entityRef: normalizeEntityRef(value.entityRef, { kind: 'simulator', id, ...currentIdentity() }),
    type: simulatorText(value.type, 'simulator', 40, false),
    title: simulatorText(value.title, 'Simulator', 100, false),
    profileName: simulatorText(value.profileName, '', 50, true),
    classKey: simulatorText(value.classKey, '', 40, false),
    className: simulatorText(value.className, '', 50, false),
    boardId: simulatorText(value.boardId, '', 80, true),
    boardName: simulatorText(value.boardName, '', 50, true),
    url,
    path,
    stateLabel: simulatorText(value.stateLabel, 'Current tool', 80, true),
    selectedCount: Number.isNaN(selectedCount)
      ? 0
      : Math.min(Math.max(selectedCount, 0), simulatorLimits().maxSelected),
    previewNodes: normalizeSimulatorPreviewNodes(value.previewNodes),
    updatedAt: updatedAt ? updatedAt : Date.now(),
  };
}

export function normalizeSimulators(list) {
  if (!Array.isArray(list)) return [];
  const kept = [];
  for (const value of list) {
    const simulator = normalizeSimulator(value);
    if (simulator) kept.push(simulator);
    if (kept.length === simulatorLimits().perCharacter) break;
  }
  return kept;
}

// For website commands: the caller saves and redraws when this returns true.
export function upsertProfileSimulator(profileId, value) {
  if (!profiles.some((profile) => profile.id === profileId)) return false;
  if (!identityCompatible(value?.entityRef)) return false;
  const [simulator] = normalizeSimulators([value]);
  if (!simulator) return false;
  const old = Array.isArray(profileSimulators[profileId]) ? profileSimulators[profileId] : [];
  // A board sent without a board id replaces the class's earlier unnamed board.
  const replaced = (entry) =>
    entry.id === simulator.id ||
    (simulator.type === 'kelthar' &&
      entry.type === 'kelthar' &&
      entry.classKey === simulator.classKey &&
      entry.boardId === '');
  profileSimulators[profileId] = [simulator, ...old.filter((entry) => !replaced(entry))].slice(
    0,
    simulatorLimits().perCharacter,
  );
  return true;
}

export function deleteProfileSimulator(profileId, simulatorId) {
  const list = profileSimulators[profileId];
  if (!Array.isArray(list)) return false;
  const kept = list.filter((entry) => entry.id !== simulatorId);
  if (kept.length === list.length) return false;
  profileSimulators[profileId] = kept;
  return true;
}

function activeSimulators() {
  const list = activeProfileId ? profileSimulators[activeProfileId] : null;
  return Array.isArray(list) ? list : [];
}

export function simulatorPreview(simulator) {
  const nodes = simulator.previewNodes ?? [];
  if (!nodes.length) {
    const code = String(simulator.type || 'SIM')
      .slice(0, 3)
      .toUpperCase();
    return `<span class="simulator-card__icon">${escapeHtml(code)}</span>`;
  }
  const dots = nodes
    .map((node) => {
      const left = 8 + (node.cell % 15) * 5.6;
      const top = 8 + Math.floor(node.cell / 15) * 5.6;
      const classes = `grade-${escapeHtml(node.grade)}${node.selected ? ' is-selected' : ''}`;
      return `<i class="${classes}" style="left:${left}%;top:${top}%"></i>`;
    })
    .join('');
  return `<span class="simulator-card__preview" aria-hidden="true">${dots}</span>`;
}

function simulatorCard(simulator, profile) {
  const name = simulator.boardName || simulator.title;
  const owner = simulator.profileName || profile?.name || 'Character';
  const className = simulator.className || simulator.classKey || 'Unassigned';
  const heading = simulator.boardName ? `${simulator.boardName} Board` : simulator.title;
  const selected = Number(simulator.selectedCount);
  const meta =
    simulator.type === 'kelthar'
      ? `${Number.isNaN(selected) ? 0 : selected} selected nodes / Kelthar`
      : `${simulator.stateLabel || 'Current tool'} / ${identityLabel(simulator.entityRef)}`;
  const id = escapeHtml(simulator.id);
  return `<article class="simulator-card">
    ${simulatorPreview(simulator)}
    <div class="simulator-card__text">
      <small>${escapeHtml(owner)} / ${escapeHtml(className)}</small>
      <strong>${escapeHtml(heading)}</strong>
      <span class="simulator-card__meta">${escapeHtml(meta)}</span>
    </div>
    <button class="simulator-card__open" type="button" title="Open simulator preview" aria-label="Open ${escapeHtml(name)}" data-simulator-action="open" data-simulator-id="${id}">↗</button>
    <button class="simulator-card__delete" type="button" title="Remove simulator" aria-label="Remove ${escapeHtml(name)}" data-simulator-action="delete" data-simulator-id="${id}">×</button>
  </article>`;
}

function renderSimulators() {
  const list = activeSimulators();
  const profile = activeProfile();
  $('simulator-count').textContent = `${list.length} ACTIVE`;
  $('simulator-empty').hidden = list.length > 0;
  $('simulator-list').innerHTML = list.map((simulator) => simulatorCard(simulator, profile)).join('');
}

export async function openSimulator(simulator) {
  if (!simulator) return;
  if (!nativeInvoke) {
    window.open(simulator.url, '_blank', 'noopener');
    return;
  }
  // The host accepts these names absent but refuses them empty; the viewer has defaults.
  const record = { ...simulator };
  for (const key of ['profileName', 'boardId', 'boardName']) if (record[key] === '') delete record[key];
  const profile = activeProfile();
  const title = [
    simulator.boardName || simulator.title,
    simulator.className || profile?.className || 'Kelthar',
    profile?.name || 'Hollet',
  ].join(' · ');
  try {
    await nativeInvoke('open_simulator_window', { simulator: record, title });
  } catch (error) {
    showFriendlyError(error, 'simulator');
    console.error('Could not open the simulator window.', error);
  }
}

function handleSimulatorListClick(event) {
  const button = event.target.closest?.('[data-simulator-action]');
  if (!button || !activeProfileId) return;
  const simulator = activeSimulators().find((entry) => entry.id === button.dataset.simulatorId);
  if (!simulator) return;
  if (button.dataset.simulatorAction === 'open') {
    void openSimulator(simulator);
  } else if (button.dataset.simulatorAction === 'delete') {
    if (!deleteProfileSimulator(activeProfileId, simulator.id)) return;
    commit(renderSimulators);
  }
}

$('simulator-list').addEventListener('click', handleSimulatorListClick);

// ==== Website bridge (page side) ============================================
// Connection signals and the browser fallbacks; the native client lands here.

let lastBridgeInfo = normalizeBridgeInfo({ status: 'error' });
const siteRequestState = { pending: false, failed: false, lastSuccessAt: 0 };

const CONNECTION_LABELS = {
  connected: 'WIKI CONNECTED',
  idle: 'WIKI IDLE',
  disconnected: 'WIKI DISCONNECTED',
};

function renderConnectionState() {
  const now = Date.now();
  const state = siteConnectionState({
    bridge: lastBridgeInfo,
    request: siteRequestState,
    online: navigator.onLine,
    now,
  });
  const direct = siteRequestState.lastSuccessAt > 0 && now - siteRequestState.lastSuccessAt <= SITE_ACTIVITY_MS;
  const title =
    state === 'connected'
      ? direct
        ? 'Website search connected directly'
        : 'Website page connected'
      : state === 'idle'
        ? 'Website idle'
        : 'Website connection unavailable';
  const label = state === 'idle' && siteRequestState.pending ? 'WIKI CONNECTING' : CONNECTION_LABELS[state];
  for (const id of ['connection-signal', 'bridge-signal', 'search-service-status']) {
    const element = $(id);
    if (!element) continue;
    element.dataset.connection = state;
    element.title = title;
    element.setAttribute('aria-label', label);
  }
  const bridgeLabel = $('bridge-label');
  if (bridgeLabel) bridgeLabel.textContent = label;
  return state;
}

function applyBridgeInfo(info) {
  lastBridgeInfo = normalizeBridgeInfo(info);
  const state = renderConnectionState();
  if (!diagnosticsPanel.hidden) renderDiagnostics();
  return state;
}

async function refreshWebsiteConnection() {
  if (!nativeInvoke) {
    applyBridgeInfo({ status: 'error' });
    return;
  }
  try {
    applyBridgeInfo(await nativeInvoke('bridge_info'));
  } catch {
    applyBridgeInfo({ status: 'error' });
  }
}

// While the stored state failed to load or a restore waits for its reload, the page leaves
// the website's commands queued and publishes nothing: the next healthy start takes them.
function bridgeClientIdle() {
  return isSettingsWindow || !nativeInvoke || Boolean(startupStateError) || restoreInProgress();
}

const PAIRING_CODE_PATTERN = /^\d{6}$/;
const BRIDGE_CLOCK_PUBLISH_INTERVAL_MS = 30_000;
const CONNECTION_REFRESH_DELAY_MS = 1_800;
const COPIED_LABEL_MS = 1_500;
let lastBridgePublishAt = 0;

function showPairingCode(token) {
  const code = typeof token === 'string' ? token : '------';
  $('pairing-code').textContent = code;
  $('startup-pairing-code').textContent = code;
}

async function initializeLocalBridge() {
  if (!nativeInvoke) {
    $('bridge-signal')?.classList.add('is-error');
    const label = $('bridge-label');
    if (label) label.textContent = 'DESKTOP APP REQUIRED';
    return;
  }
  try {
    const info = await nativeInvoke('bridge_info');
    showPairingCode(info?.token);
    applyBridgeInfo(info);
    await publishBridgeState();
  } catch (error) {
    applyBridgeInfo({ status: 'error' });
    showFriendlyError(error, 'bridge');
    console.error('Could not initialize the local hollet bridge.', error);
  }
}

async function repairPairing() {
  if (!nativeInvoke) {
    applyBridgeInfo({ status: 'error' });
    showFriendlyError('desktop app unavailable', 'bridge');
    return;
  }
  const button = $('repair-pairing');
  button.disabled = true;
  try {
    const info = await nativeInvoke('bridge_repair');
    showPairingCode(info?.token);
    applyBridgeInfo(info);
    $('bridge-label').textContent = 'NEW PAIRING CODE READY';
  } catch (error) {
    applyBridgeInfo({ status: 'error' });
    showFriendlyError(error, 'bridge');
    console.error('Could not create a new pairing code.', error);
  } finally {
    button.disabled = false;
  }
}

async function copyPairingCode() {
  const code = $('pairing-code').textContent;
  if (!PAIRING_CODE_PATTERN.test(code)) return;
  try {
    await navigator.clipboard.writeText(code);
  } catch (error) {
    $('bridge-label').textContent = `PAIR CODE ${code}`;
    showFriendlyError(error, 'clipboard');
    return;
  }
  $('bridge-label').textContent = 'PAIRING CODE COPIED';
  $('startup-copy-code').textContent = 'COPIED';
  setTimeout(() => {
    $('startup-copy-code').textContent = 'COPY CODE';
    void refreshWebsiteConnection();
  }, COPIED_LABEL_MS);
}

function bridgeSnapshot() {
  storeWorkingLists();
  return {
    ready: true,
    identity: currentIdentity(),
    profiles,
    activeProfileId,
    profileTasks,
    profileTargets,
    profileSimulators,
    profileInventory,
    searchFavorites,
    serverSettings,
    map: mapController ? mapController.snapshot() : { routes: [], activeRouteId: '', activeLocationId: '' },
    window: { side: shell.dataset.side, pinned: pinToggle.classList.contains('is-active') },
    clock: {
      dailyResetSeconds: secondsToReset('daily'),
      weeklyResetSeconds: secondsToReset('weekly'),
      syncState: clockSyncState,
    },
    updatedAt: Date.now(),
  };
}

const publishBridgeState = createCoalescedAsyncRunner(async () => {
  if (bridgeClientIdle()) return;
  lastBridgePublishAt = Date.now();
  try {
    await nativeInvoke('bridge_set_snapshot', { snapshot: bridgeSnapshot() });
  } catch (error) {
    console.warn('Could not publish the Hollet state.', error);
  }
});

// Called by the reset clock's one-second tick.
function republishOnClockTick() {
  if (Date.now() - lastBridgePublishAt >= BRIDGE_CLOCK_PUBLISH_INTERVAL_MS) void publishBridgeState();
}

const applyBridgeCommand = createBridgeCommandApplier({
  profiles: () => profiles,
  activeProfileId: () => activeProfileId,
  profileTasks: () => profileTasks,
  profileTargets: () => profileTargets,
  mapController: () => mapController,
  addSearchFavorite,
  createProfile,
  removeProfile,
  switchProfile,
  normalizeLevel,
  upsertTarget,
  patchTarget,
  upsertMissionTask,
  patchMissionTask,
  upsertProfileSimulator,
  deleteProfileSimulator,
  removeTarget,
  dropPendingTargetUpdates(profileId) {
    pendingTargetUpdates = pendingTargetUpdates.filter((update) => update?.profileId !== profileId);
  },
  collapseTarget(profileId) {
    if (profileId === activeProfileId) expandedTargetId = '';
  },
  removeInventoryForTarget(profileId, targetId) {
    if (Array.isArray(profileInventory[profileId])) {
      profileInventory[profileId] = removeInventoryForTarget(profileInventory[profileId], targetId);
    }
  },
  clearOfflineCache: () => offlineCache.clear(),
});

// A message whose result is already recorded (applied earlier, saved or not, and not yet
// acknowledged) is answered with that result and never applied again. The record is made in
// the same turn as the effect, so any save from then on carries both.
async function applyDrainedMessage(message) {
  const messageId = bridgeMessageId(message);
  const known = messageId ? commandLedger.resultFor(messageId) : undefined;
  if (known) return { result: known, applied: false };
  const outcome = await applyBridgeMessage(message, { applyBridgeCommand, mapController: () => mapController });
  if (outcome.result) commandLedger.record(outcome.result);
  return outcome;
}

// Saves when any applied result is not saved yet (this drain's, or an earlier drain's whose
// save was refused) and redraws after applied commands. A refused save is thrown after the
// redraw, so the drain acknowledges nothing.
function saveAfterBridgeCommands(anyApplied) {
  if (anyApplied) {
    tasks = activeProfileId ? (profileTasks[activeProfileId] ??= []) : [];
    targets = activeProfileId ? (profileTargets[activeProfileId] ??= []) : [];
  }
  let refused = null;
  if (commandLedger.hasUnsaved()) {
    try {
      saveState();
      commandLedger.markSaved();
    } catch (error) {
      refused = error;
    }
  }
  if (anyApplied) renderAll();
  if (refused) throw refused;
}

let settleDrainTimer = 0;

// Drains again once the next saved result has settled, so its acknowledgement does not wait
// for the next event or the periodic drain.
function drainWhenSettled() {
  clearTimeout(settleDrainTimer);
  const wait = commandLedger.nextSettleIn();
  if (wait !== null) settleDrainTimer = setTimeout(() => void drainBridgeCommands(), Math.ceil(wait) + 5);
}

const drainBridgeCommands = createCoalescedAsyncRunner(async () => {
  if (bridgeClientIdle()) return;
  try {
    const messages = await nativeInvoke('bridge_drain_commands');
    if (!Array.isArray(messages)) return;
    commandLedger.retain(messages.map(bridgeMessageId));
    if (messages.length === 0) return;
    const results = [];
    let anyApplied = false;
    for (const message of messages) {
      const { result, applied } = await applyDrainedMessage(message);
      if (result) results.push(result);
      anyApplied ||= applied;
    }
    saveAfterBridgeCommands(anyApplied);
    if (restoreInProgress()) return;
    drainWhenSettled();
    const ready = commandLedger.ready(results);
    if (ready.length === 0) return;
    await nativeInvoke('bridge_ack_commands', { results: ready });
    commandLedger.acknowledged(ready);
    $('bridge-label').textContent = ready.every((result) => result.applied)
      ? 'WIKI SYNC APPLIED'
      : 'WIKI SYNC NEEDS REVIEW';
    setTimeout(() => void refreshWebsiteConnection(), CONNECTION_REFRESH_DELAY_MS);
  } catch (error) {
    console.error('Could not read or acknowledge local bridge commands.', error);
  }
});

// ==== HUD window behaviour ==================================================

const PIN_TITLE_ON = 'Keep hollet above other windows';
const PIN_TITLE_OFF = 'Allow normal window stacking';
const RESIZE_SETTLE_MS = 160;
let resizeSettledTimer = 0;

async function setPinned(pinned) {
  if (nativeInvoke) await nativeInvoke('set_window_lock', { enabled: pinned });
  else if (nativeWindow) await nativeWindow.setAlwaysOnTop(pinned);
  pinToggle.classList.toggle('is-active', pinned);
  pinToggle.title = pinned ? PIN_TITLE_ON : PIN_TITLE_OFF;
  commit(noRedraw);
}

function toggleSide() {
  shell.dataset.side = shell.dataset.side === 'left' ? 'right' : 'left';
  commit(noRedraw);
}

// Drops costly effects while the HUD is resized, until 160 ms after the last step.
function markWindowResizeActive() {
  if (isSettingsWindow) return;
  document.body.classList.add('is-window-resizing');
  clearTimeout(resizeSettledTimer);
  resizeSettledTimer = setTimeout(() => {
    resizeSettledTimer = 0;
    document.body.classList.remove('is-window-resizing');
  }, RESIZE_SETTLE_MS);
}

async function handleResizeHandlePress(event) {
  const direction = event.currentTarget.dataset.resizeDirection;
  if (isSettingsWindow || event.button !== 0 || !direction) return;
  if (typeof nativeWindow?.startResizeDragging !== 'function') return;
  event.preventDefault();
  event.stopPropagation();
  markWindowResizeActive();
  try {
    await nativeWindow.startResizeDragging(direction);
  } catch (error) {
    clearTimeout(resizeSettledTimer);
    document.body.classList.remove('is-window-resizing');
    console.error('Could not resize the hollet window.', error);
  }
}

// A primary press outside any button moves the window; a failed start stays in the console.
function dragWindowFrom(event) {
  if (event.button !== 0 || event.target.closest('button') || !nativeWindow) return;
  void nativeWindow.startDragging();
}

// Page start, in this order: handles, resize events, header drags, side, outline,
// keyboard hand-off, stored pinning, then the two switches.
function startWindowBehaviour() {
  for (const handle of document.querySelectorAll('[data-resize-direction]')) {
    handle.addEventListener('mousedown', (event) => void handleResizeHandlePress(event));
  }
  if (!isSettingsWindow && typeof nativeWindow?.onResized === 'function') {
    Promise.resolve()
      .then(() => nativeWindow.onResized(markWindowResizeActive))
      .catch((error) => console.warn('Could not follow window resizing.', error));
  }
  document.querySelector('.hud-header').addEventListener('pointerdown', dragWindowFrom);
  document.querySelector('#settings-dialog > header').addEventListener('pointerdown', (event) => {
    if (isSettingsWindow) dragWindowFrom(event);
  });
  shell.dataset.side = savedState.side === 'left' ? 'left' : 'right';
  if (!isSettingsWindow && nativeInvoke) attachHudShape(shell, nativeInvoke);
  attachWindowInteraction({
    document,
    requestFocus: nativeInvoke ? () => nativeInvoke('request_keyboard_focus') : null,
  });
  if (!isSettingsWindow) {
    setPinned(savedState.pinned !== false).catch((error) => console.warn('Could not apply pinning.', error));
  }
  pinToggle.addEventListener('click', () => {
    setPinned(!pinToggle.classList.contains('is-active')).catch((error) =>
      console.warn('Could not change pinning.', error),
    );
  });
  dockToggle.addEventListener('click', toggleSide);
}

// ==== Native shell: close button and tray setting ===========================

// Whether a tray host shows the icon, as the host last said; closing only hides to a shown icon.
let trayIconShown = true;

function updateCloseAction() {
  closeAppButton.title =
    serverSettings.keepInTray !== false && trayIconShown ? 'Hide Tavrin to system tray' : 'Close Tavrin completely';
}

async function followTrayIcon() {
  try {
    await runtime?.event?.listen?.('tray-icon-shown', ({ payload }) => {
      trayIconShown = payload?.shown !== false;
      updateCloseAction();
    });
  } catch (error) {
    console.warn('Could not follow the tray icon.', error);
  }
}

async function closeHollet() {
  // Closing after a refused save would lose the player's latest changes.
  if (!commit(noRedraw)) return;
  if (nativeInvoke) {
    await nativeInvoke('close_hollet');
  } else if (nativeWindow && serverSettings.keepInTray !== false) {
    await nativeWindow.hide();
  } else {
    window.close();
  }
}

async function initializeTraySetting() {
  const enabled = serverSettings.keepInTray !== false;
  trayToggle.checked = enabled;
  updateCloseAction();
  if (!nativeInvoke) {
    trayToggle.disabled = true;
    return;
  }
  await followTrayIcon(); // the host answers the call below with the icon's state
  try {
    await nativeInvoke('set_tray_enabled', { enabled });
    trayToggle.disabled = false;
  } catch (error) {
    // The host still has its icon and flag from start-up: both on. Nothing is saved.
    trayToggle.checked = true;
    trayToggle.disabled = false;
    serverSettings.keepInTray = true;
    updateCloseAction();
    showFriendlyError(error, 'tray');
  }
}

async function changeTraySetting() {
  const requested = trayToggle.checked;
  if (!nativeInvoke) return;
  trayToggle.disabled = true;
  try {
    const reply = await nativeInvoke('set_tray_enabled', { enabled: requested });
    serverSettings.keepInTray = Boolean(reply);
    trayToggle.checked = serverSettings.keepInTray;
    commit(updateCloseAction);
  } catch (error) {
    serverSettings.keepInTray = !requested;
    trayToggle.checked = !requested;
    updateCloseAction();
    showFriendlyError(error, 'tray');
  } finally {
    trayToggle.disabled = false;
  }
}

trayToggle.addEventListener('change', () => void changeTraySetting());

// ==== Reset clock, reminders and settings ===================================
// The game clock (offset to the official server clock), the server strip's countdowns,
// reset reminders, start at login and the settings dialog's form. Both windows tick and
// sync; only the main window publishes, reminds and takes over the settings window's saves.

const CLOCK_SYNC_INTERVAL_MS = 15 * 60 * 1000;
const RESET_CLOCK_INTERVAL_MS = 1_000;
const RESET_CHECK_INTERVAL_MS = 30_000;
const RESET_REMINDER_LEAD_MINUTES = 15;
const MAX_IN_APP_REMINDERS = 2;

let clockOffsetMs = 0;
let clockSyncState = 'pending';
let clockLastCheckedAt = 0;
let resetNotificationStatus = { mode: 'in-app', reason: '' };

const resetNotificationsToggle = $('reset-notifications-toggle');
const reminderTransport = createReminderTransport(nativeInvoke, showInAppResetReminder);

const CLOCK_BADGES = {
  pending: 'SYNCING',
  custom: 'CUSTOM CLOCK',
  offline: 'DEVICE CLOCK',
  official: 'OFFICIAL CLOCK',
};

function setClockState(state, offsetMs = 0) {
  clockSyncState = state;
  clockOffsetMs = offsetMs;
  const badge = $('clock-sync-status');
  badge.textContent = CLOCK_BADGES[state];
  badge.classList.toggle('is-offline', state === 'offline');
}

function activeSchedule() {
  const preset = SERVER_PRESETS[serverSettings.preset];
  return preset?.automatic ? preset : serverSettings;
}

function gameNowMs() {
  return Date.now() + clockOffsetMs;
}

function nextReset(kind, nowMs = gameNowMs()) {
  return nextResetAt(activeSchedule(), kind, nowMs);
}

function resetSeconds(kind) {
  const nowMs = gameNowMs();
  return secondsUntil(nextReset(kind, nowMs), nowMs);
}

// The web view takes the language from the system locale, and some locales (C.UTF-8)
// give a tag that Intl refuses with a RangeError; formatting then falls back to English.
function playerLanguage() {
  try {
    return Intl.getCanonicalLocales(navigator.language || 'en')[0] ?? 'en';
  } catch {
    return 'en';
  }
}

function dateFormat(options) {
  return new Intl.DateTimeFormat(playerLanguage(), options);
}

function weekdayName(day) {
  const date = new Date(Date.UTC(2024, 0, 7 + Number(day)));
  return dateFormat({ weekday: 'long', timeZone: 'UTC' }).format(date);
}

function populateWeekdays() {
  const select = $('weekly-reset-day');
  select.replaceChildren(...Array.from({ length: 7 }, (_, day) => new Option(weekdayName(day), String(day))));
}

function formatResetDate(date) {
  if (date === null || date === undefined) return 'Not configured';
  const options = { weekday: 'short', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' };
  if (serverSettings.timeMode === 'server') {
    try {
      return dateFormat({ ...options, timeZone: serverSettings.timezone }).format(new Date(date));
    } catch {
      return 'Not configured';
    }
  }
  return dateFormat(options).format(new Date(date));
}

function updateResetPreview() {
  $('next-reset-local').textContent = formatResetDate(nextReset('daily'));
  $('time-mode').textContent = serverSettings.timeMode === 'local' ? 'YOUR TIME' : 'SERVER TIME';
}

function updateResetClock() {
  $('server-name').textContent = serverSettings.name;
  $('daily-reset-countdown').textContent = formatCountdown(resetSeconds('daily'), false);
  $('weekly-reset-countdown').textContent = formatCountdown(resetSeconds('weekly'), true);
  updateResetPreview();
  if (!isSettingsWindow) republishOnClockTick();
  if (new Date().getSeconds() === 0 && !nowState.transitionLocked) {
    renderActive();
    renderDeck();
  }
}

function switchTimeMode() {
  serverSettings = { ...serverSettings, timeMode: serverSettings.timeMode === 'local' ? 'server' : 'local' };
  commit(updateResetClock);
}

async function syncOfficialClock() {
  const preset = SERVER_PRESETS[serverSettings.preset];
  clockLastCheckedAt = Date.now();
  if (!preset?.automatic) {
    setClockState('custom');
    return;
  }
  setClockState('pending');
  if (!nativeInvoke) {
    setClockState('offline');
    return;
  }
  try {
    const sample = await nativeInvoke('sync_game_clock', { service: serverSettings.preset });
    setClockState('official', Number(sample.serverEpochMs) - Number(sample.receivedEpochMs));
  } catch (error) {
    console.warn('Official Velmora clock sync is unavailable; using the device clock.', error);
    setClockState('offline');
  }
  updateResetClock();
  if (!diagnosticsPanel.hidden) renderDiagnostics();
}

// -- Reset reminders --

function incompleteResetTasks() {
  const counts = { daily: 0, weekly: 0 };
  for (const list of Object.values(profileTasks)) {
    for (const task of Array.isArray(list) ? list : []) {
      if ((task?.reset === 'daily' || task?.reset === 'weekly') && Number(task.current) < Number(task.total)) {
        counts[task.reset] += 1;
      }
    }
  }
  return counts;
}

const checkResetNotifications = createCoalescedAsyncRunner(async () => {
  if (isSettingsWindow || serverSettings.resetNotifications !== true) return;
  if (activeProfileId) profileTasks[activeProfileId] = tasks;
  const result = await deliverResetReminders(
    {
      settings: { enabled: true, leadMinutes: RESET_REMINDER_LEAD_MINUTES, sentKeys: preferences.resetReminderKeys },
      permission: 'granted',
      seconds: { daily: resetSeconds('daily'), weekly: resetSeconds('weekly') },
      resetAt: { daily: nextReset('daily'), weekly: nextReset('weekly') },
      incomplete: incompleteResetTasks(),
      serverName: serverSettings.name,
    },
    (reminder) => reminderTransport.deliver(reminder),
  );
  if (result.delivered > 0) {
    preferences = { ...preferences, resetReminderKeys: result.sentKeys };
    commit(noRedraw);
  }
  for (const failure of result.failures) console.warn('Could not display reset reminder.', failure);
});

function showInAppResetReminder(reminder) {
  const list = $('reset-reminder-list');
  let entry = [...list.children].find((child) => child.dataset.key === reminder.key);
  if (!entry) {
    entry = document.createElement('article');
    entry.dataset.key = reminder.key;
    list.append(entry);
  }
  const title = document.createElement('strong');
  title.textContent = reminder.title;
  const body = document.createElement('p');
  body.textContent = reminder.body;
  entry.replaceChildren(title, body);
  while (list.children.length > MAX_IN_APP_REMINDERS) list.firstElementChild.remove();
  $('reset-reminder-alert').hidden = false;
}

function dismissResetReminder() {
  $('reset-reminder-alert').hidden = true;
  $('reset-reminder-list').replaceChildren();
}

function updateResetNotificationStatus() {
  const line = $('reset-notifications-status');
  let text;
  if (serverSettings.resetNotifications !== true) text = 'RESET REMINDERS OFF';
  else if (resetNotificationStatus.mode === 'system') text = 'REMINDERS ON - DESKTOP NOTIFICATIONS';
  else if (resetNotificationStatus.reason === 'blocked') text = 'DESKTOP NOTIFICATIONS BLOCKED - IN-APP REMINDERS ON';
  else text = 'REMINDERS ON - IN-APP ALERTS';
  line.textContent = text;
  line.className = 'settings-status';
  if (serverSettings.resetNotifications !== true) dismissResetReminder();
}

async function refreshResetNotificationStatus() {
  try {
    resetNotificationStatus = await reminderTransport.status();
  } catch {
    resetNotificationStatus = { mode: 'in-app', reason: 'unavailable' };
  }
  updateResetNotificationStatus();
}

async function changeResetNotifications() {
  const requested = resetNotificationsToggle.checked;
  resetNotificationsToggle.disabled = true;
  if (requested) await refreshResetNotificationStatus();
  serverSettings = { ...serverSettings, resetNotifications: requested };
  try {
    saveState();
    resetNotificationsToggle.checked = requested;
    updateResetNotificationStatus();
    if (requested) void checkResetNotifications();
  } catch (error) {
    serverSettings = { ...serverSettings, resetNotifications: !requested };
    resetNotificationsToggle.checked = !requested;
    const line = $('reset-notifications-status');
    line.textContent = 'COULD NOT SAVE REMINDERS. TRY AGAIN.';
    line.className = 'settings-status is-error';
    console.warn('Could not save reset reminder preference.', error);
  }
  resetNotificationsToggle.disabled = false;
}

// -- Start at login --

function setStartupStatus(message, type) {
  startupStatus.textContent = message;
  startupStatus.className = type ? `startup-status is-${type}` : 'startup-status';
}

function showStartupStatus(status) {
  startupToggle.checked = status?.enabled === true;
  startupToggle.disabled = status?.locked === true;
  if (status?.locked === true) setStartupStatus('CONTROLLED BY THE SYSTEM');
  else if (status?.enabled === true) setStartupStatus('STARTUP ENABLED', 'success');
  else setStartupStatus('STARTUP DISABLED');
}

function showStartupFailure(error, checked) {
  startupToggle.checked = checked;
  startupToggle.disabled = false;
  showFriendlyError(error, 'startup');
  setStartupStatus(friendlyError(error, 'startup').title.toUpperCase(), 'error');
}

async function loadStartupSetting() {
  if (!nativeInvoke) {
    startupToggle.checked = false;
    startupToggle.disabled = true;
    setStartupStatus('AVAILABLE IN THE DESKTOP APP');
    return;
  }
  startupToggle.disabled = true;
  setStartupStatus('CHECKING STARTUP SETTING');
  try {
    showStartupStatus(await nativeInvoke('startup_status'));
  } catch (error) {
    showStartupFailure(error, false);
  }
}

async function changeStartupSetting() {
  if (!nativeInvoke) return;
  const requested = startupToggle.checked;
  startupToggle.disabled = true;
  setStartupStatus('UPDATING STARTUP SETTING');
  try {
    showStartupStatus(await nativeInvoke('set_startup_enabled', { enabled: requested }));
  } catch (error) {
    showStartupFailure(error, !requested);
  }
}

// -- The settings dialog --

function scheduleLine(preset) {
  return `Daily ${preset.dailyTime} · ${weekdayName(preset.weeklyDay)} ${preset.weeklyTime}`;
}

function updateScheduleMode() {
  const preset = SERVER_PRESETS[$('server-preset').value] ?? SERVER_PRESETS.custom;
  $('official-schedule').hidden = !preset.automatic;
  $('custom-schedule').hidden = preset.automatic;
  $('global-schedule-note').hidden = $('server-preset').value !== 'global';
  if (preset.automatic) $('official-schedule-value').textContent = scheduleLine(preset);
}

function loadServerForm() {
  $('server-preset').value = serverSettings.preset;
  const zone = $('server-timezone');
  zone.value = serverSettings.timezone;
  if (zone.selectedIndex < 0) zone.value = 'UTC';
  $('daily-reset-time').value = serverSettings.dailyTime ?? '';
  $('weekly-reset-time').value = serverSettings.weeklyTime ?? '';
  $('weekly-reset-day').value = String(serverSettings.weeklyDay);
  trayToggle.checked = serverSettings.keepInTray !== false;
  resetNotificationsToggle.checked = serverSettings.resetNotifications === true;
  updateScheduleMode();
  updateResetPreview();
  updateResetNotificationStatus();
}

function changeServerPreset() {
  const key = $('server-preset').value;
  const preset = SERVER_PRESETS[key];
  if (!Object.hasOwn(SERVER_PRESETS, key)) return;
  $('server-timezone').value = preset.timezone;
  if (key === 'global') {
    $('daily-reset-time').value = '';
    $('weekly-reset-time').value = '';
  } else if (preset.automatic) {
    $('daily-reset-time').value = preset.dailyTime;
    $('weekly-reset-time').value = preset.weeklyTime;
    $('weekly-reset-day').value = String(preset.weeklyDay);
  }
  updateScheduleMode();
}

function formServerSettings() {
  const key = $('server-preset').value;
  const preset = SERVER_PRESETS[key] ?? SERVER_PRESETS.custom;
  const schedule = preset.automatic
    ? {
        timezone: preset.timezone,
        dailyTime: preset.dailyTime,
        weeklyDay: preset.weeklyDay,
        weeklyTime: preset.weeklyTime,
      }
    : {
        timezone: $('server-timezone').value || preset.timezone,
        dailyTime: $('daily-reset-time').value,
        weeklyDay: Number($('weekly-reset-day').value),
        weeklyTime: $('weekly-reset-time').value,
      };
  return { ...serverSettings, preset: key, name: preset.name, ...schedule };
}

// A refused save keeps the dialog open with the error shown, and the old settings.
async function applySettings() {
  const previous = serverSettings;
  serverSettings = formServerSettings();
  // The redraw waits for the clock sync below, which needs the new settings saved first.
  if (!commit(noRedraw)) {
    serverSettings = previous;
    return;
  }
  await syncOfficialClock();
  updateResetClock();
  renderAll();
  closeSettings();
}

function openSettings() {
  closeProfileMenu();
  diagnosticsPanel.hidden = true;
  loadServerForm();
  void loadStartupSetting();
  void refreshResetNotificationStatus();
  settingsDialog.hidden = false;
  settingsToggle.setAttribute('aria-expanded', 'true');
  settingsToggle.classList.add('is-active');
}

function closeSettings() {
  if (isSettingsWindow && nativeInvoke) {
    nativeInvoke('hide_settings_window').catch((error) => {
      console.warn('Could not hide the settings window.', error);
      nativeWindow?.hide().catch((hideError) => console.warn(hideError));
    });
    return;
  }
  if (isSettingsWindow && nativeWindow) {
    nativeWindow.hide().catch((error) => console.warn(error));
    return;
  }
  settingsDialog.hidden = true;
  settingsToggle.setAttribute('aria-expanded', 'false');
  settingsToggle.classList.remove('is-active');
}

async function toggleSettings() {
  if (!isSettingsWindow && nativeInvoke) {
    try {
      await nativeInvoke('open_settings_window');
      return;
    } catch (error) {
      console.warn('Could not open the settings window.', error);
    }
  }
  if (settingsDialog.hidden) openSettings();
  else closeSettings();
}

function handleSettingsEscape(event) {
  if (event.key === 'Escape') closeSettings();
}

// ==== Backup export and import ======================================
const STATUS_CLEAR_MS = 5_000;
let dataToolsStatusTimer = null;

function showDataToolsStatus(message, type) {
  clearTimeout(dataToolsStatusTimer);
  const status = $('data-tools-status');
  status.textContent = message;
  status.className = 'data-tools-status';
  if (type === 'success') status.classList.add('is-success');
  if (type === 'error') status.classList.add('is-error');
  dataToolsStatusTimer = setTimeout(() => {
    status.textContent = '';
    status.className = 'data-tools-status';
  }, STATUS_CLEAR_MS);
}

function offerDownload(text, fileName) {
  const address = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = address;
  link.download = fileName;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(address), 1_000);
}

async function downloadBackup() {
  try {
    saveState();
    const backup = createBackup(window.localStorage, { appVersion: APP_VERSION });
    const text = backupFileText(backup);
    const fileName = backupFileName(backup);
    if (nativeInvoke) {
      await nativeInvoke('save_backup', { contents: text, suggestedName: fileName });
      showDataToolsStatus('BACKUP SAVED TO DOWNLOADS', 'success');
    } else {
      offerDownload(text, fileName);
      showDataToolsStatus('BACKUP EXPORTED', 'success');
    }
  } catch (error) {
    console.error('Could not export local data.', error);
    const notice = showFriendlyError(error, 'backup-export');
    showDataToolsStatus(notice.title.toUpperCase(), 'error');
  }
}

function backupDateText(exportedAt) {
  const moment = exportedAt ? new Date(exportedAt) : null;
  if (!moment || Number.isNaN(moment.getTime())) return 'unknown date';
  return moment.toLocaleString(playerLanguage());
}

async function importBackup(file) {
  const input = $('import-backup-file');
  try {
    const backup = parseBackup(await file.text());
    const question = `Import backup from ${backupDateText(backup.exportedAt)}? Current local data will be replaced.`;
    if (!window.confirm(question)) {
      showDataToolsStatus('IMPORT CANCELLED');
      return;
    }
    announceRestore();
    restoreBackup(window.localStorage, backup);
    restartAfterRestore();
  } catch (error) {
    console.error('Could not import local data.', error);
    const notice = showFriendlyError(error, 'backup-import');
    showDataToolsStatus(notice.title.toUpperCase(), 'error');
  } finally {
    input.value = '';
  }
}

function restartAfterRestore() {
  restartingAfterRestore = true;
  showDataToolsStatus('BACKUP RESTORED - RESTARTING', 'success');
  setTimeout(() => window.location.reload(), RESTART_DELAY_MS);
}

// The main window takes over the server settings the settings window saved.
function takeOverStoredSettings(event) {
  if (isSettingsWindow || event.key !== HUD_STORAGE_KEY || event.newValue === null) return;
  if (restoreInProgress()) return;
  try {
    const stored = JSON.parse(event.newValue);
    serverSettings = {
      ...DEFAULT_SERVER_SETTINGS,
      ...(isPlainObject(stored?.serverSettings) ? stored.serverSettings : {}),
    };
    loadServerForm();
    updateCloseAction();
    updateResetClock();
    renderAll();
    void refreshResetNotificationStatus();
    void checkResetNotifications();
    void syncOfficialClock();
  } catch (error) {
    console.warn('Could not apply settings from the settings window.', error);
  }
}

// ==== Listeners =============================================================

tabRail.addEventListener('click', handleTabClick);
tabRail.addEventListener('keydown', handleTabRailKeydown);

// One document key dispatcher; handlers run in this order.
const documentKeyHandlers = [handleProfileMenuEscape, handleSettingsEscape, handleTabShortcut, handleDiagnosticsEscape];
document.addEventListener('keydown', (event) => {
  for (const handler of documentKeyHandlers) handler(event);
});

$('close-app-notice').addEventListener('click', closeAppNotice);
$('export-backup').addEventListener('click', () => void downloadBackup());
$('import-backup').addEventListener('click', () => $('import-backup-file').click());
$('import-backup-file').addEventListener('change', (event) => {
  const [file] = event.target.files ?? [];
  if (file) void importBackup(file);
});
$('open-diagnostics').addEventListener('click', () => void openDiagnostics());
$('close-diagnostics').addEventListener('click', closeDiagnostics);
$('copy-diagnostics').addEventListener('click', () => void copyDiagnostics());
settingsToggle.addEventListener('click', () => void toggleSettings());
$('close-settings').addEventListener('click', closeSettings);
$('server-preset').addEventListener('change', changeServerPreset);
$('save-settings').addEventListener('click', () => {
  applySettings().catch((error) => console.warn('Could not apply settings.', error));
});
$('time-mode').addEventListener('click', switchTimeMode);
resetNotificationsToggle.addEventListener('change', () => void changeResetNotifications());
startupToggle.addEventListener('change', () => void changeStartupSetting());
$('dismiss-reset-reminder').addEventListener('click', dismissResetReminder);
window.addEventListener('storage', takeOverStoredSettings);
$('startup-dismiss').addEventListener('click', () => {
  $('startup-pairing').hidden = true;
});
$('repair-pairing').addEventListener('click', () => void repairPairing());
$('copy-pairing-code').addEventListener('click', () => void copyPairingCode());
$('startup-copy-code').addEventListener('click', () => void copyPairingCode());
$('startup-open-dashboard').addEventListener('click', () => void openDashboard());
closeAppButton.addEventListener('click', () => {
  closeHollet().catch((error) => console.warn('Could not close the Tavrin.', error));
});

startWindowBehaviour();

window.addEventListener('pagehide', () => {
  cancelQuickSearch();
  try {
    saveState();
  } catch (error) {
    console.error('Could not save local Tavrin data.', error);
  }
});
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'visible') return;
  updateResetClock();
  if (!isSettingsWindow) void refreshWebsiteConnection();
});

// ==== Start-up tail =========================================================

function whileVisible(task) {
  return () => {
    if (document.visibilityState === 'visible') task();
  };
}

renderConnectionState();
populateWeekdays();
switchToView('now');
loadServerForm();
void initializeTraySetting();
void loadStartupSetting();
updateResetClock();
setInterval(whileVisible(updateResetClock), RESET_CLOCK_INTERVAL_MS);
if (!isSettingsWindow) {
  void checkResetNotifications();
  setInterval(() => void checkResetNotifications(), RESET_CHECK_INTERVAL_MS);
}
void syncOfficialClock();
setInterval(() => void syncOfficialClock(), CLOCK_SYNC_INTERVAL_MS);
void loadMissionCatalog();
if (!isSettingsWindow) {
  void initializeLocalBridge();
  if (typeof runtime?.event?.listen === 'function') {
    Promise.resolve()
      .then(() => runtime.event.listen('bridge-command-ready', () => void drainBridgeCommands()))
      .catch((error) => console.warn('Could not subscribe to bridge commands.', error));
  }
  setInterval(() => void drainBridgeCommands(), 10_000);
  setInterval(
    whileVisible(() => void refreshWebsiteConnection()),
    10_000,
  );
}
renderAll();
// Marks the first full redraw, for tests of the real program that cannot see the page otherwise.
document.documentElement.dataset.firstRedraw = 'done';
// That redraw drew the Search view from no results: it starts with its saved records.
if (isSettingsWindow) {
  document.body.classList.add('settings-window');
  // The dialog's header moves the settings window.
  settingsDialog.querySelector(':scope > header').setAttribute('data-zorvel-drag-region', '');
  openSettings();
  if (nativeInvoke) nativeInvoke('settings_window_ready').catch(() => {});
}
if (startupStateError) showFriendlyError(startupStateError, 'state');
