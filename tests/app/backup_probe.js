// Runs inside the real program's pages (HOLLET_PAGE_PROBE) for the backup test and writes to
// standard error, one line per report:
//   HOLLET-BACKUP {"label":"settings","event":"load","server":"Global","export":[x,y],"import":[x,y]}
//   HOLLET-BACKUP {"label":"settings","event":"status","text":"BACKUP SAVED TO DOWNLOADS"}
//   HOLLET-BACKUP {"label":"settings","event":"confirm","question":"Import backup from ...?"}
// "load" comes once per page load, after its first drawing, with the stored server settings'
// name and where to click the backup buttons; "confirm" just before the page asks.
(() => {
  const label = globalThis.__ZORVEL_RUNTIME__?.window?.current?.()?.label ?? 'page';
  const root = document.documentElement;
  const say = (report) => console.log(`HOLLET-BACKUP ${JSON.stringify({ label, ...report })}`);
  const center = (id) => {
    const rect = document.getElementById(id)?.getBoundingClientRect();
    return rect ? [Math.round(rect.left + rect.width / 2), Math.round(rect.top + rect.height / 2)] : null;
  };
  const storedServer = () => {
    try {
      return JSON.parse(localStorage.getItem('velmora-hollet:hud-state:v6'))?.serverSettings?.name ?? null;
    } catch {
      return null;
    }
  };
  const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

  const ask = window.confirm.bind(window);
  window.confirm = (question) => {
    say({ event: 'confirm', question });
    return ask(question);
  };

  let loaded = false;
  const reportLoad = async () => {
    if (loaded || root.dataset.firstRedraw !== 'done') return;
    loaded = true;
    await afterPaint();
    say({ event: 'load', server: storedServer(), export: center('export-backup'), import: center('import-backup') });
    const status = document.getElementById('data-tools-status');
    new MutationObserver(() => {
      if (status.textContent) say({ event: 'status', text: status.textContent });
    }).observe(status, { childList: true, characterData: true, subtree: true });
  };
  new MutationObserver(() => void reportLoad()).observe(root, {
    attributes: true,
    attributeFilter: ['data-first-redraw'],
  });
  void reportLoad();
})();
