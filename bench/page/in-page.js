// The measurement itself, run inside the HUD page by both engines as the same plain script
// (no module: Chromium gets it through Playwright, WebKitGTK as the program's page probe).
// It defines globalThis.measureHudPage({ key, clicks }), which resolves to the samples of
// `clicks` repetitions, in milliseconds:
//
//   save     a real click on the priority picker, from the click to the end of the page's
//            setItem call: building the state, its JSON text and the write
//   write    the part of the save inside the page's setItem call
//   render   renderAll() through the page module's own export, alone
//   setItem  a bare localStorage.setItem of the text a click saved
//   least    the least any save of that text can take: one fresh string joined from two
//            ready halves of it, then written
//
// Each sample is taken one frame after the last, so every write and redraw follows a paint
// as a player's would. WebKit's clock is coarse (a millisecond or so), so a single sample
// says little; callers average many.
globalThis.measureHudPage = async ({ key, clicks }) => {
  // The module the page loaded (its address carries a version query): importing plain
  // './app.js' would start a second copy of the page's script on the same document.
  const { renderAll } = await import(document.querySelector('script[type="module"][src*="app.js"]').src);
  const setItem = Storage.prototype.setItem;
  let savedAt = 0;
  let writeTime = 0;
  let written = '';
  Storage.prototype.setItem = function timedSetItem(name, value) {
    const writeStart = performance.now();
    setItem.call(this, name, value);
    if (name === key) {
      savedAt = performance.now();
      writeTime = savedAt - writeStart;
      written = value;
    }
  };
  const picker = document.getElementById('priority-picker');
  const samples = { save: [], write: [], render: [], setItem: [], least: [] };
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const texts = [];
  try {
    // Click i sets the first task's priority, alternating, so every click changes the state.
    for (let i = 0; i < clicks; i += 1) {
      const button = picker.querySelector(`[data-priority="${i % 2 ? 'normal' : 'high'}"]`);
      savedAt = 0;
      const start = performance.now();
      button.click();
      if (!savedAt) throw new Error('the click did not save');
      samples.save.push(savedAt - start);
      samples.write.push(writeTime);
      if (texts.length < 2) texts.push(written);
      await nextFrame();

      const renderStart = performance.now();
      renderAll();
      samples.render.push(performance.now() - renderStart);
      await nextFrame();
    }
    // The bare writes alternate the two texts the clicks saved, so each one changes the
    // stored value. Each is a fresh copy made the way the save makes its text, by
    // JSON.stringify: a string already handed to storage once is written measurably faster.
    for (let i = 0; i < clicks; i += 1) {
      const text = JSON.stringify(JSON.parse(texts[i % 2]));
      const start = performance.now();
      setItem.call(localStorage, key, text);
      samples.setItem.push(performance.now() - start);
      await nextFrame();
    }
    for (let i = 0; i < clicks; i += 1) {
      const text = texts[i % 2];
      const halves = [text.slice(0, text.length >> 1), text.slice(text.length >> 1)];
      await nextFrame();
      const start = performance.now();
      setItem.call(localStorage, key, halves.join(''));
      samples.least.push(performance.now() - start);
      await nextFrame();
    }
  } finally {
    Storage.prototype.setItem = setItem;
  }
  return { samples, textLength: written.length, clockStep: clockStep() };
};

// The smallest step performance.now() takes, in milliseconds.
function clockStep() {
  let step = Infinity;
  for (let i = 0; i < 20; i += 1) {
    const start = performance.now();
    let next = start;
    while (next === start) next = performance.now();
    step = Math.min(step, next - start);
  }
  return step;
}

// The longest text local storage takes under `key` beside `mapText` under `mapKey`; the
// storage is left empty.
globalThis.hudStorageLimit = ({ key, mapKey, mapText }) => {
  localStorage.setItem(mapKey, mapText);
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
};
