import { useEffect, useRef, type RefObject } from 'react';

const CANDIDATES = 'a[href],button,input,select,textarea,[tabindex],[contenteditable="true"]';
const INNER_DIALOG = '[role="dialog"],[role="alertdialog"]';

function hiddenBetween(el: HTMLElement, root: HTMLElement, seen: Map<HTMLElement, boolean>): boolean {
  for (let n: HTMLElement | null = el; n && n !== root.parentElement; n = n.parentElement) {
    const known = seen.get(n);
    if (known !== undefined) {
      return known;
    }
    const style = getComputedStyle(n);
    const hidden = n.hidden === true || n.hasAttribute('inert') || style.display === 'none' || style.visibility === 'hidden';
    seen.set(n, hidden);
    if (hidden) {
      return true;
    }
  }
  return false;
}

/** The controls Tab reaches inside `root`, in document order. */
export function tabStops(root: HTMLElement): HTMLElement[] {
  const seen = new Map<HTMLElement, boolean>();
  return Array.from(root.querySelectorAll<HTMLElement>(CANDIDATES)).filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && !hiddenBetween(el, root, seen),
  );
}

/**
 * The stop Tab (or Shift+Tab) goes to from `from`: the next one in document order, from the
 * last to the first and back; from an element that is no stop, the first stop after it.
 */
