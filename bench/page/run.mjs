// Redraw and save cost of the HUD page in Debian's Chromium, at a typical state and at
// the largest state local storage takes. Run by hand: `node bench/page/run.mjs [rounds]`.
//
// One measured action is a real click on the priority picker, which ends in the page's
// whole-state save followed by renderAll(). The click runs synchronously, so the time
// from the click to the end of the page's setItem call is the save (building the state,
// JSON text, the write), and the rest of the click is the redraw. renderAll() is also
// timed alone through the module's own export, and a bare localStorage.setItem of the
// text the save wrote stands beside it. Last, the same clicks run with the page hidden, so
// the save is also timed without the browser's painting around it. Rounds alternate the
// two states; every figure is a median, because the machine may be shared.
import { startHudHarness } from '../../tests/support/browser.js';
import { hudState } from '../../tests/support/hud-state.js';
import { HUD_STORAGE_KEY } from '../../ui/state-migrations.js';

const MAP_STATE_KEY = 'velmora-hollet:map-state:v1';
const ROUNDS = Number(process.argv[2] ?? 5);
const CLICKS_PER_ROUND = 20;
const NOW = Date.now();

const range = (count, make) => Array.from({ length: count }, (_, index) => make(index));

function mission(profile, index) {
  return {
    id: `task-${profile}-${index}`,
    name: `Mission ${index} of character ${profile}, a name of ordinary length`,
    description: 'Personal mission objective',
    objectiveType: ['mission', 'dungeon', 'monster', 'collection', 'custom'][index % 5],
    reset: ['daily', 'weekly', 'none'][index % 3],
    priority: 'normal',
    current: index % 7,
    total: 10,
    order: index,
    sourceName: 'Bench',
    createdAt: NOW,
  };
}

function target(profile, index) {
  return {
    id: `target-${profile}-${index}`,
    name: `Target ${index}`,
    templateId: 'custom',
    route: '/map/route',
    current: index % 5,
    total: 20,
    status: 'active',
    createdAt: NOW,
  };
}

function route(index, points) {
  return {
    id: `route-${index}`,
    name: `Route ${index}`,
    sourcePath: '',
    points: range(points, (p) => ({ id: `point-${index}-${p}`, markerName: `Point ${p}`, x: p, y: index, hidden: false })),
  };
}

// Every character has `missions` missions and `targets` targets; `full` fills each list
// the page bounds to its limit.
function buildState({ missions, targets, full }) {
  const profiles = range(10, (i) => ({ id: `profile-${i}`, name: `Character ${i}`, className: 'Warden', level: 60 }));
  const profileTasks = Object.fromEntries(profiles.map((p, i) => [p.id, range(missions, (m) => mission(i, m))]));
  const profileTargets = Object.fromEntries(profiles.map((p, i) => [p.id, range(targets, (t) => target(i, t))]));
  const state = hudState({ profiles, activeProfileId: profiles[0].id, profileTasks, profileTargets });
  if (full) {
    Object.assign(state, {
      profileSimulators: Object.fromEntries(profiles.map((p) => [p.id, range(12, (s) => ({ id: `sim-${s}`, name: `Simulator ${s}` }))])),
      profileInventory: Object.fromEntries(profiles.map((p) => [p.id, range(200, (n) => ({
        id: `6:global:1.0:item:${n}`, name: `Item ${n}`, quantity: 1, acquiredAt: NOW, sourceTargetId: `target-${n}`,
      }))])),
      taskTemplates: range(30, (t) => ({ id: `template-${t}`, name: `Template ${t}`, tasks: range(50, (m) => mission(t, m)) })),
      taskHistory: range(200, (h) => ({ id: `history-${NOW}-${h}`, at: NOW, action: 'progress', taskId: `task-0-${h}`, taskName: 'Mission' })),
      taskUndoStack: range(20, (u) => ({ id: `undo-${NOW}-${u}`, label: 'Progress', at: NOW, profileTasks })),
      pendingTargetUpdates: range(20, (u) => ({ id: `target-update-profile-0-${u}`, targetId: `target-0-${u}`, targetName: 'Target' })),
      searchHistory: range(10, (s) => `search ${s}`),
      searchFavorites: range(30, (s) => ({ key: `favorite-${s}`, name: `Favorite ${s}` })),
    });
  }
  return state;
}

const mapState = (routes, points) => JSON.stringify({ routes: range(routes, (r) => route(r, points)), activeRouteId: 'route-0' });

// The longest text local storage of the page's origin accepts beside the map state.
async function storageLimit(hud, mapText) {
  const page = await hud.openPage({ path: '__seed' });
  const limit = await page.evaluate(({ key, mapKey, mapText: map }) => {
    localStorage.setItem(mapKey, map);
    let low = 0;
    let high = 64 * 1024 * 1024;
    while (high - low > 1024) {
      const middle = Math.floor((low + high) / 2);
      try {
        localStorage.setItem(key, 'x'.repeat(middle));
        low = middle;
      } catch {
        high = middle;
      }
    }
    localStorage.clear();
    return low;
  }, { key: HUD_STORAGE_KEY, mapKey: MAP_STATE_KEY, mapText });
  await hud.closePages();
  return limit;
}

// Grows missions per character (with as many targets) until the next step would not fit,
// keeping a margin for what a save adds.
function largestState(limit) {
  let missions = 30;
  const fits = (count) => JSON.stringify(buildState({ missions: count, targets: count, full: true })).length < limit * 0.95;
  while (fits(missions * 2)) missions *= 2;
  let step = missions / 2;
  while (step >= 1) {
    if (fits(missions + step)) missions += step;
    step = Math.floor(step / 2);
  }
  return { missions, state: buildState({ missions, targets: missions, full: true }) };
}

