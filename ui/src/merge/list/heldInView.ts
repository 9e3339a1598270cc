// A list that brings an item to its top holds it there a moment, while the items around it are
// drawn and take their real heights; the user's own scrolling ends that at once.
import { useEffect, useLayoutEffect, type MutableRefObject, type RefObject } from 'react';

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

/**
 * Holds the scrolling box `box` at `place(held)` while `hold` holds an item: from the item's
 * first drawing (`until` infinite until then) for HOLD_MS, or until the user's own input. The
 * box's scroll is reported at once, so what the new place shows is drawn before the frame.
 * `shown` changes when the box comes or goes.
 */
export function useHoldAtTop<T extends { until: number }>(
  box: RefObject<HTMLElement | null>,
  hold: MutableRefObject<T | null>,
  place: (held: T) => number,
  shown: unknown,
): void {
  useLayoutEffect(() => {
    const el = box.current;
    const held = hold.current;
    if (!el || !held) {
      return;
    }
    if (performance.now() > held.until) {
      hold.current = null;
      return;
    }
    if (held.until === Number.POSITIVE_INFINITY) {
      held.until = performance.now() + HOLD_MS;
    }
    const want = place(held);
    if (Math.abs(el.scrollTop - want) > 1) {
      el.scrollTop = want;
      el.dispatchEvent(new Event('scroll'));
    }
  });
  useEffect(() => {
    const el = box.current;
    return el
      ? releaseOnInput(el, () => {
          hold.current = null;
        })
      : undefined;
  }, [box, hold, shown]);
}
