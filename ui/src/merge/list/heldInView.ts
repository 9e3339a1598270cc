// A list that brings an item to its top holds it there a moment, while the items around it are
// drawn and take their real heights; the user's own scrolling ends that at once.

/** How long an item brought into view is held at the top, in ms, unless the user scrolls first. */
export const HOLD_MS = 1500;

/** Calls `release` on any input of the user's own on `el`; gives the function that stops listening. */
export function releaseOnInput(el: HTMLElement, release: () => void): () => void {
  const events = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;
  for (const e of events) {
    el.addEventListener(e, release, { passive: true });
  }
  return () => {
    for (const e of events) {
      el.removeEventListener(e, release);
    }
  };
}
