// Runs inside the real program's HUD page (HOLLET_PAGE_PROBE) for hud_window_test.sh and writes
// to the console, which the web view copies to standard error:
//   HUD-TEXT {"id":"search-input","value":"..."}   on every edit of a text field;
//   HUD-POINTS {"view":"...","points":{...}}       after the page's first redraw and after every
//     click, once the change is drawn: client points (CSS pixels) that hit the Search tab, the
//     Search field, a bare spot of the header and the panel's part of the south-east handle.
(() => {
  const root = document.documentElement;
  const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  // A point inside the element where it (or a child that `accept`s) is hit and, when given,
  // inside `within` too, so that it lies in the window's outline.
  const hitPoint = (element, { accept = () => true, within = null } = {}) => {
    if (!element) return null;
    const box = element.getBoundingClientRect();
    const limit = within?.getBoundingClientRect();
    for (let y = Math.ceil(box.top) + 1; y < box.bottom; y += 2) {
      for (let x = Math.ceil(box.left) + 1; x < box.right; x += 2) {
        if (limit && (x < limit.left + 1 || x > limit.right - 2 || y < limit.top + 1 || y > limit.bottom - 2)) continue;
        const hit = document.elementFromPoint(x, y);
        if (element.contains(hit) && accept(hit)) return [x, y];
      }
    }
    return null;
  };

  async function report() {
    await afterPaint();
    const panel = document.querySelector('.hud-panel');
    console.log(
      `HUD-POINTS ${JSON.stringify({
        view: document.querySelector('.view.is-visible')?.dataset.view ?? '',
        points: {
          searchTab: hitPoint(document.querySelector('.tab[data-view="search"]')),
          searchField: hitPoint(document.getElementById('search-input')),
          // Anywhere in the header but its buttons and fields.
          header: hitPoint(document.querySelector('.hud-header'), { accept: (hit) => !hit.closest('button,input') }),
          southEast: hitPoint(document.querySelector('[data-resize-direction="SouthEast"]'), { within: panel }),
        },
        boxes: Object.fromEntries(
          ['.hud-panel', '[data-resize-direction="SouthEast"]'].map((selector) => {
            const box = document.querySelector(selector)?.getBoundingClientRect();
            return [selector, box ? [box.left, box.top, box.right, box.bottom].map(Math.round) : null];
          }),
        ),
      })}`,
    );
  }

  document.addEventListener(
    'input',
    (event) => {
      const field = event.target;
      if (field instanceof HTMLInputElement)
        console.log(`HUD-TEXT ${JSON.stringify({ id: field.id, value: field.value })}`);
    },
    true,
  );
  document.addEventListener('click', () => void report(), true);
  const started = () => root.dataset.firstRedraw === 'done';
  if (started()) void report();
  else {
    const observer = new MutationObserver(() => {
      if (!started()) return;
      observer.disconnect();
      void report();
    });
    observer.observe(root, { attributes: true, attributeFilter: ['data-first-redraw'] });
  }
})();
