/* global hudStorageLimit, measureHudPage -- defined in the page by in-page.js */
// Redraw and save cost of the HUD page in the program's own engine, WebKitGTK inside the
// real program, and in Debian's Chromium beside it, at a typical state and at the largest
// state local storage takes. Run it through bench/page/run.sh, which builds the program and
// gives it a display; by hand: `node bench/page/run.mjs PROGRAM [rounds] [clicks]` under X.
//
// Both engines run the same script (in-page.js) on the same state texts: a real click on
// the priority picker times the whole-state save, renderAll() is timed alone, and a bare
// localStorage.setItem of the saved text stands beside them, and so does the least any save
// of that text can take (one fresh string joined from ready parts, then written). Each round
// loads the page afresh with the state in local storage, in WebKitGTK from a fresh start of
// the program; rounds alternate the two states. WebKit's clock is coarse, so every figure
// is a mean over rounds x clicks samples.
//
// The largest state is the largest that both engines' local storage takes, so the two
// engines write the very same text. The last four lines are the figures, in milliseconds:
//   page <engine> <state> render=<ms> save=<ms> setitem=<ms>
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile, mkdir, chmod } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startHudHarness } from '../../tests/support/browser.js';
import { hudState } from '../../tests/support/hud-state.js';
import { HUD_STORAGE_KEY } from '../../ui/state-migrations.js';

const HERE = dirname(fileURLToPath(import.meta.url));
const MAP_STATE_KEY = 'velmora-hollet:map-state:v1';
const PROGRAM = process.argv[2];
const ROUNDS = Number(process.argv[3] ?? 4);
const CLICKS = Number(process.argv[4] ?? 50);
const PROGRAM_TIMEOUT_MS = 20 * 60 * 1000;
const NOW = Date.now();
if (!PROGRAM) throw new Error('usage: node bench/page/run.mjs PROGRAM [rounds] [clicks]');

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
    points: range(points, (p) => ({
      id: `point-${index}-${p}`,
      markerName: `Point ${p}`,
      x: p,
      y: index,
      hidden: false,
    })),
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
      profileSimulators: Object.fromEntries(
        profiles.map((p) => [p.id, range(12, (s) => ({ id: `sim-${s}`, name: `Simulator ${s}` }))]),
      ),
      profileInventory: Object.fromEntries(
        profiles.map((p) => [
          p.id,
          range(200, (n) => ({
            id: `6:global:1.0:item:${n}`,
            name: `Item ${n}`,
            quantity: 1,
            acquiredAt: NOW,
            sourceTargetId: `target-${n}`,
          })),
        ]),
      ),
      taskTemplates: range(30, (t) => ({
        id: `template-${t}`,
        name: `Template ${t}`,
        tasks: range(50, (m) => mission(t, m)),
      })),
      taskHistory: range(200, (h) => ({
        id: `history-${NOW}-${h}`,
        at: NOW,
        action: 'progress',
        taskId: `task-0-${h}`,
        taskName: 'Mission',
      })),
      taskUndoStack: range(20, (u) => ({ id: `undo-${NOW}-${u}`, label: 'Progress', at: NOW, profileTasks })),
      pendingTargetUpdates: range(20, (u) => ({
        id: `target-update-profile-0-${u}`,
        targetId: `target-0-${u}`,
        targetName: 'Target',
      })),
      searchHistory: range(10, (s) => `search ${s}`),
      searchFavorites: range(30, (s) => ({ key: `favorite-${s}`, name: `Favorite ${s}` })),
    });
  }
  return state;
}

const mapState = (routes, points) =>
  JSON.stringify({ routes: range(routes, (r) => route(r, points)), activeRouteId: 'route-0' });

// Grows missions per character (with as many targets) until the next step would not fit,
// keeping a margin for what a save adds.
function largestState(limit) {
  let missions = 30;
  const fits = (count) =>
    JSON.stringify(buildState({ missions: count, targets: count, full: true })).length < limit * 0.95;
  while (fits(missions * 2)) missions *= 2;
  let step = missions / 2;
  while (step >= 1) {
    if (fits(missions + step)) missions += step;
    step = Math.floor(step / 2);
  }
  return { missions, state: buildState({ missions, targets: missions, full: true }) };
}

