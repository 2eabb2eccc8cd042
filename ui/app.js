// Entry module of the HUD page (main window, settings window, or a plain browser).
// It runs once, top to bottom: window role, stored state, element look-ups and
// listeners of every area, then a fixed start-up tail ending in one full redraw.
// Every change ends with one whole-state save followed by renderAll(); markup is
// built from template text through escapeHtml(), events are delegated through data
// attributes. Each area below keeps its code between its own banner comments.
import { createCoalescedAsyncRunner } from './bridge-runtime.js';
import { createDiagnostics, diagnosticsAddress, formatDiagnosticsReport } from './diagnostics.js';
import {
  formatIdentityLabel, identityContext, isIdentityCompatible, normalizeEntityRef, sourceKindForObjective,
} from './entity-schema.js';
import { friendlyError } from './friendly-errors.js';
import { attachHudShape } from './hud-shape.js';
import { createOfflineCache } from './offline-cache.js';
import {
  normalizeBridgeInfo, SITE_ACTIVITY_MS, siteConnectionState, WEBSITE_ORIGIN,
} from './site-connection.js';
import { HUD_STORAGE_KEY, STATE_SCHEMA_VERSION, loadAndMigrateHudState } from './state-migrations.js';
import {
  appendTaskHistory, buildMissionTask, cleanTaskId, copyTasksToProfile, filterTaskRecords,
  isPlainObject, isTaskComplete, normalCurrent, normalizeTaskHistory, normalizeTaskTemplates,
  normalTotal, OBJECTIVE_TYPES, present, progressPercent, pushTaskUndo, reorderTasksByIds,
  sortTasksForDeck, taskCounts, UNDO_LIMIT, urgencyClass, VALID_PRIORITIES, VALID_RESETS,
} from './task-workflows.js';
import { attachWindowInteraction } from './window-interaction.js';

// ==== Window role and runtime bindings ======================================

const APP_VERSION = '1.0.4';
const runtime = globalThis.__ZORVEL_RUNTIME__;
const nativeWindow = runtime?.window?.current?.() ?? undefined;
const nativeInvoke = typeof runtime?.invoke === 'function'
  ? (command, args = {}) => runtime.invoke(command, args)
  : undefined;
const currentWindowLabel = nativeWindow?.label;
const isSettingsWindow = currentWindowLabel === 'settings'
  || new URLSearchParams(window.location.search).has('settings');

const VIEW_NAMES = ['now', 'missions', 'targets', 'search', 'map', 'simulators'];
const TAB_NAVIGATION_KEYS = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End'];

// ==== Server settings defaults (reset clock and settings) ===================

const DEFAULT_SERVER_SETTINGS = Object.freeze({
  preset: 'global',
  name: 'Global',
  timezone: 'UTC',
  dailyTime: '',
  weeklyDay: 3,
  weeklyTime: '',
  automatic: false,
  timeMode: 'server',
  keepInTray: true,
  resetNotifications: false,
});

const SERVER_PRESETS = Object.freeze({
  global: DEFAULT_SERVER_SETTINGS,
  korea: Object.freeze({ name: 'Korea', timezone: 'Asia/Seoul', dailyTime: '05:00', weeklyDay: 3, weeklyTime: '05:00', automatic: true }),
  taiwan: Object.freeze({ name: 'Taiwan', timezone: 'Asia/Taipei', dailyTime: '05:00', weeklyDay: 3, weeklyTime: '05:00', automatic: true }),
  custom: Object.freeze({ name: 'Custom', timezone: 'UTC', dailyTime: '05:00', weeklyDay: 3, weeklyTime: '05:00', automatic: false }),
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
  persistedState = loadAndMigrateHudState(window.localStorage);
} catch (error) {
  startupStateError = error;
  console.error('Could not load local Tavrin data.', error);
  persistedState = { state: {}, found: false, migrated: false, sourceVersion: null };
}
const savedState = persistedState.state;
const stateFound = persistedState.found;
// Set by a successful backup restore: nothing is written until the page reloads.
let restartingAfterRestore = false;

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
let profiles = stateFound && Array.isArray(savedState.profiles)
  ? savedState.profiles.filter(isPlainObject).slice(0, MAX_PROFILES).map((profile) => ({
    ...profile,
    entityRef: normalizeEntityRef(profile.entityRef, {
      kind: 'character', id: profile.id, ...currentIdentity(),
    }),
    level: normalizeLevel(profile.level),
  }))
  : [];
let activeProfileId = profiles.some((profile) => profile.id === savedState.activeProfileId)
  ? savedState.activeProfileId
  : profiles[0]?.id ?? '';
let profileTasks = storedObject('profileTasks');
let profileTargets = storedObject('profileTargets');
let profileSimulators = storedObject('profileSimulators');
let profileInventory = storedObject('profileInventory');
let taskTemplates = normalizeTaskTemplates(savedState.taskTemplates);
let taskHistory = normalizeTaskHistory(savedState.taskHistory);
let taskUndoStack = storedList('taskUndoStack', UNDO_LIMIT);
let taskFilters = {
  profileId: activeProfileId, type: 'all', status: 'all', source: '',
  ...(isPlainObject(savedState.taskFilters) ? savedState.taskFilters : {}),
};
let preferences = {
  nextUpgradeSuggestions: false, resetReminderKeys: [],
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

// ==== Shell: escaping, views, full redraw, dashboard ========================

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>'"]/g, (character) => HTML_ESCAPES[character]);
}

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
  if (viewName === 'map') mapController?.render();
  if (viewName === 'search' && !searchFieldText().trim()) {
    renderSearchDetail(null);
    renderSearchResults([]);
  }
}

