// Entry module of the HUD page (main window, settings window, or a plain browser).
// It runs once, top to bottom: window role, stored state, element look-ups and
// listeners of every area, then a fixed start-up tail ending in one full redraw.
// Every change ends with one whole-state save followed by renderAll(); markup is
// built from template text through escapeHtml(), events are delegated through data
// attributes. Each area below keeps its code between its own banner comments.
import { createCoalescedAsyncRunner } from './bridge-runtime.js';
import { createDiagnostics, diagnosticsAddress, formatDiagnosticsReport } from './diagnostics.js';
import {
  formatIdentityLabel, identityContext, isIdentityCompatible, normalizeEntityRef,
} from './entity-schema.js';
import { friendlyError } from './friendly-errors.js';
import { createOfflineCache } from './offline-cache.js';
import { normalizeBridgeInfo, siteConnectionState, WEBSITE_ORIGIN } from './site-connection.js';
import { HUD_STORAGE_KEY, STATE_SCHEMA_VERSION, loadAndMigrateHudState } from './state-migrations.js';
import { normalizeTaskHistory, normalizeTaskTemplates } from './task-workflows.js';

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

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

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
const MAX_UNDO_ENTRIES = 20;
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
let taskUndoStack = storedList('taskUndoStack', MAX_UNDO_ENTRIES);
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
// Placeholders until the character switcher lands.

function normalizeLevel(value) {
  const level = Math.round(Number(value));
  return Number.isFinite(level) ? Math.min(999, Math.max(1, level)) : 1;
}

function renderProfiles() {}

function closeProfileMenu() {}

function handleProfileMenuEscape(event) {
  if (event.key === 'Escape') closeProfileMenu();
}

// ==== Missions and the Now deck =============================================
// Placeholders until the Now deck lands.

function normalizeTasks(list) {
  return Array.isArray(list) ? list : [];
}

function activeTask() {
  return null;
}

function renderActive() {}

function renderDeck() {}

// ==== Mission log and catalogue =============================================
// Placeholders until the mission log lands.

function renderMissionList() {}

async function loadMissionCatalog() {}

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
  const direct = siteRequestState.lastSuccessAt > 0 && now - siteRequestState.lastSuccessAt <= 40_000;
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

// Document key handlers run in registration order: character menu, settings,
// tab shortcuts, diagnostics.
document.addEventListener('keydown', handleProfileMenuEscape);
document.addEventListener('keydown', handleSettingsEscape);
document.addEventListener('keydown', handleTabShortcut);
document.addEventListener('keydown', handleDiagnosticsEscape);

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

// Window behaviour: stored side, then pinning in the main window.
shell.dataset.side = savedState.side === 'left' ? 'left' : 'right';
if (!isSettingsWindow) {
  setPinned(savedState.pinned !== false).catch((error) => console.warn('Could not apply pinning.', error));
}
pinToggle.addEventListener('click', () => {
  setPinned(!pinToggle.classList.contains('is-active'))
    .catch((error) => console.warn('Could not change pinning.', error));
});
dockToggle.addEventListener('click', toggleSide);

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
    runtime.event.listen('bridge-command-ready', () => void drainBridgeCommands())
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
