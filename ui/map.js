// The route map: routes of verified map locations kept under their own storage key,
// one level of undo, the map endpoint with its offline fallback, and the Map view
// (a zoomed stage over the website's map tiles, the point and route lists, and a
// search box). The page builds one controller per load with createMapController.
import { normalizeEntityRef } from './entity-schema.js';
import { normalizeRouteLink, normalizeRouteType, routeTypes } from './route-links.js';

export const STORAGE_KEY = 'velmora-hollet:map-state:v1';
export const MAP_ZOOM = 5.5;
export const MAX_ROUTES = 20;
export const MAX_LOCATIONS = 100;
export const MAX_ASSET_CACHE_ENTRIES = 72;
export const MAP_SEARCH_DELAY_MS = 320;
const MAX_SEARCH_GROUPS = 12;
const MAP_PATH = '/api/hollet/map';
const DEFAULT_ORIGINS = Object.freeze({
  development: 'http://127.0.0.1:3000',
  website: 'https://norvessa.example',
});
const DEVELOPMENT_LIMIT_MS = 7_000;
const WEBSITE_LIMIT_MS = 4_000;

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

export function escapeHtml(value) {
  return String(value ?? '').replace(/[&<>'"]/g, (character) => HTML_ESCAPES[character]);
}

// ---- Normalisation ---------------------------------------------------------

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Texts of map records are converted and cut, not trimmed.
function str(value, limit) {
  return value === undefined || value === null ? '' : String(value).slice(0, limit);
}

function finite(value) {
  if (value === undefined) return NaN;
  const number = Number(value);
  return Number.isFinite(number) ? number : NaN;
}

function sizeOr(value, fallback) {
  const number = Number(value);
  return Number.isFinite(number) && number !== 0 ? Math.max(1, number) : fallback;
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

export function humanizeMapLabel(value) {
  return String(value ?? '')
    .replace(/([a-z])([A-Z])/g, '$1 $2')
    .replace(/[_-]+/g, ' ')
    .replace(/(^|[^A-Za-z0-9_])([a-z0-9])/g, (_, before, letter) => before + letter.toUpperCase())
    .trim();
}

export function normalizeTileSet(value) {
  if (!isObject(value)) return null;
  const path = str(value.path, 500);
  if (!path.startsWith('/')) return null;
  const count = (number) => {
    const n = Number(number);
    return Number.isFinite(n) && n !== 0 ? clamp(n, 1, 32) : 1;
  };
  return {
    columns: count(value.columns),
    rows: count(value.rows),
    path,
    tileWidth: sizeOr(value.tileWidth, 1024),
    tileHeight: sizeOr(value.tileHeight, 1024),
  };
}

export function normalizeMapLocation(value) {
  if (!isObject(value)) return null;
  const id = str(value.id, 120);
  const mapKey = str(value.mapKey, 80);
  const x = finite(value.x);
  const y = finite(value.y);
  const xPercent = finite(value.xPercent);
  const yPercent = finite(value.yPercent);
  if (!id || !mapKey || [x, y, xPercent, yPercent].some(Number.isNaN)) return null;
  const name = str(value.name, 120) || str(value.markerName, 120) || 'Map location';
  const markerName = str(value.markerName, 120) || str(value.name, 120) || 'Map location';
  const category = str(value.category, 40) || 'location';
  const subtype = str(value.subtype, 60);
  const region = str(value.region, 100);
  const location = { id };
  const entityRef = normalizeEntityRef(value.entityRef, null);
  if (entityRef) location.entityRef = entityRef;
  const mapRef = normalizeEntityRef(value.mapRef, null);
  if (mapRef) location.mapRef = mapRef;
  Object.assign(location, {
    name,
    markerName,
    description: str(value.description, 240),
    category,
    subtype,
    // Labels are humanised whichever member they come from, so normalising twice changes nothing.
    typeLabel: (humanizeMapLabel(str(value.typeLabel, 100) || subtype || category) || 'Location').slice(0, 100),
    region,
    regionLabel: humanizeMapLabel(str(value.regionLabel, 120) || region).slice(0, 120),
    icon: str(value.icon, 500),
    x,
    y,
    xPercent: clamp(xPercent, 0, 100),
    yPercent: clamp(yPercent, 0, 100),
    mapKey,
    mapSlug: str(value.mapSlug, 80),
    mapName: str(value.mapName, 120) || mapKey,
    mapWidth: sizeOr(value.mapWidth, 8192),
    mapHeight: sizeOr(value.mapHeight, 8192),
    mapImage: str(value.mapImage, 500),
    tileSet: normalizeTileSet(value.tileSet),
    path: str(value.path, 500),
  });
  return location;
}

// Later repeats of an id are dropped so that stepping and the one-visible rule count
// real points.
function normalizeLocations(list) {
  const seen = new Set();
  const locations = [];
  for (const entry of Array.isArray(list) ? list : []) {
    const location = normalizeMapLocation(entry);
    if (!location || seen.has(location.id)) continue;
    seen.add(location.id);
    locations.push(location);
    if (locations.length === MAX_LOCATIONS) break;
  }
  return locations;
}

function limitHiddenIds(hidden, locations) {
  const ids = new Set(locations.map((location) => location.id));
  const kept = [];
  for (const entry of Array.isArray(hidden) ? hidden : []) {
    const id = String(entry);
    if (ids.has(id) && !kept.includes(id)) kept.push(id);
  }
  return kept.slice(0, Math.max(0, locations.length - 1));
}

export function normalizeMapRoute(value, now = Date.now()) {
  if (!isObject(value)) return null;
  const locations = normalizeLocations(value.locations);
  if (locations.length === 0) return null;
  const createdAt = Number(value.createdAt);
  return {
    id: str(value.id, 120) || `route-${now}`,
    title: str(value.title, 120) || locations[0].name,
    sourcePath: str(value.sourcePath, 500),
    source: str(value.source, 80) || 'Norvessa',
    routeType: normalizeRouteType(value.routeType),
    link: normalizeRouteLink(value.link),
    locations,
    hiddenLocationIds: limitHiddenIds(value.hiddenLocationIds, locations),
    createdAt: Number.isFinite(createdAt) && createdAt !== 0 ? createdAt : now,
  };
}

function normalizeRoutes(list, now) {
  return (Array.isArray(list) ? list : [])
    .map((route) => normalizeMapRoute(route, now))
    .filter(Boolean)
    .slice(0, MAX_ROUTES);
}

export function emptyMapState() {
  return { routes: [], activeRouteId: '', activeLocationId: '', undo: null };
}

export function parseMapState(text, now = Date.now()) {
  try {
    const stored = JSON.parse(text ?? '{}');
    if (!isObject(stored)) return emptyMapState();
    const routes = normalizeRoutes(stored.routes, now);
    const activeRouteId = routes.some((route) => route.id === stored.activeRouteId)
      ? stored.activeRouteId
      : (routes[0]?.id ?? '');
    return {
      routes,
      activeRouteId,
      activeLocationId: String(stored.activeLocationId ?? ''),
      undo: isObject(stored.undo) ? stored.undo : null,
    };
  } catch {
    return emptyMapState();
  }
}

export function formatTilePath(path, column, row) {
  const pad = (number) => String(number).padStart(2, '0');
  return String(path)
    .replaceAll('{xx}', pad(column))
    .replaceAll('{yy}', pad(row))
    .replaceAll('{x}', String(column))
    .replaceAll('{y}', String(row));
}

function regionLabelOf(location) {
  return location.regionLabel || humanizeMapLabel(location.region) || location.mapName;
}

export function groupLocations(locations, filterLabel = '') {
  const groups = new Map();
  for (const location of locations) {
    const title = filterLabel || location.markerName;
    const regionLabel = regionLabelOf(location);
    const key = `${title.toLocaleLowerCase('en-US')}::${location.mapKey}::${regionLabel.toLocaleLowerCase('en-US')}`;
    if (!groups.has(key)) {
      groups.set(key, {
        key,
        title,
        mapName: location.mapName,
        regionLabel,
        typeLabel: filterLabel || location.typeLabel,
        locations: [],
      });
    }
    groups.get(key).locations.push(location);
  }
  return [...groups.values()]
    .map((group, index) => ({ group, index }))
    .sort(
      (a, b) =>
        b.group.locations.length - a.group.locations.length ||
        a.group.title.localeCompare(b.group.title) ||
        a.index - b.index,
    )
    .map(({ group }) => group);
}

function randomPart() {
  let text = '';
  for (let i = 0; i < 5; i += 1) text += Math.floor(Math.random() * 36).toString(36);
  return text;
}

const clone = (value) => JSON.parse(JSON.stringify(value));

function isHttpAddress(value) {
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

// ---- Controller ------------------------------------------------------------

export function createMapController(options = {}) {
  const {
    root = null,
    onOpenPath,
    onChange,
    onSwitchView,
    acceptLocation = () => true,
    cacheRead,
    cacheWrite,
    cacheRemovePrefix,
    getLinkOptions = () => [],
    resolveLink = () => null,
    storage = globalThis.localStorage,
    fetchImpl = (...args) => globalThis.fetch(...args),
    now = () => Date.now(),
    origins = DEFAULT_ORIGINS,
    // The settings window only reads the map, so it never overwrites the main window's routes.
    readOnly = false,
    // True after a backup restore: the reload must find the restored map.
    isRestarting = () => false,
    upgradeOnStart = true,
  } = options;

  let state;
  try {
    state = parseMapState(storage?.getItem(STORAGE_KEY) ?? null, now());
  } catch {
    state = emptyMapState();
  }

  const assetCache = new Map();
  const shownLinkOptions = new WeakMap();
  let searchGroups = [];
  let searchTimer = null;
  let searchSequence = 0;

  const newRouteId = () => `route-${now()}-${randomPart()}`;

  function persist(silent = false) {
    if (!readOnly && !isRestarting()) {
      storage.setItem(STORAGE_KEY, JSON.stringify(state));
    }
    if (!silent) onChange?.();
  }

  function checkpoint(label) {
    state.undo = {
      label: String(label).slice(0, 60),
      routes: clone(state.routes),
      activeRouteId: state.activeRouteId,
      activeLocationId: state.activeLocationId,
    };
  }

  function activeRoute() {
    return state.routes.find((route) => route.id === state.activeRouteId) ?? state.routes[0] ?? null;
  }

  function visibleLocations(route) {
    if (!route) return [];
    const hidden = new Set(route.hiddenLocationIds);
    return route.locations.filter((location) => !hidden.has(location.id));
  }

  function activeLocation(route = activeRoute()) {
    const visible = visibleLocations(route);
    return visible.find((location) => location.id === state.activeLocationId) ?? visible[0] ?? null;
  }

  function putFirst(route) {
    state.routes = [route, ...state.routes.filter((entry) => entry.id !== route.id)].slice(0, MAX_ROUTES);
    state.activeRouteId = route.id;
  }

  function dropCachedMaps() {
    try {
      cacheRemovePrefix?.('map:');
    } catch {
      // Only fallbacks are lost.
    }
    clearAssetCache();
  }

  // ---- Map endpoint ----

  async function fetchFrom(origin, query, limitMs) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), limitMs);
    try {
      const response = await fetchImpl(`${origin}${MAP_PATH}?q=${encodeURIComponent(query)}`, {
        cache: 'no-store',
        signal: controller.signal,
      });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return await response.json();
    } finally {
      clearTimeout(timer);
    }
  }

  async function fetchMap(query) {
    const key = `map:${query}`;
    let lastError = null;
    for (const [origin, limit] of [
      [origins.development, DEVELOPMENT_LIMIT_MS],
      [origins.website, WEBSITE_LIMIT_MS],
    ]) {
      try {
        const reply = await fetchFrom(origin, query, limit);
        try {
          cacheWrite?.(key, reply);
        } catch {
          // The cache is only a fallback.
        }
        return { reply, cachedAt: null };
      } catch (error) {
        lastError = error;
      }
    }
    const entry = cacheRead?.(key);
    if (entry && entry.value !== undefined) return { reply: entry.value, cachedAt: entry.cachedAt };
    throw lastError ?? new Error('Map service unavailable');
  }

  function replyLocations(reply) {
    return normalizeLocations(isObject(reply) ? reply.locations : []);
  }

  // ---- Operations ----

  async function addQuery(request = {}) {
    const input = isObject(request) ? request : {};
    const query = String(input.title ?? '')
      .trim()
      .slice(0, 100);
    if (query.length < 2) return { ok: false, reason: 'NO SEARCH NAME' };
    setStatus('loading', 'LOCATING');
    try {
      const { reply, cachedAt } = await fetchMap(query);
      const locations = replyLocations(reply);
      if (locations.length === 0) {
        setStatus('idle', 'NO VERIFIED PIN');
        return { ok: false, reason: 'NO VERIFIED LOCATION' };
      }
      const sourcePath = String(input.sourcePath ?? '');
      const signature = sourcePath || query.toLocaleLowerCase('en-US');
      const existing = state.routes.find(
        (route) => (route.sourcePath || route.title.toLocaleLowerCase('en-US')) === signature,
      );
      const stamp = now();
      const route = normalizeMapRoute(
        {
          id: existing?.id ?? newRouteId(),
          title: query,
          sourcePath,
          source: input.source ?? 'Search',
          routeType: existing?.routeType ?? 'farming',
          link: existing?.link ?? null,
          locations,
          createdAt: existing?.createdAt ?? stamp,
        },
        stamp,
      );
      putFirst(route);
      state.activeLocationId = route.locations[0].id;
      persist();
      render();
      onSwitchView?.();
      const stale = cachedAt !== null && cachedAt !== undefined;
      if (stale) setStatus('offline', 'STALE MAP CACHE');
      return { ok: true, count: route.locations.length, stale };
    } catch (error) {
      console.warn('Map query failed.', error);
      setStatus('offline', 'MAP OFFLINE');
      return { ok: false, reason: 'MAP SERVICE OFFLINE' };
    }
  }

  function addPin(input) {
    if (!isObject(input)) return false;
    const location = normalizeMapLocation(isObject(input.location) ? input.location : input);
    if (!location || !acceptLocation(location)) return false;
    const title = str(input.title, 120) || location.name;
    const existing = state.routes.find((route) => route.title === title);
    const kept = existing ? existing.locations.filter((entry) => entry.id !== location.id) : [];
    // A full route refuses the pin rather than cutting it away again.
    if (kept.length >= MAX_LOCATIONS) return false;
    const stamp = now();
    const route = normalizeMapRoute(
      {
        id: existing?.id ?? newRouteId(),
        title,
        sourcePath: str(input.sourcePath, 500),
        source: str(input.source, 80) || 'Dashboard',
        routeType: existing?.routeType ?? (location.category === 'gathering' ? 'gathering' : 'custom'),
        link: existing?.link ?? null,
        locations: [...kept, location],
        hiddenLocationIds: (existing?.hiddenLocationIds ?? []).filter((id) => id !== location.id),
        createdAt: existing?.createdAt ?? stamp,
      },
      stamp,
    );
    if (!route) return false;
    checkpoint('Add map pin');
    putFirst(route);
    state.activeLocationId = location.id;
    persist();
    render();
    return true;
  }

  function addRoute(input) {
    if (!isObject(input)) return false;
    const stamp = now();
    const route = normalizeMapRoute(isObject(input.route) ? input.route : input, stamp);
    if (!route || !route.locations.every((location) => acceptLocation(location))) return false;
    const existing =
      state.routes.find((entry) => entry.id === route.id) ??
      (route.sourcePath ? state.routes.find((entry) => entry.sourcePath === route.sourcePath) : undefined);
    checkpoint('Add ordered route');
    if (existing) {
      route.id = existing.id;
      route.createdAt = existing.createdAt;
      route.link = route.link ?? existing.link ?? null;
    }
    route.hiddenLocationIds = limitHiddenIds(existing?.hiddenLocationIds ?? [], route.locations);
    putFirst(route);
    state.activeLocationId = visibleLocations(route)[0]?.id ?? '';
    persist();
    render();
    onSwitchView?.();
    return true;
  }

  function removeRoute(routeId) {
    const id = String(routeId ?? '');
    const index = state.routes.findIndex((route) => route.id === id);
    if (index < 0) return false;
    checkpoint('Remove route');
    const wasActive = activeRoute()?.id === id;
    state.routes.splice(index, 1);
    if (wasActive) {
      state.activeRouteId = state.routes[0]?.id ?? '';
      state.activeLocationId = state.routes[0]?.locations[0]?.id ?? '';
    }
    dropCachedMaps();
    persist();
    render();
    return true;
  }

  function clearRoutes() {
    if (state.routes.length === 0) return false;
    checkpoint('Clear routes');
    state.routes = [];
    state.activeRouteId = '';
    state.activeLocationId = '';
    dropCachedMaps();
    persist();
    render();
    return true;
  }

  function undoLastChange() {
    const entry = state.undo;
    if (!isObject(entry)) return false;
    state.routes = normalizeRoutes(entry.routes, now());
    state.activeRouteId = String(entry.activeRouteId ?? '') || state.routes[0]?.id || '';
    state.activeLocationId = String(entry.activeLocationId ?? '');
    state.undo = null;
    persist();
    render();
    return true;
  }

  function selectRoute(id) {
    const route = state.routes.find((entry) => entry.id === id);
    if (!route) return;
    state.activeRouteId = route.id;
    state.activeLocationId = (visibleLocations(route)[0] ?? route.locations[0]).id;
    persist();
    render();
  }

  function focusLocation(id) {
    state.activeLocationId = String(id ?? '');
    persist(true);
    render();
  }

  function stepLocation(direction) {
    const route = activeRoute();
    const visible = visibleLocations(route);
    if (visible.length === 0) return;
    const found = visible.findIndex((location) => location.id === activeLocation(route)?.id);
    const current = found < 0 ? 0 : found;
    state.activeLocationId = visible[(current + direction + visible.length) % visible.length].id;
    persist(true);
    render();
  }

  function hideActiveLocation() {
    const route = activeRoute();
    const focused = activeLocation(route);
    const visible = visibleLocations(route);
    if (!route || !focused || visible.length < 2) return;
    checkpoint('Complete map point');
    const index = visible.findIndex((location) => location.id === focused.id);
    route.hiddenLocationIds = [...route.hiddenLocationIds, focused.id];
    const remaining = visibleLocations(route);
    state.activeLocationId = (remaining[index] ?? remaining[remaining.length - 1]).id;
    persist();
    render();
  }

  function togglePoint(id) {
    const route = activeRoute();
    if (!route || !route.locations.some((location) => location.id === id)) return;
    const hidden = route.hiddenLocationIds.includes(id);
    if (!hidden && visibleLocations(route).length < 2) return;
    checkpoint(hidden ? 'Restore map point' : 'Complete map point');
    const focusedId = activeLocation(route)?.id;
    route.hiddenLocationIds = hidden
      ? route.hiddenLocationIds.filter((entry) => entry !== id)
      : [...route.hiddenLocationIds, id];
    if (route.hiddenLocationIds.includes(focusedId)) state.activeLocationId = visibleLocations(route)[0].id;
    persist();
    render();
  }

  function resetHiddenLocations() {
    const route = activeRoute();
    if (!route || route.hiddenLocationIds.length === 0) return;
    checkpoint('Reset completed points');
    route.hiddenLocationIds = [];
    persist();
    render();
  }

  function movePoint(id, direction) {
    const route = activeRoute();
    if (!route) return;
    const index = route.locations.findIndex((location) => location.id === id);
    const target = index + direction;
    if (index < 0 || target < 0 || target >= route.locations.length) return;
    checkpoint('Reorder map points');
    const locations = [...route.locations];
    [locations[index], locations[target]] = [locations[target], locations[index]];
    route.locations = locations;
    persist();
    render();
  }

  function setRouteType(value) {
    const route = activeRoute();
    const type = normalizeRouteType(value);
    if (!route || route.routeType === type) return;
    checkpoint('Change route type');
    route.routeType = type;
    persist();
    refreshLinks();
  }

  function setRouteLink(value) {
    const route = activeRoute();
    if (!route) return;
    const option = getLinkOptions().find((entry) => entry.value === value);
    checkpoint(option ? 'Link route progress' : 'Unlink route progress');
    route.link = option ? normalizeRouteLink(option.link) : null;
    persist();
    refreshLinks();
  }

  function routeFromGroup(index) {
    const group = searchGroups[index];
    if (!group) return;
    const sourcePath = `map-search:${group.key}`;
    const existing = state.routes.find((route) => route.sourcePath === sourcePath);
    const stamp = now();
    const route = normalizeMapRoute(
      {
        id: existing?.id ?? newRouteId(),
        title: [group.title, group.regionLabel || group.mapName].filter(Boolean).join(' · '),
        sourcePath,
        source: 'Map search',
        routeType: existing?.routeType ?? (group.typeLabel.toLowerCase().includes('gather') ? 'gathering' : 'farming'),
        link: existing?.link ?? null,
        locations: group.locations,
        createdAt: existing?.createdAt ?? stamp,
      },
      stamp,
    );
    if (!route) return;
    checkpoint('Add map search route');
    putFirst(route);
    state.activeLocationId = route.locations[0].id;
    searchGroups = [];
    const input = find('#map-search-input');
    if (input) input.value = '';
    renderSearchGroups();
    persist();
    render();
  }

  // Picks up the routes once; replies are applied to the route found again by id, so
  // a route removed meanwhile is skipped and hidden points that still exist stay hidden.
  async function upgradeSavedRoutes() {
    const pending = state.routes
      .filter((route) => route.locations.some((location) => !location.tileSet))
      .map((route) => ({ id: route.id, title: route.title }));
    if (pending.length === 0) return;
    for (const { id, title } of pending) {
      let locations;
      try {
        locations = replyLocations((await fetchMap(title)).reply);
      } catch {
        break;
      }
      const route = state.routes.find((entry) => entry.id === id);
      if (!route || locations.length === 0) continue;
      route.locations = locations;
      route.hiddenLocationIds = limitHiddenIds(route.hiddenLocationIds, locations);
    }
    try {
      persist(true);
    } catch (error) {
      console.warn('Could not save the upgraded map routes.', error);
    }
    render();
  }

  function snapshot() {
    return {
      routes: clone(state.routes),
      activeRouteId: state.activeRouteId,
      activeLocationId: state.activeLocationId,
    };
  }

  // ---- View ----

  function find(selector) {
    return root?.querySelector(selector) ?? null;
  }

  function setStatus(mode, label) {
    const status = find('#map-service-status');
    if (!status) return;
    status.dataset.mode = mode;
    const bold = status.querySelector('b, strong');
    if (bold) bold.textContent = label;
  }

  function clearAssetCache() {
    for (const url of assetCache.values()) URL.revokeObjectURL(url);
    assetCache.clear();
  }

  function rememberAsset(address, objectUrl) {
    const old = assetCache.get(address);
    if (old && old !== objectUrl) URL.revokeObjectURL(old);
    assetCache.delete(address);
    assetCache.set(address, objectUrl);
    while (assetCache.size > MAX_ASSET_CACHE_ENTRIES) {
      const [oldest, url] = assetCache.entries().next().value;
      assetCache.delete(oldest);
      URL.revokeObjectURL(url);
    }
  }

  function assetCandidates(path, reference) {
    const bases = [];
    if (isHttpAddress(reference)) bases.push(new URL(reference).origin);
    bases.push(origins.development, origins.website);
    return [...new Set(bases)].map((origin) => new URL(path, origin).toString());
  }

  async function loadAsset(image, path, reference) {
    for (const address of assetCandidates(path, reference)) {
      let objectUrl = assetCache.get(address);
      if (!objectUrl) {
        try {
          const response = await fetchImpl(address, { cache: 'force-cache' });
          if (!response.ok) continue;
          objectUrl = URL.createObjectURL(await response.blob());
          rememberAsset(address, objectUrl);
        } catch {
          continue;
        }
      }
      if (!image.isConnected) return;
      image.src = objectUrl;
      image.classList.add('is-loaded');
      return;
    }
    image.classList.add('is-missing');
  }

  function tileImage(className, style) {
    const image = document.createElement('img');
    image.className = className;
    image.alt = '';
    Object.assign(image.style, style);
    return image;
  }

  function renderTiles(route, location) {
    const tiles = find('#map-tiles');
    const markers = find('#map-markers');
    if (!tiles || !markers) return;
    tiles.replaceChildren();
    markers.replaceChildren();
    const reference = location.mapImage;
    const tileSet = location.tileSet;
    if (!tileSet) {
      const image = tileImage('map-overview-tile', {});
      tiles.append(image);
      // Only web addresses are loaded; any other scheme draws the overview as missing.
      if (isHttpAddress(reference)) void loadAsset(image, new URL(reference).pathname, reference);
      else image.classList.add('is-missing');
    } else {
      const { columns, rows } = tileSet;
      const centreColumn = clamp(Math.floor((location.xPercent / 100) * columns), 0, columns - 1);
      const centreRow = clamp(Math.floor((location.yPercent / 100) * rows), 0, rows - 1);
      for (let row = centreRow - 1; row <= centreRow + 1; row += 1) {
        for (let column = centreColumn - 1; column <= centreColumn + 1; column += 1) {
          if (row < 0 || column < 0 || row >= rows || column >= columns) continue;
          const image = tileImage('map-tile', {
            left: `${(column / columns) * 100}%`,
            top: `${(row / rows) * 100}%`,
            width: `${100 / columns}%`,
            height: `${100 / rows}%`,
          });
          tiles.append(image);
          void loadAsset(image, formatTilePath(tileSet.path, column, row), reference);
        }
      }
    }
    for (const point of visibleLocations(route)) {
      if (point.mapKey !== location.mapKey) continue;
      const marker = document.createElement('button');
      marker.type = 'button';
      marker.className = point.id === location.id ? 'map-marker is-active' : 'map-marker';
      marker.dataset.mapLocation = point.id;
      marker.title = point.markerName;
      marker.style.left = `${point.xPercent}%`;
      marker.style.top = `${point.yPercent}%`;
      const ring = document.createElement('span');
      ring.className = 'map-marker-ring';
      const label = document.createElement('span');
      label.className = 'map-marker-label';
      marker.append(ring, label);
      markers.append(marker);
    }
  }

  function renderRoutes() {
    const list = find('#map-route-list');
    const count = find('#map-route-count');
    if (count) count.textContent = String(state.routes.length);
    if (!list) return;
    const active = activeRoute();
    list.innerHTML = state.routes
      .map((route) => {
        const number = route.locations.length;
        const line = `${route.routeType.toUpperCase()} / ${number} ${number === 1 ? 'location' : 'locations'}${route.link ? ' / LINKED' : ''}`;
        return (
          `<article class="map-route${route === active ? ' is-active' : ''}">` +
          `<button type="button" class="map-route-main" data-map-route="${escapeHtml(route.id)}">` +
          `<span class="map-route-glyph">⌖</span><span class="map-route-text"><b>${escapeHtml(route.title)}</b>` +
          `<small>${escapeHtml(line)}</small></span></button>` +
          `<button type="button" class="map-route-remove" data-map-remove="${escapeHtml(route.id)}" title="Remove route">×</button>` +
          '</article>'
        );
      })
      .join('');
  }

  function renderPointList(route, focused) {
    const list = find('#map-point-list');
    if (list) {
      const hidden = new Set(route?.hiddenLocationIds ?? []);
      const locations = route?.locations ?? [];
      list.innerHTML = locations
        .map((location, index) => {
          const id = escapeHtml(location.id);
          const classes = [location.id === focused?.id ? 'is-active' : '', hidden.has(location.id) ? 'is-hidden' : '']
            .filter(Boolean)
            .join(' ');
          const toggle = hidden.has(location.id)
            ? `<button type="button" data-map-toggle="${id}" title="Show point">○</button>`
            : `<button type="button" data-map-toggle="${id}" title="Hide completed point">✓</button>`;
          return (
            `<article${classes ? ` class="${classes}"` : ''}>` +
            `<button type="button" data-map-point="${id}" title="Focus location">${index + 1}</button>` +
            `<strong>${escapeHtml(location.markerName)}</strong>` +
            '<span class="map-point-actions">' +
            `<button type="button" data-map-move="up" data-map-point-id="${id}" title="Move up"${index === 0 ? ' disabled' : ''}>↑</button>` +
            `<button type="button" data-map-move="down" data-map-point-id="${id}" title="Move down"${index === locations.length - 1 ? ' disabled' : ''}>↓</button>` +
            `${toggle}</span></article>`
          );
        })
        .join('');
    }
    updateUndoButton();
  }

  function updateUndoButton() {
    const undo = find('#map-undo');
    if (undo) undo.disabled = !isObject(state.undo);
  }

  function renderRouteControls() {
    const route = activeRoute();
    const type = find('#map-route-type');
    const link = find('#map-route-link');
    const status = find('#map-route-link-status');
    if (type) {
      type.disabled = !route;
      type.value = route?.routeType ?? 'custom';
    }
    if (link) {
      link.disabled = !route;
      const options = `<option value="">Not linked</option>${getLinkOptions()
        .map((option) => `<option value="${escapeHtml(option.value)}">${escapeHtml(option.label)}</option>`)
        .join('')}`;
      // Every redraw of the page comes here: the choice list is only parsed again when it changed.
      if (shownLinkOptions.get(link) !== options) {
        link.innerHTML = options;
        shownLinkOptions.set(link, options);
      }
      link.value = route?.link?.key ?? '';
    }
    if (status) {
      status.className = 'map-route-link-status';
      if (!route?.link) {
        status.textContent = 'This route is independent.';
      } else {
        const progress = resolveLink(route.link);
        if (!progress) {
          status.textContent = 'The linked record is no longer available.';
          status.classList.add('is-missing');
        } else {
          status.textContent = `${progress.label}: ${progress.current} / ${progress.total}`;
          if (progress.current >= progress.total) status.classList.add('is-complete');
        }
      }
    }
  }

  // Type and link changes record an undo step, so the undo button follows them too.
  function refreshLinks() {
    if (!root) return;
    renderRoutes();
    renderRouteControls();
    updateUndoButton();
  }

  function setText(selector, value) {
    const element = find(selector);
    if (element) element.textContent = value;
  }

  function render() {
    if (!root) return;
    const route = activeRoute();
    const location = activeLocation(route);
    const empty = find('#map-empty');
    const content = find('#map-content');
    if (empty) empty.hidden = Boolean(route && location);
    if (content) content.hidden = !(route && location);
    renderRoutes();
    renderPointList(route, location);
    renderRouteControls();
    if (!route || !location) {
      setStatus('idle', 'NO ROUTE');
      return;
    }
    if (route.id !== state.activeRouteId || location.id !== state.activeLocationId) {
      state.activeRouteId = route.id;
      state.activeLocationId = location.id;
      try {
        persist(true);
      } catch (error) {
        console.warn('Could not save the map focus.', error);
      }
    }
    const inset = 50 / MAP_ZOOM;
    const plane = find('#map-tile-plane');
    if (plane) {
      plane.style.setProperty('--plane-size', `${MAP_ZOOM * 100}%`);
      plane.style.setProperty('--focus-x', `${-clamp(location.xPercent, inset, 100 - inset)}%`);
      plane.style.setProperty('--focus-y', `${-clamp(location.yPercent, inset, 100 - inset)}%`);
    }
    const visible = visibleLocations(route);
    setText('#map-name', location.mapName);
    setText('#map-query-title', route.title);
    setText('#map-location-name', location.markerName);
    const coordinates = `${Math.floor(location.x + 0.5)}, ${Math.floor(location.y + 0.5)}`;
    setText(
      '#map-location-meta',
      [location.typeLabel, regionLabelOf(location), coordinates].filter(Boolean).join(' · '),
    );
    setText('#map-location-index', `${visible.findIndex((entry) => entry.id === location.id) + 1} / ${visible.length}`);
    for (const action of ['previous', 'next', 'hide']) {
      const button = find(`[data-map-action="${action}"]`);
      if (button) button.disabled = visible.length < 2;
    }
    const reset = find('[data-map-action="reset"]');
    if (reset) reset.disabled = route.hiddenLocationIds.length === 0;
    setStatus('ready', location.tileSet ? 'HIGH DETAIL' : 'VERIFIED DATA');
    renderTiles(route, location);
  }

  function searchMessage(text) {
    const results = find('#map-search-results');
    if (!results) return;
    results.innerHTML = `<p class="map-search-message">${escapeHtml(text)}</p>`;
    results.hidden = false;
  }

  function renderSearchGroups(stale = false) {
    const results = find('#map-search-results');
    if (!results) return;
    if (searchGroups.length === 0) {
      results.replaceChildren();
      results.hidden = true;
      return;
    }
    const notice = stale ? '<p class="stale-cache-notice">Offline cache. These map records may be outdated.</p>' : '';
    results.innerHTML =
      notice +
      searchGroups
        .slice(0, MAX_SEARCH_GROUPS)
        .map((group, index) => {
          const meta = [...new Set([group.mapName, group.regionLabel, group.typeLabel].filter(Boolean))].join(' · ');
          return (
            `<button type="button" class="map-search-result" data-map-result="${index}">` +
            '<span class="map-result-pin">⌖</span>' +
            `<span class="map-result-text"><b>${escapeHtml(group.title)}</b><small>${escapeHtml(meta)}</small></span>` +
            `<span class="map-result-count">${group.locations.length}</span></button>`
          );
        })
        .join('');
    results.hidden = false;
  }

  async function runMapSearch() {
    clearTimeout(searchTimer);
    searchTimer = null;
    const sequence = ++searchSequence;
    const query = String(find('#map-search-input')?.value ?? '')
      .trim()
      .slice(0, 100);
    if (query.length < 2) {
      searchGroups = [];
      renderSearchGroups();
      const route = activeRoute();
      if (route && activeLocation(route)) setStatus('ready', 'VERIFIED DATA');
      else setStatus('idle', 'NO ROUTE');
      return;
    }
    setStatus('loading', 'SEARCHING MAP');
    searchMessage('Searching verified map locations...');
    let outcome;
    try {
      outcome = await fetchMap(query);
    } catch (error) {
      if (sequence !== searchSequence) return;
      console.warn('Map search failed.', error);
      searchGroups = [];
      searchMessage('Map service is not available.');
      setStatus('offline', 'MAP OFFLINE');
      return;
    }
    // A newer search owns the results.
    if (sequence !== searchSequence) return;
    const { reply, cachedAt } = outcome;
    const locations = replyLocations(reply);
    const filter = isObject(reply) && isObject(reply.matchedFilter) ? str(reply.matchedFilter.label, 120) : '';
    searchGroups = groupLocations(locations, filter);
    if (searchGroups.length === 0) {
      searchMessage('No tracked map locations found.');
      setStatus('idle', 'NO MAP RESULT');
      return;
    }
    const stale = cachedAt !== null && cachedAt !== undefined;
    renderSearchGroups(stale);
    if (stale) {
      setStatus('offline', 'STALE MAP CACHE');
    } else {
      const total = Number(reply.totalMatches);
      setStatus('ready', `${Number.isFinite(total) && total !== 0 ? total : locations.length} MAP PINS`);
    }
  }

  function openFullMap() {
    const route = activeRoute();
    const location = activeLocation(route);
    const path = route?.sourcePath?.startsWith('/') ? route.sourcePath : (location?.path ?? '');
    if (path) onOpenPath?.(path);
  }

  const CLICK_ACTIONS = [
    ['mapResult', (value) => routeFromGroup(Number(value))],
    ['mapLocation', focusLocation],
    ['mapRoute', selectRoute],
    ['mapRemove', removeRoute],
    ['mapPoint', focusLocation],
    ['mapMove', (value, element) => movePoint(element.dataset.mapPointId, value === 'up' ? -1 : 1)],
    ['mapToggle', togglePoint],
    [
      'mapAction',
      (value) => {
        if (value === 'previous') stepLocation(-1);
        else if (value === 'next') stepLocation(1);
        else if (value === 'hide') hideActiveLocation();
        else if (value === 'reset') resetHiddenLocations();
        else if (value === 'undo') undoLastChange();
        else if (value === 'open') openFullMap();
      },
    ],
  ];

  function attributeName(key) {
    return `data-${key.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`)}`;
  }

  function handleClick(event) {
    for (const [key, act] of CLICK_ACTIONS) {
      const element = event.target.closest?.(`[${attributeName(key)}]`);
      if (!element || !root.contains(element)) continue;
      if (key === 'mapMove' && !element.dataset.mapPointId) continue;
      if (element.disabled) return;
      act(element.dataset[key], element);
      return;
    }
  }

  if (root) {
    const form = find('#map-search-form');
    const input = find('#map-search-input');
    form?.addEventListener('submit', (event) => {
      event.preventDefault();
      void runMapSearch();
    });
    input?.addEventListener('input', () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => void runMapSearch(), MAP_SEARCH_DELAY_MS);
    });
    root.addEventListener('change', (event) => {
      if (event.target.id === 'map-route-type') setRouteType(event.target.value);
      else if (event.target.id === 'map-route-link') setRouteLink(event.target.value);
    });
    root.addEventListener('click', handleClick);
    const typeSelect = find('#map-route-type');
    if (typeSelect && typeSelect.options.length === 0) {
      typeSelect.innerHTML = routeTypes
        .map((type) => `<option value="${type}">${humanizeMapLabel(type)}</option>`)
        .join('');
    }
  }

  render();
  const upgrading = upgradeOnStart ? upgradeSavedRoutes() : Promise.resolve();

  return {
    render,
    refreshLinks,
    addQuery,
    addPin,
    addRoute,
    removeRoute,
    clearRoutes,
    undoLastChange,
    snapshot,
    // For the view's own controls and for tests.
    selectRoute,
    focusLocation,
    stepLocation,
    hideActiveLocation,
    togglePoint,
    resetHiddenLocations,
    movePoint,
    setRouteType,
    setRouteLink,
    runMapSearch,
    upgradeSavedRoutes,
    upgrading,
    state: () => state,
    assetCacheSize: () => assetCache.size,
  };
}
