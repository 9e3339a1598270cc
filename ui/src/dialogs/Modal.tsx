import { createContext, useContext, useId, useRef, type ReactNode } from 'react';
import { useDialogFocus } from './useDialogFocus';

const TitleId = createContext<string | undefined>(undefined);

/**
 * The shell every dialog shares: a dimmed backdrop over the whole window whose click calls
 * `onBackdrop`, and a panel centred horizontally with its top at `topPercent` of the window.
 * Clicks inside the panel stay there. The panel holds the focus (see useDialogFocus); Escape
 * does what the backdrop does unless `onEscape` says otherwise. The panel is named by its
 * ModalTitle.
 */
export function Modal(props: {
  width: number;
  topPercent: number;
  onBackdrop: () => void;
  onEscape?: () => void;
  /** The control focused on opening; the first control when absent. */
  initialFocus?: () => HTMLElement | null;
  testId: string;
  children: ReactNode;
}) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useDialogFocus(panel, { onEscape: props.onEscape ?? props.onBackdrop, initial: props.initialFocus });
  return (
    <div data-testid={`${props.testId}-overlay`} className="fixed inset-0 z-50 bg-black/50" onClick={props.onBackdrop}>
      <div
        ref={panel}
        data-testid={props.testId}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
        className="absolute left-1/2 flex max-w-[calc(100vw-32px)] -translate-x-1/2 flex-col rounded-lg border border-border bg-bg-secondary shadow-2xl"
        style={{ width: props.width, top: `${props.topPercent}%` }}
      >
        <TitleId.Provider value={titleId}>{props.children}</TitleId.Provider>
      </div>
    </div>
  );
}

/** The dialog's title, which also names the dialog for assistive technology. */
export function ModalTitle(props: { children: ReactNode; testId?: string }) {
  return (
    <h2 id={useContext(TitleId)} data-testid={props.testId} className="m-0 px-4 pb-3 pt-4 text-sm font-normal text-text-primary">
      {props.children}
    </h2>
  );
}

/** The footer row: a top border and the buttons at the right, 8 px apart. */
export function ModalFooter(props: { children: ReactNode }) {
  return <div className="flex shrink-0 justify-end gap-2 border-t border-border px-4 py-3">{props.children}</div>;
}

/** The error line: the text exactly as received, only while there is one. */
export function ErrorLine(props: { text: string; testId: string }) {
  if (!props.text) {
    return null;
  }
  return (
    <div data-testid={props.testId} className="select-text px-4 pb-3 text-xs text-red">
      {props.text}
    </div>
  );
}

export const SECONDARY_BUTTON =
  'rounded border border-border bg-transparent px-4 py-1.5 text-xs text-text-secondary transition-colors hover:border-border-light hover:text-text-primary';

/** A filled button that is drawn at half opacity with a not-allowed pointer while disabled. */
export function primaryButton(background: string): string {
  return `rounded border-0 px-4 py-1.5 text-xs text-on-accent transition-opacity disabled:cursor-not-allowed disabled:opacity-50 ${background}`;
}
