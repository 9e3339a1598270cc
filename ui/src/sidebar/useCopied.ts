import { useEffect, useRef, useState } from 'react';

export const COPIED_MS = 1500;

/** Writes text to the system clipboard; `copied` is true for a moment after a success. */
export function useCopied(): { copied: boolean; copy: (text: string) => void } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) {
        clearTimeout(timer.current);
      }
    },
    [],
  );

  const copy = (text: string) => {
    let written: Promise<void>;
    try {
      written = navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    written.then(
      () => {
        if (timer.current) {
          clearTimeout(timer.current);
        }
        setCopied(true);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      // A refused clipboard shows nothing: the value is still on screen to select by hand.
      () => {},
    );
  };
  return { copied, copy };
}

/** Texts longer than this wrap inside a copy button; shorter ones stay on one line. */
export const ONE_LINE_MAX = 28;

export function wrapsText(text: string): boolean {
  return text.length > ONE_LINE_MAX;
}

export const ACCENT_BOX =
  'border-accent/40 bg-accent-dim hover:border-accent hover:bg-accent/20';
export const SUBTLE_BOX = 'border-border bg-bg-tertiary hover:border-border-light hover:bg-bg-hover';
