// Where the website lives and how the page judges its connection to it. The origin
// here must equal "websiteOrigin" in config/application.json (a test checks both).
export const WEBSITE_ORIGIN = 'https://norvessa.example';
export const LOCAL_DEVELOPMENT_ORIGIN = 'http://127.0.0.1:3000';
export const SITE_ACTIVITY_MS = 40_000;
const DEFAULT_BRIDGE_PORT = 32147;

export function normalizeBridgeInfo(info = {}) {
  const source = info ?? {};
  const status =
    typeof source.status === 'string' && source.status
      ? source.status
      : source.connected
        ? 'connected'
        : source.active
          ? 'waiting'
          : 'error';
  const port = Number(source.port);
  const seen = Number(source.last_client_seen_ms ?? source.lastClientSeenMs);
  return {
    status,
    active: Boolean(source.active),
    connected: Boolean(source.connected),
    port: port ? port : DEFAULT_BRIDGE_PORT,
    lastClientSeenMs: Number.isFinite(seen) ? seen : 0,
  };
}

export function siteConnectionState({ bridge = {}, request = {}, online = true, now = Date.now() } = {}) {
  if (!online) return 'disconnected';
  if (request.pending) return 'idle';
  if (request.failed) return 'disconnected';
  if (request.lastSuccessAt > 0 && now - request.lastSuccessAt <= SITE_ACTIVITY_MS) return 'connected';
  if (!bridge.active) return 'disconnected';
  if (bridge.connected) return 'connected';
  return 'idle';
}