const IN_PAGE = await readFile(join(HERE, 'in-page.js'), 'utf8');
const DRIVER = await readFile(join(HERE, 'webkit-driver.js'), 'utf8');
const log = (line) => process.stderr.write(`${line}\n`);

// ---- Chromium: the page served from ui/ by the test harness -------------------------

async function chromiumLimit(hud, mapText) {
  const page = await hud.openPage({ path: '__seed' });
  await page.evaluate(IN_PAGE);
  const limit = await page.evaluate((args) => hudStorageLimit(args), {
    key: HUD_STORAGE_KEY,
    mapKey: MAP_STATE_KEY,
    mapText,
  });
  await hud.closePages();
  return limit;
}

async function chromiumMeasure(hud, entry) {
  const page = await hud.openPage({ storage: { [HUD_STORAGE_KEY]: entry.text, [MAP_STATE_KEY]: entry.map } });
  await page.evaluate(IN_PAGE);
  const result = await page.evaluate((args) => measureHudPage(args), { key: HUD_STORAGE_KEY, clicks: CLICKS });
  if (page.errors.length) throw page.errors[0];
  await hud.closePages();
  return result;
}

// ---- WebKitGTK: the real program with the measuring script as its page probe --------

// Runs the program once with `plan` and calls onReport for each of the probe's reports
// until one returns true; the program (and every process it started) is ended then.
async function runProgram(plan, onReport) {
  const work = await mkdtemp(join(tmpdir(), 'hollet-page-bench-'));
  const dirs = Object.fromEntries(['home', 'data', 'config', 'cache', 'run'].map((name) => [name, join(work, name)]));
  await Promise.all(Object.values(dirs).map((dir) => mkdir(dir)));
  await chmod(dirs.run, 0o700);
  const probe = join(work, 'probe.js');
  await writeFile(probe, `${IN_PAGE}\n${DRIVER.replace('= __PLAN__;', () => `= ${JSON.stringify(plan)};`)}`);
  const child = spawn(PROGRAM, [], {
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.run,
      HOLLET_PAGE_PROBE: probe,
    },
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error('the program did not finish the benchmark in time')),
        PROGRAM_TIMEOUT_MS,
      );
      const finish = (error) => {
        clearTimeout(timer);
        if (error) reject(error);
        else resolve();
      };
      child.once('exit', (code, signal) => finish(new Error(`the program ended early (${signal ?? code})`)));
      for (const stream of [child.stdout, child.stderr]) {
        createInterface({ input: stream }).on('line', (line) => {
          // An error the page's script did not catch, the probe's own included.
          if (line.includes('CONSOLE JS ERROR')) finish(new Error(`in the page: ${line}`));
          const at = line.indexOf('HOLLET-BENCH ');
          if (at < 0) return;
          try {
            const report = JSON.parse(line.slice(at + 'HOLLET-BENCH '.length));
            if (report.error) finish(new Error(`in the page: ${report.error}`));
            else if (onReport(report)) finish();
          } catch (error) {
            finish(error);
          }
        });
      }
    });
  } finally {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
    await rm(work, { recursive: true, force: true });
  }
}

async function webkitLimit(mapText) {
  let limit = 0;
  await runProgram({ limit: { key: HUD_STORAGE_KEY, mapKey: MAP_STATE_KEY, mapText } }, (report) => {
    limit = report.limit;
    return true;
  });
  return limit;
}

// One start of the program per round, as a player's start: page loads after the first in
// one web process leave their garbage to the next, and its saves grew slower round by round.
async function webkitMeasure(cases, record) {
  for (let round = 1; round <= ROUNDS; round += 1) {
    for (const caseIndex of cases.keys()) {
      const { text, map } = cases[caseIndex];
      const plan = { key: HUD_STORAGE_KEY, mapKey: MAP_STATE_KEY, clicks: CLICKS, cases: [{ text, map }], steps: [0] };
      await runProgram(plan, (report) => {
        if (report.done) return true;
        record(caseIndex, report);
        return false;
      });
    }
  }
}

// ---- Figures ------------------------------------------------------------------------

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
// A write of a few megabytes now and then takes ten times its usual time; the means carry
// how many such samples a run happened to meet, so the spread is logged beside them.
const SLOW_MS = 10;
const spread = (values) =>
  `median ${median(values).toFixed(1)} ms, ${values.filter((value) => value > SLOW_MS).length} of ${values.length} over ${SLOW_MS} ms`;