export function renderAll() {
  renderActive();
  renderDeck();
  renderMissionList();
  renderProfiles();
  renderTargets();
  renderSimulators();
  mapController?.refreshLinks();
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
  if (!event.altKey || !/^[1-6]$/.test(event.key)) return;
  const tab = tabs()[Number(event.key) - 1];
  if (!tab) return;
  event.preventDefault();
  switchToView(tab.dataset.view);
  tab.focus();
}

// ==== Saving ================================================================

function buildHudState() {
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
  };
}

// Throws when local storage refuses the write; callers that act for the player go
// through saveChange() so a refused write is never silent.
function saveState() {
  if (isSettingsWindow) {
    if (restartingAfterRestore) return;
    const stored = loadAndMigrateHudState(window.localStorage).state;
    const next = { ...stored, schemaVersion: STATE_SCHEMA_VERSION, identity: currentIdentity(), serverSettings };
    window.localStorage.setItem(HUD_STORAGE_KEY, JSON.stringify(next));
    return;
  }
  if (activeProfileId) {
    profileTasks[activeProfileId] = tasks;
    profileTargets[activeProfileId] = targets;
  }
  reconcileGoalTasks(profileTasks, profileTargets);
  if (!startupStateError && !restartingAfterRestore) {
    window.localStorage.setItem(HUD_STORAGE_KEY, JSON.stringify(buildHudState()));
  }
  void publishBridgeState();
}

// Saves after a player's action. A refused write shows the general notice and
// returns false, so the caller does not report the change as saved.
function saveChange() {
  try {
    saveState();
    return true;
  } catch (error) {
    console.error('Could not save local Tavrin data.', error);
    showFriendlyError(error, 'general');
    return false;
  }
}

// The one way a player's change ends: save the whole state, then redraw.
function commit() {
  const saved = saveChange();
  renderAll();
  return saved;
}

// ==== Friendly errors and the notice box ====================================

