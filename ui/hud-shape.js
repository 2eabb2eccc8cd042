// The HUD outline, page side: measure the panel and the tabs in physical pixels and send
// them to the host, which lets the window take input only inside them. Clicks beside the
// panel then reach whatever lies beneath the HUD. Measurement is pure; attachHudShape wires
// it to the observers that tell when the boxes may have moved.
import { createCoalescedAsyncRunner } from './bridge-runtime.js';

// {width, height, rectangles} of the client area in physical pixels; hidden elements and
// boxes wholly outside the viewport give no rectangle, the others are clipped to it.
export function measureHudShape(viewport, elements) {
  const ratio = viewport.devicePixelRatio;
  const scale = typeof ratio === 'number' && ratio > 0 ? ratio : 1;
  const width = Math.round(viewport.innerWidth * scale);
  const height = Math.round(viewport.innerHeight * scale);
  const rectangles = [];
  for (const element of elements) {
    const box = element.getBoundingClientRect();
    if (!(box.width > 0) || !(box.height > 0)) continue;
    const left = Math.max(0, Math.round(box.left * scale));
    const top = Math.max(0, Math.round(box.top * scale));
    const right = Math.min(width, Math.round(box.right * scale));
    const bottom = Math.min(height, Math.round(box.bottom * scale));
    if (right <= left || bottom <= top) continue;
    rectangles.push({ left, top, right, bottom });
  }
  return { width, height, rectangles };
}

// A runner that measures and sends the shape unless it equals the last one the host
// accepted. A false reply or an error leaves that record, so the next run sends it again.
export function createHudShapeSync({ measure, apply, reportError }) {
  let appliedKey = '';
  return createCoalescedAsyncRunner(async () => {
    const shape = measure();
    const key = JSON.stringify(shape);
    if (key === appliedKey || shape.rectangles.length === 0) return;
    try {
      if (await apply(shape)) appliedKey = key;
    } catch (error) {
      reportError(error);
    }
  });
}

// Keeps the window's outline on the shell's panel and tabs: one measurement per animation
// frame after any size change, side switch or window resize, until the page is hidden.
export function attachHudShape(shell, invoke) {
  const elements = [shell.querySelector('.hud-panel'), ...shell.querySelectorAll('.tab')].filter(Boolean);
  const sync = createHudShapeSync({
    measure: () => measureHudShape(window, elements),
    apply: (shape) => invoke('set_hud_shape', { shape }),
    reportError: (error) => console.warn('Could not update the Hollet outline.', error),
  });
  let frame = 0;
  const schedule = () => {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      void sync();
    });
  };
  const resizeObserver = new ResizeObserver(schedule);
  for (const element of elements) resizeObserver.observe(element);
  // The side switch moves the boxes without resizing them.
  const sideObserver = new MutationObserver(schedule);
  sideObserver.observe(shell, { attributes: true, attributeFilter: ['data-side'] });
  window.addEventListener('resize', schedule);
  schedule();
  window.addEventListener(
    'pagehide',
    () => {
      resizeObserver.disconnect();
      sideObserver.disconnect();
      window.removeEventListener('resize', schedule);
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
    },
    { once: true },
  );
}
