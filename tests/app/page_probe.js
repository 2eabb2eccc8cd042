// Runs inside the real program's pages (HOLLET_PAGE_PROBE) and writes what the page drew to
// the console, which the web view then copies to standard error, one line per report, with
// the sizes of the view's key elements and where to click for the tabs, the character menu and
// the start-up card's close button:
//   HOLLET-PROBE {"label":"main","view":"now","language":"...","boxes":{...},"targets":{...}}
// A report is made after the page's first full redraw and after every switch of view, once
// the web view has drawn it, so a screenshot taken then shows that view.
(() => {
  // Key elements of each view; every view also reports itself, the active tab and the shell.
  const KEY_ELEMENTS = {
    now: ['#priority-card', '#task-name', '#complete-task', '#deck-summary', '#task-deck'],
    missions: ['#mission-center-header', '#mission-filters', '#mission-list'],
    'character-menu': ['#profile-menu', '#profile-list', '.profile-empty'],
  };
  const COMMON = ['.view.is-visible', '.tab.is-active', '#profile-switcher'];
  const label = globalThis.__ZORVEL_RUNTIME__?.window?.current?.()?.label ?? 'page';
  const root = document.documentElement;

  const size = (element) => {
    if (!element) return null;
    const rect = element.getBoundingClientRect();
    return [Math.round(rect.width), Math.round(rect.height)];
  };
  const center = (element) => {
    const rect = element.getBoundingClientRect();
    return [Math.round(rect.left + rect.width / 2), Math.round(rect.top + rect.height / 2)];
  };
  // Two animation frames: the web view has drawn the change. A web view that draws nothing
  // never gets here, so no report comes.
  const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  // The open character menu counts as a view of its own: it covers the one below.
  const shownView = () =>
    document.getElementById('profile-menu')?.hidden === false
      ? 'character-menu'
      : (document.querySelector('.view.is-visible')?.dataset.view ?? '');
  const started = () => root.dataset.firstRedraw === 'done';

  async function report(view) {
    await afterPaint();
    const selectors = [...COMMON, ...(KEY_ELEMENTS[view] ?? [])];
    console.log(
      `HOLLET-PROBE ${JSON.stringify({
        label,
        view,
        language: navigator.language,
        boxes: Object.fromEntries(selectors.map((selector) => [selector, size(document.querySelector(selector))])),
        targets: Object.fromEntries(
          [...document.querySelectorAll('.tab, #profile-switcher, #startup-dismiss')].map((element) => [
            element.dataset.view ?? element.id,
            center(element),
          ]),
        ),
      })}`,
    );
  }

  let reported = null;
  const check = () => {
    if (!started() || shownView() === reported) return;
    reported = shownView();
    void report(reported);
  };
  new MutationObserver(check).observe(root, {
    attributes: true,
    subtree: true,
    attributeFilter: ['data-first-redraw', 'class', 'hidden'],
  });
  check();
})();