function collector(engine, cases) {
  const collected = cases.map(() => ({
    save: [],
    write: [],
    render: [],
    setItem: [],
    least: [],
    textLength: 0,
    clockStep: Infinity,
  }));
  const record = (index, { samples, textLength, clockStep }) => {
    const entry = cases[index];
    // The save writes back what the page loaded, with the members it fills in on loading: a
    // shorter text means the page did not start from the seed (refused, cut short), and the
    // figures would be of another state.
    if (textLength < entry.text.length * 0.95) {
      throw new Error(
        `${engine} ${entry.name}: the page saved ${textLength} characters of a ${entry.text.length}-character state`,
      );
    }
    const c = collected[index];
    for (const name of ['save', 'write', 'render', 'setItem', 'least']) c[name].push(...samples[name]);
    c.textLength = textLength;
    c.clockStep = Math.min(c.clockStep, clockStep);
    log(
      `${engine} ${entry.name}: render ${mean(samples.render).toFixed(2)} ms, save ${mean(samples.save).toFixed(2)} ms ` +
        `(its write ${mean(samples.write).toFixed(2)} ms), setItem ${mean(samples.setItem).toFixed(2)} ms, ` +
        `least save ${mean(samples.least).toFixed(2)} ms`,
    );
  };
  return { collected, record };
}

const typicalMap = mapState(10, 10);
const largestMap = mapState(20, 100);
const limits = {};
const hud = await startHudHarness();
try {
  limits.chromium = await chromiumLimit(hud, largestMap);
  limits.webkitgtk = await webkitLimit(largestMap);
  log(`storage limits (characters beside the largest map): chromium ${limits.chromium}, webkitgtk ${limits.webkitgtk}`);
  const largest = largestState(Math.min(limits.chromium, limits.webkitgtk));
  const cases = [
    {
      name: 'typical',
      text: JSON.stringify(buildState({ missions: 30, targets: 20, full: false })),
      map: typicalMap,
      what: '10 characters x 30 missions, 20 targets, 10 routes',
    },
    {
      name: 'largest',
      text: JSON.stringify(largest.state),
      map: largestMap,
      what: `10 characters x ${largest.missions} missions and targets, every list full, 20 routes x 100 points`,
    },
  ];
  const results = {};
  results.webkitgtk = collector('webkitgtk', cases);
  await webkitMeasure(cases, results.webkitgtk.record);
  results.chromium = collector('chromium', cases);
  for (let round = 1; round <= ROUNDS; round += 1) {
    for (const index of cases.keys()) results.chromium.record(index, await chromiumMeasure(hud, cases[index]));
  }

  log(`\nmeans of ${ROUNDS} page loads x ${CLICKS} clicks per state and engine`);
  for (const [index, entry] of cases.entries()) {
    log(`  ${entry.name}: ${entry.what}, ${Math.round(results.webkitgtk.collected[index].textLength / 1000)} KB saved`);
  }
  for (const [engine, { collected }] of Object.entries(results)) {
    log(`  ${engine} clock step: ${collected.map((c) => `${c.clockStep.toFixed(3)} ms`).join(', ')}`);
  }
  // What no page code can go below: the text made once from ready parts, then written.
  for (const [engine, { collected }] of Object.entries(results)) {
    for (const [index, entry] of cases.entries()) {
      const c = collected[index];
      log(
        `  ${engine} ${entry.name}: least a save can take ${mean(c.least).toFixed(2)} ms ` +
          `(${(mean(c.least) / mean(c.setItem)).toFixed(2)} x setItem), save ${(mean(c.save) / mean(c.setItem)).toFixed(2)} x setItem`,
      );
      for (const name of ['save', 'setItem', 'least']) log(`    ${name}: ${spread(c[name])}`);
    }
  }
  log('');
  for (const [engine, { collected }] of Object.entries(results)) {
    for (const [index, entry] of cases.entries()) {
      const c = collected[index];
      console.log(
        `page ${engine} ${entry.name} render=${mean(c.render).toFixed(2)} save=${mean(c.save).toFixed(2)} ` +
          `setitem=${mean(c.setItem).toFixed(2)}`,
      );
    }
  }
} finally {
  await hud.close();
}
