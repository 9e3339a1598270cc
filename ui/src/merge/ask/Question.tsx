import { useEffect, useId, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';

export interface Answer {
  testId: string;
  label: string;
  onClick: () => void;
  /** `back` leaves things as they are: Escape gives it. */
  kind: 'act' | 'back';
  /** `primary` for the answer expected, `danger` for one that loses work for good. */
  look: 'primary' | 'danger' | 'plain';
}

/**
 * The questions open now, the last opened last: Escape answers only the last, so that a card's
 * question and the dialog's leave question never both take one key.
 */
const open: object[] = [];

const ANSWER_CLASS: Record<Answer['look'], string> = {
  primary: 'bg-accent text-on-accent',
  danger: 'border border-red/50 text-red hover:bg-red-dim',
  plain: 'border border-border text-text-secondary hover:bg-bg-hover',
};

/**
 * A question before an act, with the same keys wherever it is asked: the `focus` answer has the
 * focus when it opens, Escape gives the `back` answer from anywhere, Enter gives the focused
 * answer, and on closing the focus goes back to where it was, when that is still there. In
 * front of the whole dialog (`over`), Tab keeps to its answers.
 */
export function Question(props: {
  testId: string;
  /** Amber where the answer changes what was decided, accent where it adds to it. */
  tone: 'accent' | 'amber';
  /** In front of everything else in the dialog, rather than in the line of what it asks about. */
  over?: boolean;
  /** The answers, in the order they stand; exactly one is `back`. */
  answers: readonly Answer[];
  /** The test id of the answer focused when the question opens. */
  focus: string;
  children: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  // The question is named by what it asks.
  const textId = useId();
  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    const self = {};
    open.push(self);
    const returnTo = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const buttons = Array.from(box.current?.querySelectorAll<HTMLButtonElement>('button') ?? []);
    buttons.find((b) => b.dataset.testid === latest.current.focus)?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || open.at(-1) !== self) {
        return;
      }
      // Before the dialog's own keys, which would take Escape as a way out of the dialog.
      e.preventDefault();
      e.stopPropagation();
      latest.current.answers.find((a) => a.kind === 'back')?.onClick();
    };
    window.addEventListener('keydown', onKey, true);
    const inside = box.current;
    return () => {
      window.removeEventListener('keydown', onKey, true);
      open.splice(open.indexOf(self), 1);
      // Only a focus the question held goes back: one the user moved elsewhere stays there.
      const active = document.activeElement;
      const held = active === null || active === document.body || (inside?.contains(active) ?? false);
      if (held && returnTo?.isConnected && !(returnTo as HTMLButtonElement).disabled) {
        returnTo.focus({ preventScroll: true });
      }
    };
  }, []);

  const onKeyDown = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    if (e.key === 'Enter' && target instanceof HTMLButtonElement) {
      // Answered here rather than by the button's own activation, which differs between engines.
      e.preventDefault();
      e.stopPropagation();
      target.click();
    } else if (e.key === 'Tab' && props.over) {
      const buttons = Array.from(box.current?.querySelectorAll<HTMLButtonElement>('button') ?? []);
      const at = buttons.indexOf(target as HTMLButtonElement);
      const next = buttons[(at + (e.shiftKey ? buttons.length - 1 : 1)) % buttons.length];
      if (next) {
        e.preventDefault();
        next.focus();
      }
    }
  };

  const answers = (
    <div className={`flex shrink-0 gap-2 ${props.over ? 'mt-3 justify-end' : ''}`}>
      {props.answers.map((a) => (
        <button
          key={a.testId}
          type="button"
          data-testid={a.testId}
          onClick={a.onClick}
          className={`rounded px-3 py-1 text-xs ${ANSWER_CLASS[a.look]}`}
        >
          {a.label}
        </button>
      ))}
    </div>
  );
  if (props.over) {
    return (
      <div className="absolute inset-0 z-20 flex items-center justify-center bg-black/40">
        <div
          ref={box}
          data-testid={props.testId}
          role="alertdialog"
          aria-labelledby={textId}
          onKeyDown={onKeyDown}
          className="w-[420px] max-w-[90%] rounded-lg border border-border bg-bg-primary p-4 shadow-2xl"
        >
          <div id={textId}>{props.children}</div>
          {answers}
        </div>
      </div>
    );
  }
  return (
    <div
      ref={box}
      data-testid={props.testId}
      role="group"
      aria-labelledby={textId}
      onKeyDown={onKeyDown}
      className={`flex flex-wrap items-center gap-x-3 gap-y-1.5 rounded border px-3 py-1.5 text-[11px] ${
        props.tone === 'amber' ? 'border-amber/40 bg-amber-dim text-amber' : 'border-accent/40 bg-accent-dim text-text-primary'
      }`}
    >
      <div id={textId} className="min-w-0 flex-1">
        {props.children}
      </div>
      {answers}
    </div>
  );
}
