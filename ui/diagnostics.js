// Normalised facts of the diagnostics panel and the plain-text report copied from
// it. Values that cannot be used are never shown raw: unknown states fall back to
// "error"/"pending", missing times to "Never".
const BRIDGE_STATUSES = ['connected', 'waiting', 'disconnected', 'error'];
const CLOCK_STATUSES = ['official', 'offline', 'custom', 'pending'];
const APP_VERSION_MAX = 40;
const DEFAULT_BRIDGE_PORT = 32147;

function wholeNumber(value) {
  const number = Math.floor(Number(value));
  return Number.isFinite(number) && number > 0 ? number : 0;
}

function choice(value, allowed, fallback) {
  const text = String(value ?? '').toLowerCase();
  return allowed.includes(text) ? text : fallback;
}

function isoTime(value) {
  const ms = Number(value);
  if (value === null || value === '' || !Number.isFinite(ms) || ms <= 0) return 'Never';
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? 'Never' : date.toISOString();
}

export function createDiagnostics(input = {}) {
  const source = input ?? {};
  const version = source.appVersion === undefined || source.appVersion === null ? '' : String(source.appVersion);
  return {
    appVersion: (version || 'unknown').slice(0, APP_VERSION_MAX),
    stateSchema: wholeNumber(source.stateSchema),
    bridgeStatus: choice(source.bridgeStatus, BRIDGE_STATUSES, 'error'),
    bridgeActive: Boolean(source.bridgeActive),
    bridgeConnected: Boolean(source.bridgeConnected),
    bridgePort: wholeNumber(source.bridgePort),
    lastWebsiteSeen: isoTime(source.lastWebsiteSeen),
    clockStatus: choice(source.clockStatus, CLOCK_STATUSES, 'pending'),
    lastClockCheck: isoTime(source.lastClockCheck),
  };
}

export function diagnosticsAddress(port) {
  return `127.0.0.1:${port || DEFAULT_BRIDGE_PORT}`;
}

export function formatDiagnosticsReport(input) {
  const data = createDiagnostics(input);
  return [
    'Zorvel Hollet diagnostics',
    `App version: ${data.appVersion}`,
    `State schema: v${data.stateSchema}`,
    `Local link: ${data.bridgeStatus}`,
    `Bridge active: ${data.bridgeActive ? 'yes' : 'no'}`,
    `Website connected: ${data.bridgeConnected ? 'yes' : 'no'}`,
    `Bridge address: ${diagnosticsAddress(data.bridgePort)}`,
    `Last website seen: ${data.lastWebsiteSeen}`,
    `Clock source: ${data.clockStatus}`,
    `Last clock check: ${data.lastClockCheck}`,
  ].join('\n');
}