export function nextStop(stops: readonly HTMLElement[], from: Element | null, backwards: boolean): number {
  const n = stops.length;
  const at = from ? stops.indexOf(from as HTMLElement) : -1;
  if (at !== -1) {
    return (at + (backwards ? n - 1 : 1)) % n;
  }
  if (!from || from === document.body) {
    return backwards ? n - 1 : 0;
  }
  const after = stops.findIndex((s) => (from.compareDocumentPosition(s) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0);
  if (backwards) {
    return after <= 0 ? n - 1 : after - 1;
  }
  return after === -1 ? 0 : after;
}

/**
 * Where the focus is held: a question drawn inside a dialog (over its content) holds it in
 * turn, so the controls it covers cannot be reached behind it.
 */
function scopeOf(panel: HTMLElement): HTMLElement {
  const inner = Array.from(panel.querySelectorAll<HTMLElement>(INNER_DIALOG));
  return inner.length > 0 ? inner[inner.length - 1]! : panel;
}

const INITIAL_WAIT_MS = 60_000;
const USER_ACTS = ['pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

// Dialogs open over one another (a dialog's own question, a preview over a dialog): only the
// last one opened answers the keys and holds the focus.
const open: object[] = [];

export interface DialogFocusOptions {
  /** Called on Escape anywhere in the dialog, unless a control inside used the key first. */
  onEscape: () => void;
  /**
   * The control to focus when the dialog opens, or null when it is not drawn yet; when it is
   * missing the first control is focused. Asked again whenever `initialKey` changes while the
   * focus is still on no control of the dialog (content that comes after a reply).
   */
  initial?: () => HTMLElement | null;
  initialKey?: unknown;
  /** For a dialog that stays mounted while hidden: the focus is held only while this is true. */
  open?: boolean;
}

/**
 * Holds the keyboard focus inside a dialog while it is mounted: its first useful control takes
 * the focus, Tab and Shift+Tab cycle through its controls, Escape closes it from anywhere
 * inside, and when it closes the focus goes back to the control that had it before.
 */
export function useDialogFocus(panel: RefObject<HTMLElement | null>, options: DialogFocusOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const shown = options.open ?? true;
  // Read while the dialog is first drawn: a control of its own with autoFocus has the focus
  // before any effect runs.
  const opener = useRef<Element | null>(null);
  const wasShown = useRef(false);
  if (shown && !wasShown.current) {
    opener.current = document.activeElement;
  }
  wasShown.current = shown;

  useEffect(() => {
    if (!shown) {
      return;
    }
    const entry = {};
    open.push(entry);
    const before = opener.current instanceof HTMLElement ? opener.current : null;
    const top = () => open[open.length - 1] === entry;
    let backwards = false;

    const onKey = (e: KeyboardEvent) => {
      const root = panel.current;
      if (!root || !top()) {
        return;
      }
      if (e.key === 'Escape') {
        if (!e.defaultPrevented) {
          e.preventDefault();
          latest.current.onEscape();
        }
        return;
      }
      if (e.key !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) {
        return;
      }
      // Moved here rather than by the engine, whose next stop after the last control is the
      // window behind the backdrop.
      e.preventDefault();
      backwards = e.shiftKey;
      const stops = tabStops(scopeOf(root));
      if (stops.length === 0) {
        root.focus();
        return;
      }
      stops[nextStop(stops, document.activeElement, e.shiftKey)]!.focus();
    };

    // Focus that leaves by any other way (a click on the backdrop, a control that disappears)
    // comes back to the end it left by.
    const onFocusIn = (e: FocusEvent) => {
      const root = panel.current;
      if (!root || !top() || !(e.target instanceof Node) || root.contains(e.target)) {
        return;
      }
      const stops = tabStops(scopeOf(root));
      (backwards ? stops[stops.length - 1] : stops[0])?.focus() ?? root.focus();
    };

    // A question drawn inside the dialog takes the focus with it when it is answered; the focus
    // comes back to the dialog's control that had it before the question, or to the dialog.
    // (Other controls that go, like cards drawn only near the view, are left to Tab, which
    // starts again at the first control: putting the focus back there would move the view.)
    let resting: HTMLElement | null = null;
    const onFocusInside = (e: FocusEvent) => {
      const root = panel.current;
      if (root && e.target instanceof HTMLElement && root.contains(e.target) && scopeOf(root) === root) {
        resting = e.target;
      }
    };
    const answered = (records: MutationRecord[]) =>
      records.some((r) =>
        Array.from(r.removedNodes).some((n) => n instanceof Element && (n.matches(INNER_DIALOG) || n.querySelector(INNER_DIALOG) !== null)),
      );
    const lost = new MutationObserver((records) => {
      const root = panel.current;
      const now = document.activeElement;
      if (!root || !top() || (now && now !== document.body) || !answered(records)) {
        return;
      }
      const scope = scopeOf(root);
      (resting?.isConnected && scope.contains(resting) ? resting : scope).focus({ preventScroll: true });
    });
    if (panel.current) {
      lost.observe(panel.current, { childList: true, subtree: true });
    }

    window.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('focusin', onFocusInside);
    return () => {
      lost.disconnect();
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('focusin', onFocusInside);
      open.splice(open.indexOf(entry), 1);
      const now = document.activeElement;
      if (before?.isConnected && (!now || now === document.body || !now.isConnected || panel.current?.contains(now))) {
        before.focus();
      }
    };
  }, [panel, shown]);

  // The first useful control, once it is drawn; a control the user reached first is left alone.
  const { initialKey } = options;
  useEffect(() => {
    const root = panel.current;
    if (!root || !shown) {
      return;
    }
    // True once the focus is on a control of the dialog, by this or by the user.
    const settle = (): boolean => {
      const now = document.activeElement;
      if (now && now !== root && root.contains(now)) {
        return true;
      }
      const target = latest.current.initial ? latest.current.initial() : (tabStops(scopeOf(root))[0] ?? null);
      if (target) {
        target.focus();
        return true;
      }
      if (!root.contains(now)) {
        root.focus();
      }
      return false;
    };
    if (settle()) {
      return;
    }
    // What the control belongs to may come after a reply and a few frames of drawing: each
    // change of the dialog's content looks again, until the user acts in the dialog (the focus
    // is then theirs to place) or a minute has passed.
    const started = Date.now();
    const drawn = new MutationObserver(() => {
      if (settle() || Date.now() - started > INITIAL_WAIT_MS) {
        stop();
      }
    });
    drawn.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ['tabindex', 'disabled'] });
    const stop = () => {
      drawn.disconnect();
      for (const e of USER_ACTS) {
        root.removeEventListener(e, stop, true);
      }
    };
    for (const e of USER_ACTS) {
      root.addEventListener(e, stop, { capture: true, passive: true });
    }
    return stop;
  }, [panel, initialKey, shown]);
}