async function measure(hud, stateText, mapText) {
  const page = await hud.openPage({ storage: { [HUD_STORAGE_KEY]: stateText, [MAP_STATE_KEY]: mapText } });
  if (page.errors.length) throw page.errors[0];
  const result = await page.evaluate(async ({ key, clicks }) => {
    // The module the page loaded (its address carries a version query): importing plain
    // './app.js' would start a second copy of the page's script on the same document.
    const { renderAll } = await import(document.querySelector('script[type="module"][src*="app.js"]').src);
    const setItem = Storage.prototype.setItem;
    let savedAt = 0;
    let written = '';
    Storage.prototype.setItem = function timedSetItem(name, value) {
      setItem.call(this, name, value);
      if (name === key) {
        savedAt = performance.now();
        written = value;
      }
    };
    const picker = document.getElementById('priority-picker');
    const samples = { save: [], redrawAfterSave: [], renderAll: [], setItem: [], saveUnpainted: [] };
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const texts = [];
    // Click i sets the first task's priority, alternating, so every click changes the state.
    const click = (i) => {
      const button = picker.querySelector(`[data-priority="${i % 2 ? 'normal' : 'high'}"]`);
      savedAt = 0;
      const start = performance.now();
      button.click();
      const end = performance.now();
      if (!savedAt) throw new Error('the click did not save');
      return { save: savedAt - start, redrawAfterSave: end - savedAt };
    };
    for (let i = 0; i < clicks; i += 1) {
      const { save, redrawAfterSave } = click(i);
      samples.save.push(save);
      samples.redrawAfterSave.push(redrawAfterSave);
      if (texts.length < 2) texts.push(written);
      await nextFrame();

      const renderStart = performance.now();
      renderAll();
      samples.renderAll.push(performance.now() - renderStart);
      await nextFrame();
    }
    // The bare writes alternate the two texts the clicks saved, so each one changes the
    // stored value, one per frame as the clicks were. Each is a fresh copy made the way the
    // save makes its text, by JSON.stringify: a string the page already handed to storage
    // once, or one the browser made itself (TextDecoder's), is written measurably faster.
    for (let i = 0; i < clicks; i += 1) {
      const text = JSON.stringify(JSON.parse(texts[i % 2]));
      const bareStart = performance.now();
      setItem.call(localStorage, key, text);
      samples.setItem.push(performance.now() - bareStart);
      await nextFrame();
    }
    // The same clicks once more with the page not painted: what the save costs when the
    // browser's painting has not just taken back the memory its write needs.
    document.documentElement.style.visibility = 'hidden';
    for (let i = 0; i < clicks; i += 1) {
      samples.saveUnpainted.push(click(i).save);
      await nextFrame();
    }
    document.documentElement.style.visibility = '';
    Storage.prototype.setItem = setItem;
    return { samples, textLength: written.length };
  }, { key: HUD_STORAGE_KEY, clicks: CLICKS_PER_ROUND });
  if (page.errors.length) throw page.errors[0];
  await hud.closePages();
  return result;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const hud = await startHudHarness();
try {
  const typicalMap = mapState(10, 10);
  const largestMap = mapState(20, 100);
  const limit = await storageLimit(hud, largestMap);
  const largest = largestState(limit);
  const cases = [
    { name: 'typical: 10 characters x 30 missions, 20 targets, 10 routes',
      text: JSON.stringify(buildState({ missions: 30, targets: 20, full: false })), map: typicalMap },
    { name: `largest: 10 characters x ${largest.missions} missions and targets, every list full, 20 routes x 100 points`,
      text: JSON.stringify(largest.state), map: largestMap },
  ];
  const collected = cases.map(() => ({ textLength: 0 }));
  for (let round = 1; round <= ROUNDS; round += 1) {
    for (const [index, entry] of cases.entries()) {
      const { samples, textLength } = await measure(hud, entry.text, entry.map);
      for (const [name, list] of Object.entries(samples)) (collected[index][name] ??= []).push(...list);
      collected[index].textLength = textLength;
      process.stderr.write(`round ${round} ${entry.name.split(':')[0]}: save ${median(samples.save).toFixed(2)} ms, `
        + `renderAll ${median(samples.renderAll).toFixed(2)} ms\n`);
    }
  }
  const ms = (value) => value.toFixed(2).padStart(9);
  console.log(`\nmedians of ${ROUNDS} rounds x ${CLICKS_PER_ROUND} clicks, milliseconds (storage limit ${limit} characters)`);
  console.log(`${'state'.padEnd(10)} ${'text KB'.padStart(9)} ${'renderAll'.padStart(9)} ${'redraw*'.padStart(9)} `
    + `${'save'.padStart(9)} ${'setItem'.padStart(9)} ${'save/set'.padStart(9)} ${'unpainted'.padStart(9)}`);
  for (const [index, entry] of cases.entries()) {
    const c = collected[index];
    const save = median(c.save);
    const bare = median(c.setItem);
    console.log(`${entry.name.split(':')[0].padEnd(10)} ${String(Math.round(c.textLength / 1000)).padStart(9)} `
      + `${ms(median(c.renderAll))} ${ms(median(c.redrawAfterSave))} ${ms(save)} ${ms(bare)} ${(save / bare).toFixed(2).padStart(9)}`
      + ` ${ms(median(c.saveUnpainted))}`);
  }
  console.log('redraw*: the rest of the click after the save (renderAll and the state publish)');
  console.log('unpainted: the save of the same click with the page hidden (visibility: hidden), so not painted');
  for (const entry of cases) console.log(`  ${entry.name}`);
} finally {
  await hud.close();
}