function showFriendlyError(error, context) {
  const notice = friendlyError(error, context);
  $('app-notice-title').textContent = notice.title;
  $('app-notice-message').textContent = notice.message;
  appNotice.hidden = false;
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
  return value === 'Never' ? 'Never' : new Date(value).toLocaleString();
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

function handleDiagnosticsEscape(event) {
  if (event.key === 'Escape') closeDiagnostics();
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
}

export function createProfile(input) {
  if (profiles.length >= MAX_PROFILES || !isPlainObject(input)) return false;
  const name = String(input.name ?? '').trim().slice(0, PROFILE_TEXT_LENGTH);
  const className = String(input.className ?? '').trim().slice(0, PROFILE_TEXT_LENGTH);
  if (!name || !className) return false;
  const level = normalizeLevel(input.level);
  const id = uniqueProfileId(profileSlug(present(input.id) ? input.id : name));
  const role = input.role === 'main' ? 'main' : 'alt';
  if (role === 'main') for (const profile of profiles) profile.role = 'alt';
  const identity = currentIdentity();
  profiles.push({
    id,
    entityRef: normalizeEntityRef(input.entityRef, {
      kind: 'character', id, region: identity.region, patchVersion: identity.patchVersion,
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
  if (activeProfileId) {
    profileTasks[activeProfileId] = tasks;
    profileTargets[activeProfileId] = targets;
  }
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
  saveChange();
  renderProfiles();
  return true;
}

function renderProfiles() {
  const active = activeProfile();
  $('active-profile-name').textContent = active ? String(active.name ?? '') : 'No character';
  $('active-profile-role').textContent = active ? `Lv. ${active.level} · ${roleLabel(active.role)}` : 'Dashboard';
  if (!profiles.length) {
    profileList.innerHTML = '<div class="profile-empty">Add your first character from the website dashboard.</div>';
    return;
  }
  profileList.innerHTML = profiles.map((profile) => {
    const name = String(profile.name ?? '');
    const isMain = profile.role === 'main';
    return `<article class="profile-row${profile.id === activeProfileId ? ' is-active' : ''}">
      <button class="profile-select" type="button" data-profile-id="${escapeHtml(profile.id)}">
        <span class="profile-avatar">${escapeHtml((Array.from(name)[0] ?? '').toUpperCase())}</span>
        <span class="profile-select-copy"><strong>${escapeHtml(name)}</strong><small>${escapeHtml(`${profile.className ?? ''} · Lv. ${profile.level}`)}</small></span>
        <b>${escapeHtml(roleLabel(profile.role))}</b>
      </button>
      <button class="make-main${isMain ? ' is-main' : ''}" type="button" data-main-profile="${escapeHtml(profile.id)}" title="${isMain ? 'Current main' : 'Set as main'}">★</button>
    </article>`;
  }).join('');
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
const PRIORITY_OPTIONS = [['high', 'Important'], ['medium', 'Medium'], ['normal', 'Normal']];
const prefersArabic = String(navigator.language || '').toLowerCase().startsWith('ar');

const nowView = document.querySelector('.view[data-view="now"]');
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
let feedbackTimer = 0;
let feedbackFrame = 0;
let transitionTimers = [];
let transitionLocked = false;

function pad2(value) {
  return String(value).padStart(2, '0');
}

function findTask(list, id) {
  const wanted = cleanTaskId(id);
  return (Array.isArray(list) ? list : []).find((task) => isPlainObject(task) && cleanTaskId(task.id) === wanted) ?? null;
}

export function makeMissionTask(input, list) {
  const identity = currentIdentity();
  return buildMissionTask(input, list, {
    resolveSourceRef: (given, { objectiveType, id }) => normalizeEntityRef(given, {
      kind: sourceKindForObjective(objectiveType), id, region: identity.region, patchVersion: identity.patchVersion,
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
      kind: sourceKindForObjective(objective), id: entry.sourceId,
      region: identity.region, patchVersion: identity.patchVersion,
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
  clearTimeout(feedbackTimer);
  cancelAnimationFrame(feedbackFrame);
  feedback.textContent = message;
  feedback.classList.toggle('is-complete', complete);
  // Re-adding the class on the next frame replays the show transition every time.
  feedback.classList.remove('is-visible');
  feedbackFrame = requestAnimationFrame(() => feedback.classList.add('is-visible'));
  feedbackTimer = setTimeout(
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
    : prefersArabic ? 'لا توجد مهام اليوم' : 'No objectives today';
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

function renderDeck() {
  const all = sortedTasks(true);
  if (!all.length) {
    elements.deckList.innerHTML = '<div class="deck-empty">Your objective list is empty.</div>';
    return;
  }
  elements.deckList.innerHTML = all.map((task, index) => {
    const { current, total } = taskCounts(task);
    const classes = ['deck-card', isTaskComplete(task) ? 'is-done' : '', urgencyFor(task)].filter(Boolean).join(' ');
    const resetLabel = present(task.reset) && task.reset !== 'none' ? String(task.reset).toUpperCase() : 'ACTIVE';
    const options = PRIORITY_OPTIONS.map(([value, label]) =>
      `<option value="${value}"${task.priority === value ? ' selected' : ''}>${label}</option>`).join('');
    return `<article class="${classes}" data-task-id="${escapeHtml(task.id)}">
      <button class="deck-promote" type="button" data-action="promote" title="Move up">↑</button>
      <div class="deck-card-copy">
        <span>${escapeHtml(`${pad2(index + 1)} · ${priorityLabel(task.priority)}`)}</span>
        <strong>${escapeHtml(task.name)}</strong>
        <small>${escapeHtml(`${current} / ${total} · ${resetLabel}`)}</small>
      </div>
      <label><span>Priority</span><select data-action="priority">${options}</select></label>
    </article>`;
  }).join('');
}

function promoteTask(task) {
  if (task.priority === 'normal') task.priority = 'medium';
  else if (task.priority === 'medium') task.priority = 'high';
  else {
    const orders = tasks.map((candidate) => Number(candidate?.order)).map((order) => (Number.isFinite(order) ? order : 0));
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
  if (transitionLocked) return;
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
  saveChange();
  renderDeck();
  elements.progress.textContent = `${task.current} / ${total}`;
  elements.progressBar.style.width = `${progressPercent(task)}%`;
  showFeedback(completionMessage(remaining), remaining === 0);
  if (remaining > 0) return;
  transitionLocked = true;
  elements.complete.disabled = true;
  elements.finish.disabled = true;
  transitionTimers = [
    setTimeout(() => {
      card.classList.add('is-shattering');
      priorityStage.classList.add('is-revealing');
    }, SHATTER_START_MS),
    setTimeout(() => {
      card.classList.remove('is-shattering');
      priorityStage.classList.remove('is-revealing');
      transitionLocked = false;
      transitionTimers = [];
      renderAll();
    }, TRANSITION_END_MS),
  ];
}

function resetCompletionTransition() {
  clearTimeout(feedbackTimer);
  cancelAnimationFrame(feedbackFrame);
  for (const timer of transitionTimers) clearTimeout(timer);
  transitionTimers = [];
  transitionLocked = false;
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
// form of task-workflows.js), filtered by missionFilter; one inline panel (edit or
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
  priority: [['high', 'Important'], ['medium', 'Medium'], ['normal', 'Normal']],
  reset: [['daily', 'Daily'], ['weekly', 'Weekly'], ['none', 'Active (no reset)']],
  scope: [['CHARACTER', 'Character'], ['ACCOUNT', 'Account'], ['SERVER', 'Server']],
};

const missionList = $('mission-list');
const missionFeedback = $('mission-feedback');
const missionAddToggle = $('mission-add-toggle');
const missionComposer = $('mission-composer');
const catalogQuery = $('mission-catalog-query');
const catalogResults = $('mission-catalog-results');
const customMissionForm = $('custom-mission-form');

let missionFilter = 'active';
let missionPanel = { profileId: '', taskId: '', mode: '' };
let draggedTask = null;
let missionCatalog = [];
let selectedCatalogEntry = null;
let catalogMatches = [];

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
  missionPanel = { profileId: '', taskId: '', mode: '' };
}

function showMissionFeedback(message) {
  missionFeedback.textContent = message;
}

function visibleMissionRecords() {
  const lists = activeProfileId ? { ...profileTasks, [activeProfileId]: tasks } : profileTasks;
  return filterTaskRecords(lists, profiles, { profileId: activeProfileId, type: 'all', status: 'all', source: '' })
    .filter(({ task }) => {
      if (missionFilter === 'active') return task.current < task.total;
      if (missionFilter === 'complete') return task.current >= task.total;
      return task.reset === missionFilter;
    });
}

function selectMarkup(field, value, disabled = false) {
  const options = EDIT_SELECTS[field]
    .map(([optionValue, label]) => `<option value="${optionValue}"${value === optionValue ? ' selected' : ''}>${label}</option>`)
    .join('');
  return `<select data-task-edit="${field}"${disabled ? ' disabled' : ''}>${options}</select>`;
}

function missionPanelMarkup(profileId, task) {
  if (missionPanel.profileId !== profileId || missionPanel.taskId !== task.id) return '';
  if (missionPanel.mode === 'copy') {
    const others = profiles.filter((profile) => String(profile.id) !== profileId);
    const choices = others.length
      ? `<div class="mission-copy-choices">${others.map((profile) => `<button type="button" data-copy-profile="${escapeHtml(profile.id)}"><strong>${escapeHtml(profile.name)}</strong><small>${escapeHtml(profile.className || 'Character')}</small></button>`).join('')}</div>`
      : '<small>Add another character from the website dashboard first.</small>';
    return `<section class="mission-inline-panel mission-copy-panel">
      <header><b>COPY THIS MISSION TO</b><button type="button" data-action="close-panel" title="Close" aria-label="Close copy choices">×</button></header>
      ${choices}
    </section>`;
  }
  if (missionPanel.mode === 'edit') {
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
  const open = missionPanel.mode !== '' && missionPanel.profileId === profileId && missionPanel.taskId === task.id;
  const complete = task.current >= task.total;
  const percent = Math.min(100, Math.round((task.current / task.total) * 100));
  const classes = ['mission-log-card', complete ? 'is-done' : '', open ? 'is-expanded' : ''].filter(Boolean).join(' ');
  const resetLabel = task.reset === 'none' ? 'ACTIVE' : task.reset.toUpperCase();
  const label = [missionTypeLabel(task.objectiveType), resetLabel, identityLabel(task.sourceRef)].join(' / ');
  const detail = [profileName(profileId), textOf(task.scope), task.current, task.total].join(' / ')
    + (task.sourceName ? ` / ${task.sourceName}` : '');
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
  missionList.innerHTML = records.length
    ? records.map(({ profileId, task }) => missionRowMarkup(profileId, task)).join('')
    : '<div class="mission-empty">No objectives match these filters.</div>';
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
    setListFor(profileId, list.filter((candidate) => candidate !== task));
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
  showMissionFeedback(result.added
    ? `${task.name} COPIED TO ${destinationName}`
    : 'MISSION ALREADY EXISTS FOR THIS CHARACTER');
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
  saveChange();
  showMissionFeedback('MISSION SAVED');
  if (control?.tagName !== 'INPUT') {
    renderAll();
    return;
  }
  setTimeout(() => {
    const focused = document.activeElement?.closest?.('.mission-edit-panel') ? document.activeElement.dataset.taskEdit : undefined;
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
  selectedCatalogEntry = null;
  const query = catalogQuery.value.trim().toLocaleLowerCase();
  catalogMatches = query.length < 2
    ? []
    : missionCatalog.filter((entry) => isPlainObject(entry) && catalogText(entry).includes(query)).slice(0, CATALOG_RESULT_LIMIT);
  if (query.length < 2 || !catalogMatches.length) {
    const paragraph = document.createElement('p');
    paragraph.textContent = query.length < 2 ? CATALOG_HINT : CATALOG_NO_MATCH;
    catalogResults.replaceChildren(paragraph);
    return;
  }
  catalogResults.innerHTML = catalogMatches.map((entry, index) => `<button class="mission-catalog-result" type="button" data-catalog-index="${index}">
    <strong>${escapeHtml(textOf(entry.name))}</strong>
    <small>${escapeHtml(`${missionTypeLabel(entry.type)} · ${textOf(entry.detail) || 'Wiki record'}`)}</small>
    <b>USE</b>
  </button>`).join('');
}

function pickCatalogEntry(index) {
  const entry = catalogMatches[index];
  if (!entry) return;
  selectedCatalogEntry = entry;
  $('custom-mission-name').value = textOf(entry.name);
  $('custom-mission-type').value = OBJECTIVE_TYPES.includes(entry.type) ? entry.type : 'mission';
}

function submitMissionForm(event) {
  event.preventDefault();
  const picked = selectedCatalogEntry;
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
  selectedCatalogEntry = null;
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
  const stored = chunks.every((chunk, index) => offlineCache.put(`${CATALOG_CACHE_PREFIX}${index}`, { entries: chunk }))
    && offlineCache.put(CATALOG_MANIFEST_KEY, { chunks: chunks.length })
    && chunks.every((_, index) => offlineCache.get(`${CATALOG_CACHE_PREFIX}${index}`) !== null);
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
    missionCatalog = Array.isArray(body?.entries) ? body.entries.filter(isPlainObject) : [];
    cacheMissionCatalog(missionCatalog);
  } catch (error) {
    missionCatalog = cachedMissionCatalog();
    console.warn('The website mission catalog is unavailable.', error);
  }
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
  if (!button) return;
  missionFilter = button.dataset.filter;
  closeMissionPanel();
  for (const candidate of $('mission-filters').querySelectorAll('[data-filter]')) {
    candidate.classList.toggle('is-active', candidate === button);
  }
  renderMissionList();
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
    const same = missionPanel.profileId === record.profileId && missionPanel.taskId === record.taskId
      && missionPanel.mode === action;
    if (same || !findTask(listFor(record.profileId), record.taskId)) closeMissionPanel();
    else missionPanel = { profileId: record.profileId, taskId: record.taskId, mode: action };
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
  draggedTask = { profileId: record.profileId, taskId: record.taskId };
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
  const dragged = draggedTask;
  if (!dragged || dragged.profileId !== record.profileId || dragged.taskId === record.taskId) return;
  reorderMission(record.profileId, dragged.taskId, (ids) => ids.indexOf(record.taskId));
});
missionList.addEventListener('dragend', () => {
  for (const row of missionList.querySelectorAll('.is-dragging')) row.classList.remove('is-dragging');
  draggedTask = null;
});
// Keyboard counterpart of dragging: Alt+ArrowUp / Alt+ArrowDown on a focused row.
missionList.addEventListener('keydown', (event) => {
  if (!event.altKey || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
  if (!event.target.classList?.contains('mission-log-card')) return;
  const { profileId, taskId } = event.target.dataset;
  event.preventDefault();
  const step = event.key === 'ArrowUp' ? -1 : 1;
  if (!reorderMission(profileId, taskId, (ids) => ids.indexOf(taskId) + step)) return;
  const moved = [...missionList.querySelectorAll('.mission-log-card')]
    .find((row) => row.dataset.profileId === profileId && row.dataset.taskId === taskId);
  moved?.focus();
});

// ==== Targets ===============================================================
// Placeholders until targets land; stored lists are kept exactly as they are.

function normalizeTargets(list) {
  return Array.isArray(list) ? list : [];
}

function reconcileGoalTasks() {}

function renderTargets() {}

// ==== Quick search and saved records ========================================
// Placeholders until the Search view lands.

function searchFieldText() {
  return '';
}

function renderSearchResults() {}

function renderSearchDetail() {}

function cancelQuickSearch() {}

// ==== Route map =============================================================
// The map controller is created here once the route map lands.

const mapController = null;

// ==== Simulators ============================================================
// Placeholders until simulators land; stored lists are kept exactly as they are.

function normalizeSimulators(list) {
  return Array.isArray(list) ? list : [];
}

function renderSimulators() {}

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
    bridge: lastBridgeInfo, request: siteRequestState, online: navigator.onLine, now,
  });
  const direct = siteRequestState.lastSuccessAt > 0 && now - siteRequestState.lastSuccessAt <= SITE_ACTIVITY_MS;
  const title = state === 'connected'
    ? (direct ? 'Website search connected directly' : 'Website page connected')
    : state === 'idle' ? 'Website idle' : 'Website connection unavailable';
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

async function initializeLocalBridge() {
  if (!nativeInvoke) {
    $('bridge-signal')?.classList.add('is-error');
    const label = $('bridge-label');
    if (label) label.textContent = 'DESKTOP APP REQUIRED';
  }
}

const publishBridgeState = createCoalescedAsyncRunner(async () => {});
const drainBridgeCommands = createCoalescedAsyncRunner(async () => {});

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
  saveChange();
}

function toggleSide() {
  shell.dataset.side = shell.dataset.side === 'left' ? 'right' : 'left';
  saveChange();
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
    setPinned(!pinToggle.classList.contains('is-active'))
      .catch((error) => console.warn('Could not change pinning.', error));
  });
  dockToggle.addEventListener('click', toggleSide);
}

// ==== Native shell: close button and tray setting ===========================

function updateCloseAction() {
  closeAppButton.title = serverSettings.keepInTray !== false
    ? 'Hide Tavrin to system tray'
    : 'Close Tavrin completely';
}

async function closeHollet() {
  // Closing after a refused save would lose the player's latest changes.
  if (!saveChange()) return;
  if (nativeInvoke) {
    await nativeInvoke('close_hollet');
  } else if (nativeWindow && serverSettings.keepInTray !== false) {
    await nativeWindow.hide();
  } else {
    window.close();
  }
}

async function initializeTraySetting() {
  trayToggle.checked = serverSettings.keepInTray !== false;
  updateCloseAction();
  if (!nativeInvoke) {
    trayToggle.disabled = true;
  }
}

// ==== Reset clock, reminders and settings ===================================
// The clock, reminders and the settings form's behaviour land here; until then the
// page keeps the defaults and the browser fallbacks.

let clockOffsetMs = 0;
let clockSyncState = 'pending';
let clockLastCheckedAt = 0;

function weekdayName(day) {
  const language = navigator.language || 'en';
  const date = new Date(Date.UTC(2024, 0, 7 + day));
  return new Intl.DateTimeFormat(language, { weekday: 'long', timeZone: 'UTC' }).format(date);
}

function populateWeekdays() {
  const select = $('weekly-reset-day');
  select.replaceChildren(...Array.from({ length: 7 }, (_, day) => new Option(weekdayName(day), String(day))));
}

function updateScheduleMode() {
  const preset = SERVER_PRESETS[$('server-preset').value] ?? SERVER_PRESETS.custom;
  $('official-schedule').hidden = !preset.automatic;
  $('custom-schedule').hidden = preset.automatic;
  $('global-schedule-note').hidden = $('server-preset').value !== 'global';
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
  $('reset-notifications-toggle').checked = serverSettings.resetNotifications === true;
  updateScheduleMode();
}

async function loadStartupSetting() {
  if (!nativeInvoke) {
    startupToggle.checked = false;
    startupToggle.disabled = true;
    startupStatus.textContent = 'AVAILABLE IN THE DESKTOP APP';
  }
}

function updateResetClock() {
  $('server-name').textContent = serverSettings.name;
}

const checkResetNotifications = createCoalescedAsyncRunner(async () => {});

async function syncOfficialClock() {
  clockLastCheckedAt = Date.now();
  const preset = SERVER_PRESETS[serverSettings.preset];
  clockOffsetMs = 0;
  clockSyncState = preset?.automatic ? 'offline' : 'custom';
  updateResetClock();
  if (!diagnosticsPanel.hidden) renderDiagnostics();
}

function openSettings() {
  closeProfileMenu();
  diagnosticsPanel.hidden = true;
  loadServerForm();
  void loadStartupSetting();
  settingsDialog.hidden = false;
  settingsToggle.setAttribute('aria-expanded', 'true');
  settingsToggle.classList.add('is-active');
}

function closeSettings() {
  if (isSettingsWindow) {
    if (nativeInvoke) {
      nativeInvoke('hide_settings_window').catch((error) => {
        console.warn('Could not hide the settings window.', error);
        nativeWindow?.hide().catch((hideError) => console.warn(hideError));
      });
    } else if (nativeWindow) {
      nativeWindow.hide().catch((error) => console.warn(error));
    }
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

// ==== Listeners =============================================================

tabRail.addEventListener('click', handleTabClick);
tabRail.addEventListener('keydown', handleTabRailKeydown);

// One document key dispatcher; handlers run in this order.
const documentKeyHandlers = [handleProfileMenuEscape, handleSettingsEscape, handleTabShortcut, handleDiagnosticsEscape];
document.addEventListener('keydown', (event) => {
  for (const handler of documentKeyHandlers) handler(event);
});

$('close-app-notice').addEventListener('click', closeAppNotice);
$('open-diagnostics').addEventListener('click', () => void openDiagnostics());
$('close-diagnostics').addEventListener('click', closeDiagnostics);
$('copy-diagnostics').addEventListener('click', () => void copyDiagnostics());
settingsToggle.addEventListener('click', () => void toggleSettings());
$('close-settings').addEventListener('click', closeSettings);
$('startup-dismiss').addEventListener('click', () => { $('startup-pairing').hidden = true; });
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
setInterval(whileVisible(updateResetClock), 1_000);
if (!isSettingsWindow) {
  void checkResetNotifications();
  setInterval(() => void checkResetNotifications(), 30_000);
}
void syncOfficialClock();
setInterval(() => void syncOfficialClock(), 900_000);
void loadMissionCatalog();
if (!isSettingsWindow) {
  void initializeLocalBridge();
  if (typeof runtime?.event?.listen === 'function') {
    Promise.resolve()
      .then(() => runtime.event.listen('bridge-command-ready', () => void drainBridgeCommands()))
      .catch((error) => console.warn('Could not subscribe to bridge commands.', error));
  }
  setInterval(() => void drainBridgeCommands(), 10_000);
  setInterval(whileVisible(() => void refreshWebsiteConnection()), 10_000);
}
renderAll();
renderSearchResults([]);
if (isSettingsWindow) {
  document.body.classList.add('settings-window');
  openSettings();
  if (nativeInvoke) nativeInvoke('settings_window_ready').catch(() => {});
}
if (startupStateError) showFriendlyError(startupStateError, 'state');
