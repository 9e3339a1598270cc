// What the page benchmarks run inside the page (in a browser or in the real window), shared so
// that every benchmark measures the same things the same way.

/** In-page helpers, shipped as source: `page.evaluate(`(${pageHelpers})()`)` or an init script. */
export function pageHelpers() {
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      window.__longTasks.push({ start: e.startTime, ms: e.duration });
    }
  }).observe({ type: 'longtask', buffered: true });
  window.__frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  window.__until = (test, limit = 120000) =>
    new Promise((resolve) => {
      const t0 = performance.now();
      const check = () => (test() || performance.now() - t0 > limit ? resolve(performance.now()) : requestAnimationFrame(check));
      check();
    });
  /** A changed row of the diff list that lies at least partly inside the list's visible box. */
  window.__changedRowInView = () => {
    const list = document.querySelector('[data-testid="diff-list"]');
    if (!list) {
      return null;
    }
    const box = list.getBoundingClientRect();
    const rows = list.querySelectorAll('[data-row="insert"], [data-row="delete"], [data-row="replace"], [data-tag="insert"], [data-tag="delete"]');
    for (const row of rows) {
      const r = row.getBoundingClientRect();
      if (r.bottom > box.top && r.top < box.bottom && r.height > 0) {
        return row;
      }
    }
    return null;
  };
  /** Which of old and new lines the visible rows show (a replace row shows both). */
  window.__oldAndNewInView = () => {
    const list = document.querySelector('[data-testid="diff-list"]');
    const box = list.getBoundingClientRect();
    const seen = new Set();
    for (const row of list.querySelectorAll('[data-row], [data-tag]')) {
      const r = row.getBoundingClientRect();
      if (r.bottom > box.top && r.top < box.bottom && r.height > 0) {
        const kind = row.dataset.row ?? row.dataset.tag;
        if (kind === 'delete' || kind === 'replace') {
          seen.add('old');
        }
        if (kind === 'insert' || kind === 'replace') {
          seen.add('new');
        }
      }
    }
    return [...seen].sort().join('+') || 'none';
  };
  /** Whether the middle of the list's visible box shows a row (not an empty stand-in). */
  window.__rowAtMiddle = () => {
    const list = document.querySelector('[data-testid="diff-list"]');
    const box = list.getBoundingClientRect();
    const el = document.elementFromPoint(box.left + 200, (box.top + box.bottom) / 2);
    return !!el?.closest('[data-row], [data-tag], [data-testid="fold-row"], [data-testid="diff-card-header"], [data-testid="diff-left-out"]');
  };
}

/**
 * From a click on the version menu's Compare entry to a changed row on screen, then 1.5 s more
 * for whatever the rows set off; the header's counts and the first card's left-out note.
 * Needs pageHelpers and the menu open.
 */
export function compareToRows(page) {
  return page.evaluate(async () => {
    const since = window.__longTasks.length;
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-compare"]').click();
    const at = await window.__until(() => window.__changedRowInView());
    console.timeStamp('rows');
    await new Promise((res) => setTimeout(res, 1500));
    const card = document.querySelector('[data-testid="diff-file-card"]');
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    return {
      ms: at - t0,
      shown: !!window.__changedRowInView(),
      counts: document.querySelector('[data-testid="diff-header"] [data-testid="change-counts"]')?.textContent,
      leftOut: card?.querySelector('[data-testid="diff-left-out"]')?.textContent ?? '',
      body: card?.querySelector('[data-testid="binary-diff"]') ? 'bytes' : 'rows',
      oldAndNew: window.__oldAndNewInView(),
      goesOn: Array.from(card?.querySelectorAll('[data-testid="line-goes-on"]') ?? [], (e) => e.textContent),
      longest: Math.max(0, ...long.map((t) => t.ms)),
      long: long.map((t) => Math.round(t.ms)),
    };
  });
}

/**
 * Scrolls the list from top to bottom in jumps of `step` px (or in `jumps` equal jumps, as
 * dragging the scroll bar from end to end does), a frame after each; blank views and the
 * longest task.
 */
export function scrollThrough(page, step, jumps = 0) {
  return page.evaluate(async ([step, jumps]) => {
    const list = document.querySelector('[data-testid="diff-list"]');
    list.scrollTop = 0;
    await window.__frame();
    if (jumps > 0) {
      step = Math.ceil((list.scrollHeight - list.clientHeight) / jumps);
    }
    const since = window.__longTasks.length;
    const t0 = performance.now();
    let steps = 0;
    let blank = 0;
    let slowest = 0;
    let slowestAt = 0;
    let over50 = 0;
    while (list.scrollTop + list.clientHeight < list.scrollHeight - 1) {
      const s0 = performance.now();
      list.scrollTop += step;
      await window.__frame();
      if (performance.now() - s0 > 50) {
        over50++;
      }
      if (performance.now() - s0 > slowest) {
        slowest = performance.now() - s0;
        slowestAt = list.scrollTop;
      }
      if (!window.__rowAtMiddle()) {
        blank++;
      }
      steps++;
      if (steps > 20000) {
        break;
      }
    }
    return {
      step,
      steps,
      blank,
      slowest,
      slowestAt,
      over50,
      total: performance.now() - t0,
      height: list.scrollHeight,
      longest: Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)),
    };
  }, [step, jumps]);
}

/** One line of scrolling figures, as the benchmarks print them. */
export function scrollText(s) {
  const ms = (v) => `${Math.round(v)} ms`;
  return (
    `${s.steps} jumps of ${s.step} px over ${Math.round(s.height / 1000)}k px in ${ms(s.total)}, slowest jump to its frame ${ms(s.slowest)} (at ${Math.round(s.slowestAt / 1000)}k px), ${s.over50} over 50 ms, ` +
    `${s.blank} views without a row in the middle, longest task ${ms(s.longest)}`
  );
}
