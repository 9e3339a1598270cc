// Run inside the page (shipped as source): shared by the browser and the real-window tests.

/**
 * Where the settings dialog lies in the window: whether its header and close button are the
 * topmost elements along their middle, at their top and bottom edges (not under the title bar, not outside the window), and
 * whether its body scrolls to its last control.
 */
export function settingsLayout() {
  const el = (id) => document.querySelector(`[data-testid="${id}"]`);
  const onTop = (id) => {
    const r = el(id).getBoundingClientRect();
    const x = r.left + r.width / 2;
    const inWindow = r.top >= 0 && r.bottom <= window.innerHeight && r.left >= 0 && r.right <= window.innerWidth;
    // Its top and bottom edges both: a header half under the title bar is not in view.
    return inWindow && [r.top + 1, r.bottom - 1].every((y) => !!document.elementFromPoint(x, y)?.closest(`[data-testid="${id}"]`));
  };
  const body = el('settings-body');
  const scrolls = body.scrollHeight > body.clientHeight;
  body.scrollTop = body.scrollHeight;
  const last = el('feedback-copy').getBoundingClientRect();
  const bodyBox = body.getBoundingClientRect();
  const result = {
    window: `${window.innerWidth}x${window.innerHeight}`,
    dialogTop: Math.round(el('settings-dialog').getBoundingClientRect().top),
    titleBarBottom: Math.round(el('title-bar').getBoundingClientRect().bottom),
    titleShown: onTop('settings-title'),
    closeShown: onTop('settings-close'),
    scrolls,
    lastControlReached: last.top >= bodyBox.top && last.bottom <= bodyBox.bottom + 0.5,
  };
  body.scrollTop = 0;
  return result;
}
