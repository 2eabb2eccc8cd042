/* global __PLAN__, hudStorageLimit, measureHudPage -- the plan is filled in by run.mjs; the rest comes from in-page.js */
// Drives measureHudPage (in-page.js) inside the real program's main window, given to the
// program as its page probe together with in-page.js and the plan that run.mjs writes into
// `plan` below. It reports on the console, which the program then writes out, one line
// per report:  HOLLET-BENCH {"limit":n} | {"step":i,"caseIndex":c,...} | {"done":true} | {"error":"..."}
//
// Plan { limit: { key, mapKey, mapText } }: report the storage limit once the page is drawn.
// Plan { key, mapKey, clicks, cases: [{ text, map }], steps: [caseIndex...] }: for each step,
// one page load writes the case's state and map into local storage and reloads, so the page
// starts from them as it would at a player's start; the next load measures and moves on.
(() => {
  const plan = __PLAN__;
  if (globalThis.__ZORVEL_RUNTIME__?.window?.current?.()?.label !== 'main') return;
  const say = (report) => console.log(`HOLLET-BENCH ${JSON.stringify(report)}`);
  addEventListener('error', (event) => say({ error: String(event.error?.stack ?? event.message) }));
  addEventListener('unhandledrejection', (event) => say({ error: String(event.reason?.stack ?? event.reason) }));
  const STEP = 'hollet-bench-step';
  const SEEDED = 'hollet-bench-seeded';
  const root = document.documentElement;
  const drawn = () =>
    new Promise((resolve) => {
      const done = () => root.dataset.firstRedraw === 'done';
      if (done()) return resolve();
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(root, { attributes: true, attributeFilter: ['data-first-redraw'] });
    });
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  async function run() {
    if (plan.limit) {
      await drawn();
      say({ limit: hudStorageLimit(plan.limit) });
      return;
    }
    const step = Number(sessionStorage.getItem(STEP) ?? 0);
    if (step >= plan.steps.length) {
      say({ done: true });
      return;
    }
    const caseIndex = plan.steps[step];
    if (sessionStorage.getItem(SEEDED) !== String(step)) {
      // The page's own writes from here to the reload would overwrite the seed.
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function held(name, value) {
        if (this === localStorage && (name === plan.key || name === plan.mapKey)) return;
        setItem.call(this, name, value);
      };
      setItem.call(localStorage, plan.key, plan.cases[caseIndex].text);
      setItem.call(localStorage, plan.mapKey, plan.cases[caseIndex].map);
      sessionStorage.setItem(SEEDED, String(step));
      location.reload();
      return;
    }
    await drawn();
    await pause(500);
    const result = await measureHudPage({ key: plan.key, clicks: plan.clicks });
    say({ step, caseIndex, ...result });
    sessionStorage.setItem(STEP, String(step + 1));
    location.reload();
  }
  run().catch((error) => say({ error: String(error?.stack ?? error) }));
})();
