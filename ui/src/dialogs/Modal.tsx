import type { ReactNode } from 'react';

/**
 * The shell every dialog shares: a dimmed backdrop over the whole window whose click calls
 * `onBackdrop`, and a panel centred horizontally with its top at `topPercent` of the window.
 * Clicks inside the panel stay there.
 */
export function Modal(props: {
  width: number;
  topPercent: number;
  onBackdrop: () => void;
  testId: string;
  children: ReactNode;
}) {
  return (
    <div data-testid={`${props.testId}-overlay`} className="fixed inset-0 z-50 bg-black/50" onClick={props.onBackdrop}>
      <div
        data-testid={props.testId}
        role="dialog"
        onClick={(e) => e.stopPropagation()}
        className="absolute left-1/2 flex max-w-[calc(100vw-32px)] -translate-x-1/2 flex-col rounded-lg border border-border bg-bg-secondary shadow-2xl"
        style={{ width: props.width, top: `${props.topPercent}%` }}
      >
        {props.children}
      </div>
    </div>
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
  return `rounded border-0 px-4 py-1.5 text-xs text-white transition-opacity disabled:cursor-not-allowed disabled:opacity-50 ${background}`;
}
